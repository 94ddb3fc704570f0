// The SSSE3 kernel: 12 bytes to 16 characters per step, and 16 characters
// to 12 bytes, gathering the digits of text that is not clean (see
// DecodeSteps16).
#include "base64/Kernels.h"
#include "base64/Simd128.h"

namespace {

using namespace base64simd;

bool HasSsse3() { return __builtin_cpu_supports("ssse3"); }

__attribute__((target("ssse3"))) void EncodeSsse3(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    std::size_t g = 0;
    EncodeSteps12(in, length, g, out);
    base64portable::Encode(in + g, length - g, out);
}

__attribute__((target("ssse3"))) std::size_t DecodeSsse3(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    const std::size_t capacity = base64portable::DecodeCapacity(text, length);
    Stage stage;
    std::size_t staged = 0;
    std::size_t j = 0;
    std::size_t k = 0;
    std::size_t runStart = 0;
    DecodeSteps16(text, length, j, runStart, out, k, capacity, stage, staged);
    return FinishDecode(text, length, j, out, k, capacity, stage, staged);
}

}  // namespace

constinit const Base64Kernel kBase64Ssse3Kernel = {"ssse3", &HasSsse3, &EncodeSsse3, &DecodeSsse3};

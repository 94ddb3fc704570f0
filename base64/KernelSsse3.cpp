// The SSSE3 kernel: 12 bytes to 16 characters per step, and 16 characters to
// 12 bytes. Clean text decodes straight through; a block with anything that
// is not a digit has its digits compacted into a stage, which is decoded 16
// values at a time, so junk costs a shuffle rather than the scalar path.
#include "base64/Kernels.h"
#include "base64/Simd128.h"

namespace {

using namespace base64simd;

bool HasSsse3() { return __builtin_cpu_supports("ssse3"); }

__attribute__((target("ssse3"))) void EncodeSsse3(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    std::size_t g = 0;
    for (; length - g >= 16; g += 12, out += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Encode12(bytes));
    }
    base64portable::Encode(in + g, length - g, out);
}

__attribute__((target("ssse3"))) std::size_t DecodeSsse3(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    alignas(16) std::uint8_t stage[64];
    std::size_t staged = 0;  // values in the stage; the stream is at a group boundary before them
    std::size_t j = 0;
    std::size_t k = 0;
    for (; length - j >= 16; j += 16) {
        __m128i values;
        const unsigned digits = Classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + j)), values);
        if (digits == 0xFFFF && staged % 4 == 0) {
            if (staged != 0) k += FlushStage16(stage, staged, out + k);
            staged = 0;
            Store12(out + k, Pack16(values));
            k += 12;
            continue;
        }
        staged += Compact16(values, digits, stage + staged);
        if (staged >= 16) {
            Store12(out + k, Pack16(_mm_load_si128(reinterpret_cast<const __m128i*>(stage))));
            k += 12;
            _mm_store_si128(reinterpret_cast<__m128i*>(stage), _mm_load_si128(reinterpret_cast<const __m128i*>(stage + 16)));
            staged -= 16;
        }
    }
    base64portable::Stream stream;
    k += base64portable::DecodeValues(stream, stage, staged, out + k);
    return k + base64portable::Decode(stream, text + j, length - j, out + k);
}

}  // namespace

constinit const Base64Kernel kBase64Ssse3Kernel = {"ssse3", &HasSsse3, &EncodeSsse3, &DecodeSsse3};

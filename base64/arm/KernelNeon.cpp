// The AArch64 kernel (Advanced SIMD, on every AArch64 CPU) that classifies
// by nibbles (Nibbles.h): 64-character blocks loaded deinterleaved, 48
// bytes to 64 characters a step by table lookups, and gathering; 16-byte
// blocks for short text below 64 characters and what the wide ones leave.
// Its encoder is the other kernel's too (KernelNeonTables.cpp).
#include <cstddef>
#include <cstdint>

#include "base64/Kernels.h"
#include "base64/arm/Nibbles.h"
#include "base64/simd/Driver.h"
#include "base64/simd/Encode.h"
#include "base64/simd/Kernel.h"

namespace {

using namespace base64arm;

struct Neon : base64simd::KernelDefaults<Nibble64, Nibble16> {
    // The values staged at the end by wide blocks first.
    using FinalDrain = Nibble64;
    using EncodeStep = Step64;
    // Below 48 bytes, less than a step, the 16-byte steps, inline.
    static constexpr std::size_t kEncodeWideFrom = 48;
    static constexpr std::size_t kEncodeInlineBelow = 48;
};
static_assert(base64simd::KernelDescription<Neon>);

BASE64_KERNEL_CALL std::uint32_t DecodeNeon(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    return base64simd::DecodeWith<Neon>(text, length, out);
}

bool Always() { return true; }

}  // namespace

BASE64_KERNEL_CALL void base64arm::EncodeNeon(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    base64simd::EncodeWith<Neon>(in, length, out);
}

constinit const Base64Kernel kBase64NeonKernel = {"neon", &Always, &base64arm::EncodeNeon, &DecodeNeon};

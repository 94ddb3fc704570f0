// The AArch64 kernel (Advanced SIMD, on every AArch64 CPU): 64-character
// blocks loaded deinterleaved, 48 bytes to 64 characters a step by table
// lookups; 16-byte blocks for short text, what the wide ones leave, and
// gathering.
#include <cstddef>
#include <cstdint>

#include "base64/Kernels.h"
#include "base64/arm/Block16.h"
#include "base64/arm/Block64.h"
#include "base64/simd/Driver.h"
#include "base64/simd/Encode.h"
#include "base64/simd/Kernel.h"

namespace {

using namespace base64arm;

struct Neon {
    using Wide = Block64;
    using Gathering = Block64;
    using Narrow = Block16;
    using Rest = Block16;
    using Short = base64simd::ShortPath<Block64, Block16>;
    static constexpr std::size_t kStageAlign = 64;
    static constexpr std::size_t kStageSize = 1024;

    using EncodeStep = Step64;
    using EncodeEnding = base64simd::NarrowEnding<Block16>;
    static constexpr std::size_t kEncodeWideFrom = 48;
    static constexpr std::size_t kEncodeInlineBelow = 48;
    static constexpr bool kEncodeWideApart = false;
};
static_assert(base64simd::KernelDescription<Neon>);

BASE64_KERNEL_CALL void EncodeNeon(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    base64simd::EncodeWith<Neon>(in, length, out);
}

BASE64_KERNEL_CALL std::uint32_t DecodeNeon(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    return base64simd::DecodeWith<Neon>(text, length, out);
}

bool Always() { return true; }

}  // namespace

constinit const Base64Kernel kBase64NeonKernel = {"neon", &Always, &EncodeNeon, &DecodeNeon};

// The AVX2 kernel: 32-byte blocks, 24 bytes to 32 characters a step with an
// overlapping ending; 16-byte blocks for what they leave, and for short
// text below 32 characters.
#include <cstddef>
#include <cstdint>

#include "base64/Kernels.h"
#include "base64/x86/Cpu.h"
#include "base64/x86/Target.h"

BASE64_PAD_KERNEL()

// Everything the core's headers define is compiled for this kernel's
// instruction set (see Target.h).
BASE64_X86_TARGET_BEGIN(BASE64_TARGET_OF(BASE64_AVX2_FEATURES))
#include "base64/simd/Driver.h"
#include "base64/simd/Encode.h"
#include "base64/simd/Kernel.h"
#include "base64/x86/Block16.h"
#include "base64/x86/Block32.h"
#include "base64/x86/Encode32.h"
BASE64_X86_TARGET_END

#define BASE64_AVX2 __attribute__((target(BASE64_TARGET_OF(BASE64_AVX2_FEATURES))))

namespace {

using namespace base64x86;

struct Avx2 : base64simd::KernelDefaults<Block32, Block16Avx> {
    using EncodeStep = Step32;
    using EncodeEnding = OverlapEnding;
    // Below 28 bytes (the first step's 24 and a step's reach past them)
    // the 16-byte steps; with eight registers below 40, which they take
    // faster than a 32-byte step does with its frame, from 28 on out of
    // line, so that shorter calls do not pay for their spills.
    static constexpr std::size_t kEncodeWideFrom = kManyRegisters ? 28 : 40;
    static constexpr std::size_t kEncodeInlineBelow = 28;
    // Inline where it needs no frame; out of line with eight registers, so
    // that a short call does not pay for the frame realigned for its spills.
    static constexpr bool kEncodeWideApart = !kManyRegisters;
};
static_assert(base64simd::KernelDescription<Avx2>);

BASE64_AVX2 BASE64_KERNEL_CALL void EncodeAvx2(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    base64simd::EncodeWith<Avx2>(in, length, out);
}

BASE64_AVX2 BASE64_KERNEL_CALL std::uint32_t DecodeAvx2(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    return base64simd::DecodeWith<Avx2>(text, length, out);
}

}  // namespace

constinit const Base64Kernel kBase64Avx2Kernel = {"avx2", &base64x86::CpuHasAvx2, &EncodeAvx2, &DecodeAvx2};

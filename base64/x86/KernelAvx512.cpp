// The AVX-512 kernel (F, VL, BW, VBMI, VBMI2): 64-byte blocks, 48 bytes to 64
// characters a step with a masked ending, masked short text; 16-byte
// blocks for what they leave. Where a 64-byte mask does not fit a general
// register (32-bit code), short text and encoding's ending go as in the
// AVX2 kernel, and gathering counts its mask in halves.

// GCC 12 warns in its own AVX-512 intrinsics, whose results start from an
// undefined vector.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base64/Kernels.h"
#include "base64/x86/Cpu.h"
#include "base64/x86/Target.h"

BASE64_PAD_KERNEL()

// Everything the core's headers define is compiled for this kernel's
// instruction set (see Target.h).
BASE64_X86_TARGET_BEGIN(BASE64_TARGET_OF(BASE64_AVX512_FEATURES))
#include "base64/simd/Driver.h"
#include "base64/simd/Encode.h"
#include "base64/simd/Kernel.h"
#include "base64/x86/Block16.h"
#include "base64/x86/Block32.h"
#include "base64/x86/Block64.h"
#include "base64/x86/Encode64.h"
BASE64_X86_TARGET_END

#define BASE64_AVX512 __attribute__((target(BASE64_TARGET_OF(BASE64_AVX512_FEATURES))))

namespace {

using namespace base64x86;

template <class Masked, class Otherwise>
using WhereMasksFit = std::conditional_t<kWholeMasks, Masked, Otherwise>;

struct Avx512 : base64simd::KernelDefaults<Block64, Block16Avx> {
    using Gathering = WhereMasksFit<Block64, Block64Halves>;
    using Rest = WhereMasksFit<Block64, Block16Avx>;
    using Short = WhereMasksFit<base64simd::ShortPath<Block64>, base64simd::ShortPath<Block32, Block16Avx>>;
    // Twice the others': gathering is cheap beside the drain's wait, and
    // text with bursts of junk between clean runs loses nothing.
    static constexpr std::size_t kStageSize = 2048;

    using EncodeStep = Step64;
    using EncodeEnding = WhereMasksFit<MaskedEnding, base64simd::NarrowEnding<Block16Avx>>;
    static constexpr std::size_t kEncodeWideFrom = kWholeMasks ? 0 : 64;
    static constexpr std::size_t kEncodeInlineBelow = kEncodeWideFrom;
};
static_assert(base64simd::KernelDescription<Avx512>);

BASE64_AVX512 BASE64_KERNEL_CALL void EncodeAvx512(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    if (length >= kStreamFrom) [[unlikely]] return EncodeStreaming<Avx512>(in, length, out);
    base64simd::EncodeWith<Avx512>(in, length, out);
}

BASE64_AVX512 BASE64_KERNEL_CALL std::uint32_t DecodeAvx512(const std::uint8_t* text, std::size_t length,
                                                            std::uint8_t* out) {
    return base64simd::DecodeWith<Avx512>(text, length, out);
}

}  // namespace

constinit const Base64Kernel kBase64Avx512Kernel = {"avx512", &base64x86::CpuHasAvx512, &EncodeAvx512,
                                                    &DecodeAvx512};

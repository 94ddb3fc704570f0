// The SSSE3 kernel: 12 bytes to 16 characters per step, and the decoding
// driver at 16 characters per block (see Driver.h).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/Kernels.h"
#include "base64/ScalarCodec.h"
#include "base64/Tables.h"
#include "base64/x86/Target.h"

BASE64_PAD_KERNEL()

// Everything the driver's headers define is compiled for this kernel's
// instruction set (see Target.h).
#define BASE64_SSSE3_ISA "ssse3"
BASE64_X86_TARGET_BEGIN(BASE64_SSSE3_ISA)
#include "base64/x86/Driver.h"
#include "base64/x86/Encode.h"
BASE64_X86_TARGET_END

#define BASE64_SSSE3 __attribute__((target(BASE64_SSSE3_ISA)))

namespace {

using namespace base64x86;

static_assert(Block16::kWidth == kBase64ScalarBelow, "the scalar codec takes what fills no block");

BASE64_SSSE3 BASE64_KERNEL_CALL void EncodeSsse3(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    EncodeBy12(in, length, out);
}

BASE64_SSSE3 BASE64_KERNEL_CALL std::uint32_t DecodeSsse3(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    // Less than a block is the scalar codec's; short clean text takes the
    // short path, which needs no stage.
    if (length < kBase64ScalarBelow) return base64scalar::DecodeText(text, length, out);
    if (const std::size_t digits = ShortTextDigits(text, length)) {
        if (const std::size_t count = DecodeShort<Block16>(text, digits, out)) return static_cast<std::uint32_t>(count);
    }
    return DecodeByBlocks<Block16, Block16, Block16, 32>(text, length, out);
}

}  // namespace

constinit const Base64Kernel kBase64Ssse3Kernel = {"ssse3", &base64x86::CpuHasSsse3, &EncodeSsse3, &DecodeSsse3};

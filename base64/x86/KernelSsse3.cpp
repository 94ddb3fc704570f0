// The SSSE3 kernel: 12 bytes to 16 characters per step, and the decoding
// driver at 16 characters per block (see Driver.h).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/Kernels.h"
#include "base64/ScalarCodec.h"
#include "base64/Tables.h"

BASE64_PAD_KERNEL()

// Everything the driver's headers define is compiled for this kernel's
// instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

#include "base64/x86/Driver.h"
#include "base64/x86/Encode.h"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The kernel's own functions stand outside the pragma, each with the target
// attribute: in 32-bit code, a function inside it realigns its stack at
// every call.
#define BASE64_SSSE3 __attribute__((target("ssse3")))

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

// The SSSE3 kernel: 16-byte blocks throughout, 12 bytes to 16 characters a
// step.
#include <cstddef>
#include <cstdint>

#include "base64/Kernels.h"
#include "base64/x86/Cpu.h"
#include "base64/x86/Target.h"

// Binds the shared encode and decode drivers to one compile-time description and publishes both
// entry points with their CPU check in a constant record. The description holds only types and
// constants, so calls share no state through it. The check must pass before either function runs,
// as both are compiled for SSSE3.
BASE64_PAD_KERNEL()

// Everything the core's headers define is compiled for this kernel's
// instruction set (see Target.h).
BASE64_X86_TARGET_BEGIN(BASE64_TARGET_OF(BASE64_SSSE3_FEATURES))
#include "base64/simd/Driver.h"
#include "base64/simd/Encode.h"
#include "base64/simd/Kernel.h"
#include "base64/x86/Block16.h"
BASE64_X86_TARGET_END

#define BASE64_SSSE3 __attribute__((target(BASE64_TARGET_OF(BASE64_SSSE3_FEATURES))))

namespace {

using namespace base64x86;

// Every member the defaults'.
struct Ssse3 : base64simd::KernelDefaults<Block16, Block16> {};
static_assert(base64simd::KernelDescription<Ssse3>);

// The target attribute lets the always-inline block operations, compiled for SSSE3, be inlined
// here.
BASE64_SSSE3 BASE64_KERNEL_CALL void EncodeSsse3(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    base64simd::EncodeWith<Ssse3>(in, length, out);
}

BASE64_SSSE3 BASE64_KERNEL_CALL std::uint32_t DecodeSsse3(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    return base64simd::DecodeWith<Ssse3>(text, length, out);
}

}  // namespace

// Constant initialization makes the record usable even during other files' dynamic initialization.
constinit const Base64Kernel kBase64Ssse3Kernel = {"ssse3", &base64x86::CpuHasSsse3, &EncodeSsse3, &DecodeSsse3};

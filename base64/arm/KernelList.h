// The AArch64 kernels, listed once: the build selects this list
// (CMakeLists.txt picks base64/arm/ by the target's processor), and
// base64/Kernels.h makes the externs, the chooser's order and the list of
// every kernel from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/KernelCall.h"
#include "base64/arm/Cpu.h"

#define BASE64_HAVE_ARM_KERNELS 1

// X(record, allows): each kernel, fastest first, with the test of the
// chooser's word (Cpu.h) that allows it. Advanced SIMD is on every AArch64
// CPU; the kernels differ in their lookups, the nibbles' (KernelNeon.cpp)
// and the 128-entry table's (KernelNeonTables.cpp). The macOS slice runs on
// Apple's cores alone, which run a four-register lookup as one operation:
// there the table's kernel comes first.
#if defined(__APPLE__)
#define BASE64_ARCH_KERNELS(X) X(kBase64NeonTablesKernel, base64arm::CpuChecked) X(kBase64NeonKernel, base64arm::CpuChecked)
#else
#define BASE64_ARCH_KERNELS(X) \
    X(kBase64NeonKernel, base64arm::CpuSplitsLookups) X(kBase64NeonTablesKernel, base64arm::CpuChecked)
#endif

// Where the word is read (Linux), chosen after the list and not in it: the
// kernel of a call made before the first check, which checks, then hands
// the call on to the kernel chosen then (Kernels.cpp).
#if defined(BASE64_ARM_CPU_CHECK)
#define BASE64_ARCH_UNLISTED(X) X(kBase64CheckingKernel, base64arm::CpuUnchecked)
#define BASE64_ARCH_CHECKS 1
#else
#define BASE64_ARCH_UNLISTED(X)
#endif

namespace base64arch {

// The word the list's tests read, loaded once a call (a constant but on Linux).
inline std::uint32_t ChooserWord() { return base64arm::CpuWordSeen(); }
#if defined(BASE64_ARM_CPU_CHECK)
// The check the checking kernel runs (Cpu.cpp).
inline void CheckCpu() { base64arm::CpuCheck(); }
#endif

}  // namespace base64arch

namespace base64arm {

// The encoder both kernels share (KernelNeon.cpp).
BASE64_KERNEL_CALL void EncodeNeon(const std::uint8_t* in, std::size_t length, std::uint8_t* out);

}  // namespace base64arm

// The AArch64 kernels, listed once: the build selects this list
// (CMakeLists.txt picks base64/arm/ by the target's processor), and
// base64/Kernels.h makes the externs, the chooser's order and the list of
// every kernel from it.
#pragma once

#include <cstdint>

#define BASE64_HAVE_ARM_KERNELS 1

// X(record, allows): each kernel, fastest first, with the test of the
// chooser's word that allows it. Advanced SIMD is on every AArch64 CPU: its
// kernel needs no check.
#define BASE64_ARCH_KERNELS(X) X(kBase64NeonKernel, base64arch::Always)

// No kernel is chosen outside the list.
#define BASE64_ARCH_UNLISTED(X)

namespace base64arch {

// No word to read: every AArch64 CPU runs the list.
inline std::uint32_t ChooserWord() { return 0; }
inline bool Always(std::uint32_t) { return true; }

}  // namespace base64arch

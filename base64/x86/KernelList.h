// The x86 kernels, listed once: the build selects this list (CMakeLists.txt
// picks base64/x86/ by the target's processor), and base64/Kernels.h makes
// the externs, the chooser's order and the list of every kernel from it.
#pragma once

#include <cstdint>

#include "base64/x86/Cpu.h"

#define BASE64_HAVE_X86_KERNELS 1

// X(record, allows): each kernel, fastest first, with the test of the
// check's word that allows it (Cpu.h); the first allowed is chosen.
#define BASE64_ARCH_KERNELS(X)                                                                          \
    X(kBase64Avx512Kernel, base64x86::CpuHasAvx512) X(kBase64Avx2Kernel, base64x86::CpuHasAvx2) \
        X(kBase64Ssse3Kernel, base64x86::CpuHasSsse3)

// Chosen after the list and not in it: the kernel of a call made before the
// first check, which checks, then hands the call on to the kernel chosen
// then (Kernels.cpp). The word is 0 until the first check and allows no
// kernel, so only a call that finds none asks whether the check has run.
#define BASE64_ARCH_UNLISTED(X) X(kBase64CheckingKernel, base64x86::CpuUnchecked)
#define BASE64_ARCH_CHECKS 1

namespace base64arch {

// The word the list's tests read, loaded once a call.
inline std::uint32_t ChooserWord() { return base64x86::CpuFeaturesSeen(); }
// The check the checking kernel runs (Cpu.cpp).
inline void CheckCpu() { base64x86::CpuCheck(); }

}  // namespace base64arch

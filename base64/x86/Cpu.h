// The CPU features each x86 kernel needs, one list a kernel: the same list
// compiles the kernel (its target string, Target.h) and chooses it (one
// load and test of the toolchain's CPU record each). The toolchain fills
// the record before any of our code runs, and sets the AVX features only
// where the OS saves the wide registers (and the AVX-512 ones only where it
// saves the mask and 512-bit registers too).
#pragma once

// Each list takes the macro X for a feature and S for what stands between
// two of them.
#define BASE64_SSSE3_FEATURES(X, S) X(ssse3)
// Every CPU with AVX2 counts bits in one instruction; a virtual machine
// could still hide it, so the kernel asks for both.
#define BASE64_AVX2_FEATURES(X, S) X(avx2) S X(popcnt)
// VL because the compiler moves bytes of xmm and ymm registers with EVEX
// forms once BW is on (tests/isa_test.sh scans the kernel for such gaps).
#define BASE64_AVX512_FEATURES(X, S)                                                                 \
    X(avx512f) S X(avx512vl) S X(avx512bw) S X(avx512vbmi) S X(avx512vbmi2) S X(bmi) S X(bmi2) S \
        BASE64_AVX2_FEATURES(X, S)

// A list as a target string: "avx2,popcnt".
#define BASE64_FEATURE_NAME(feature) #feature
#define BASE64_TARGET_OF(list) list(BASE64_FEATURE_NAME, ",")

// A list as a test of this CPU.
#define BASE64_CPU_SUPPORTS(feature) __builtin_cpu_supports(#feature)
#define BASE64_CPU_HAS(list) (list(BASE64_CPU_SUPPORTS, &&))

namespace base64x86 {

inline bool CpuHasSsse3() { return BASE64_CPU_HAS(BASE64_SSSE3_FEATURES); }
inline bool CpuHasAvx2() { return BASE64_CPU_HAS(BASE64_AVX2_FEATURES); }
inline bool CpuHasAvx512() { return BASE64_CPU_HAS(BASE64_AVX512_FEATURES); }

}  // namespace base64x86

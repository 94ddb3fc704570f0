// The CPU features each x86 kernel needs, one list a kernel: the same list
// compiles the kernel (its target string, Target.h) and chooses it (one
// load of the check's word and a test of the list's mask). The check
// (Cpu.cpp) runs at the first call, not at load, and sets the AVX features
// only where the OS saves the wide registers (and the AVX-512 ones only
// where it saves the mask and 512-bit registers too).
#pragma once

#include <atomic>
#include <cstdint>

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

// A list as the mask of its bits in the check's word, and as a test of a
// word: whether `features` holds every feature of the list.
#define BASE64_CPU_BIT(feature) base64x86::kCpu_##feature
#define BASE64_CPU_MASK(list) (list(BASE64_CPU_BIT, |))
#define BASE64_CPU_HAS(features, list) (((features) & BASE64_CPU_MASK(list)) == BASE64_CPU_MASK(list))

namespace base64x86 {

// The check's word: a bit for each feature a list names, and kCpuChecked
// once the check has run.
inline constexpr std::uint32_t kCpu_ssse3 = 1u << 0;
inline constexpr std::uint32_t kCpu_popcnt = 1u << 1;
inline constexpr std::uint32_t kCpu_avx2 = 1u << 2;
inline constexpr std::uint32_t kCpu_bmi = 1u << 3;
inline constexpr std::uint32_t kCpu_bmi2 = 1u << 4;
inline constexpr std::uint32_t kCpu_avx512f = 1u << 5;
inline constexpr std::uint32_t kCpu_avx512vl = 1u << 6;
inline constexpr std::uint32_t kCpu_avx512bw = 1u << 7;
inline constexpr std::uint32_t kCpu_avx512vbmi = 1u << 8;
inline constexpr std::uint32_t kCpu_avx512vbmi2 = 1u << 9;
inline constexpr std::uint32_t kCpuChecked = 1u << 31;

// The word as last stored: 0 until the first check, which every thread that
// finds 0 runs for itself (each stores the same value). Defined in Cpu.cpp.
extern constinit std::atomic<std::uint32_t> gCpuFeatures;

// Reads this CPU's features (CPUID, and XGETBV for what the OS saves),
// stores the word and returns it; kCpuChecked is always among its bits.
std::uint32_t CpuCheck();

// The stored word, 0 before the first check.
inline std::uint32_t CpuFeaturesSeen() { return gCpuFeatures.load(std::memory_order_relaxed); }

// The word, checked first if no call has checked it yet.
inline std::uint32_t CpuFeatures() {
    const std::uint32_t seen = CpuFeaturesSeen();
    return seen != 0 ? seen : CpuCheck();
}

// Whether the word `features` allows each kernel, and whether this CPU does.
inline bool CpuHasSsse3(std::uint32_t features) { return BASE64_CPU_HAS(features, BASE64_SSSE3_FEATURES); }
inline bool CpuHasAvx2(std::uint32_t features) { return BASE64_CPU_HAS(features, BASE64_AVX2_FEATURES); }
inline bool CpuHasAvx512(std::uint32_t features) { return BASE64_CPU_HAS(features, BASE64_AVX512_FEATURES); }
inline bool CpuHasSsse3() { return CpuHasSsse3(CpuFeatures()); }
inline bool CpuHasAvx2() { return CpuHasAvx2(CpuFeatures()); }
inline bool CpuHasAvx512() { return CpuHasAvx512(CpuFeatures()); }

// Whether the word is from before the first check.
inline bool CpuUnchecked(std::uint32_t features) { return features == 0; }

}  // namespace base64x86

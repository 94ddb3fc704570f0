// The check behind Cpu.h: what CPUID reports, each AVX feature kept only
// where XCR0 shows that the OS saves its registers. Outside the kernels' objects,
// whose instructions tests/isa_test.sh holds to their lists.
#include "base64/x86/Cpu.h"

#include <cpuid.h>

namespace base64x86 {

constinit std::atomic<std::uint32_t> gCpuFeatures{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

namespace {

// CPUID leaf 1, ECX.
constexpr unsigned kLeaf1Ssse3 = 1u << 9;
constexpr unsigned kLeaf1Popcnt = 1u << 23;
constexpr unsigned kLeaf1Osxsave = 1u << 27;
// CPUID leaf 7, subleaf 0, EBX and ECX.
constexpr unsigned kLeaf7BBmi = 1u << 3;
constexpr unsigned kLeaf7BAvx2 = 1u << 5;
constexpr unsigned kLeaf7BBmi2 = 1u << 8;
constexpr unsigned kLeaf7BAvx512f = 1u << 16;
constexpr unsigned kLeaf7BAvx512bw = 1u << 30;
constexpr unsigned kLeaf7BAvx512vl = 1u << 31;
constexpr unsigned kLeaf7CAvx512vbmi = 1u << 1;
constexpr unsigned kLeaf7CAvx512vbmi2 = 1u << 6;
// XCR0: the xmm and upper ymm halves; with them the mask registers and both
// parts of the 512-bit state.
constexpr std::uint32_t kXcr0Avx = 0x06;
constexpr std::uint32_t kXcr0Avx512 = 0xE6;

// The low half of XCR0, the state the OS saves. As bytes, so that no xsave
// target is needed; only where CPUID sets OSXSAVE.
std::uint32_t Xcr0() {
    std::uint32_t low, high;
    asm(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

// `bit` where `cpuid` has `flag`, else 0.
std::uint32_t BitIf(unsigned cpuid, unsigned flag, std::uint32_t bit) { return (cpuid & flag) != 0 ? bit : 0; }

std::uint32_t ReadFeatures() {
    std::uint32_t features = kCpuChecked;
    // 0 also where there is no CPUID instruction (the ID flag of a 32-bit
    // CPU); an int in one compiler's header, unsigned in the other's.
    const auto maxLeaf = static_cast<unsigned>(__get_cpuid_max(0, nullptr));
    if (maxLeaf < 1) return features;

    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    features |= BitIf(ecx, kLeaf1Ssse3, kCpu_ssse3) | BitIf(ecx, kLeaf1Popcnt, kCpu_popcnt);
    if (maxLeaf < 7) return features;

    const std::uint32_t xcr0 = (ecx & kLeaf1Osxsave) != 0 ? Xcr0() : 0;
    const bool avxSaved = (xcr0 & kXcr0Avx) == kXcr0Avx;
    const bool avx512Saved = (xcr0 & kXcr0Avx512) == kXcr0Avx512;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    features |= BitIf(ebx, kLeaf7BBmi, kCpu_bmi) | BitIf(ebx, kLeaf7BBmi2, kCpu_bmi2);
    if (avxSaved) features |= BitIf(ebx, kLeaf7BAvx2, kCpu_avx2);
    if (avx512Saved) {
        features |= BitIf(ebx, kLeaf7BAvx512f, kCpu_avx512f) | BitIf(ebx, kLeaf7BAvx512bw, kCpu_avx512bw) |
                    BitIf(ebx, kLeaf7BAvx512vl, kCpu_avx512vl) | BitIf(ecx, kLeaf7CAvx512vbmi, kCpu_avx512vbmi) |
                    BitIf(ecx, kLeaf7CAvx512vbmi2, kCpu_avx512vbmi2);
    }
    return features;
}

}  // namespace

std::uint32_t CpuCheck() {
    const std::uint32_t features = ReadFeatures();
    gCpuFeatures.store(features, std::memory_order_relaxed);
    return features;
}

}  // namespace base64x86

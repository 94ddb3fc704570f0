// The check behind Cpu.h, on Linux: the core's main ID register, which the
// kernel lets a program read (emulating the read) where the auxiliary
// vector's HWCAP_CPUID says so.
#include "base64/arm/Cpu.h"

#if defined(BASE64_ARM_CPU_CHECK)

#include <sys/auxv.h>

namespace base64arm {

constinit std::atomic<std::uint32_t> gCpuWord{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

namespace {

// AT_HWCAP's bit for reads of the ID registers.
constexpr unsigned long kHwcapCpuid = 1ul << 11;

// The in-order cores, by the implementer and part fields of their ID
// (bits 31-24 and 15-4): Arm's Cortex-A32, A34, A53, A35, A55, A510 and
// A520, and Qualcomm's cores built on the A53 and A55.
struct Part {
    std::uint32_t implementer, part;
};
constexpr Part kInOrder[] = {{0x41, 0xD01}, {0x41, 0xD02}, {0x41, 0xD03}, {0x41, 0xD04}, {0x41, 0xD05},
                             {0x41, 0xD46}, {0x41, 0xD80}, {0x51, 0x801}, {0x51, 0x803}, {0x51, 0x805}};

std::uint32_t ReadWord() {
    std::uint32_t word = kCpuChecked;
    if ((getauxval(AT_HWCAP) & kHwcapCpuid) == 0) return word;
    std::uint64_t id;
    asm volatile("mrs %0, midr_el1" : "=r"(id));
    const auto implementer = static_cast<std::uint32_t>(id >> 24 & 0xFF);
    const auto part = static_cast<std::uint32_t>(id >> 4 & 0xFFF);
    for (const Part& known : kInOrder)
        if (known.implementer == implementer && known.part == part) word |= kCpuWholeLookups;
    return word;
}

}  // namespace

std::uint32_t CpuCheck() {
    const std::uint32_t word = ReadWord();
    gCpuWord.store(word, std::memory_order_relaxed);
    return word;
}

}  // namespace base64arm

#endif

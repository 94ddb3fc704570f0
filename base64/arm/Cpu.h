// Which of the AArch64 kernels a core runs faster. Both run on every
// AArch64 CPU; they differ in their lookups (KernelList.h): an in-order
// core runs a four-register table lookup as one operation, and there the
// 128-entry table's kernel is the faster, while a core that splits such a
// lookup into micro-ops runs the nibbles' faster. On Linux the check
// (Cpu.cpp) reads the core's main ID register at the first call, not at
// load (the kernel lets a program read it where it says so); elsewhere the
// word is fixed: the macOS slice runs on Apple's cores alone, and Windows
// runs on cores that split the lookup.
#pragma once

#include <atomic>
#include <cstdint>

namespace base64arm {

// The chooser's word: kCpuChecked once the check has run, with
// kCpuWholeLookups where the core runs a four-register lookup as one
// operation.
inline constexpr std::uint32_t kCpuWholeLookups = 1u << 0;
inline constexpr std::uint32_t kCpuChecked = 1u << 31;

#if defined(__linux__) && !defined(__ANDROID__)
#define BASE64_ARM_CPU_CHECK 1
// The word as last stored: 0 until the first check, which every thread that
// finds 0 runs for itself (each stores the same value). Defined in Cpu.cpp.
extern constinit std::atomic<std::uint32_t> gCpuWord;

// Reads this core's ID, stores the word and returns it; kCpuChecked is
// always among its bits. On a system of mixed cores, the core that the
// first call runs on decides.
std::uint32_t CpuCheck();

// The stored word, 0 before the first check.
inline std::uint32_t CpuWordSeen() { return gCpuWord.load(std::memory_order_relaxed); }
#else
inline std::uint32_t CpuWordSeen() { return kCpuChecked; }
#endif

// Whether the word allows each kernel: the nibbles' where the core splits
// a lookup, the table's on any checked core; and whether it is from before
// the first check.
inline bool CpuSplitsLookups(std::uint32_t word) { return word == kCpuChecked; }
inline bool CpuChecked(std::uint32_t word) { return word != 0; }
inline bool CpuUnchecked(std::uint32_t word) { return word == 0; }

}  // namespace base64arm

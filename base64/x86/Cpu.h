// What this x86 CPU offers the kernels, from the toolchain's CPU record: one
// load each. The toolchain fills the record before any of our code runs and
// checks that the OS saves the wide registers.
#pragma once

namespace base64x86 {

inline bool CpuHasSsse3() { return __builtin_cpu_supports("ssse3"); }

// Every CPU with AVX2 counts bits in one instruction; a virtual machine
// could still hide it, so the AVX2 kernel asks for both.
inline bool CpuHasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"); }

// The record sets the AVX-512 features only where the OS saves the mask and
// the 512-bit registers too.
inline bool CpuHasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi2") && CpuHasAvx2();
}

}  // namespace base64x86

// The codec's kernels: one per instruction set, each a complete encoder and
// lenient decoder with the contracts of Base64.h; the list of them; and the
// one chooser. Internal to the codec; tests and benchmarks list them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/KernelCall.h"

#if defined(__i386__) || defined(__x86_64__)
#define BASE64_HAVE_X86_KERNELS 1
#include "base64/x86/Cpu.h"
#elif defined(__aarch64__)
// Advanced SIMD is on every AArch64 CPU: its kernel needs no check.
#define BASE64_HAVE_ARM_KERNELS 1
#endif

// Padding before a kernel's code, which placement checks ask for
// (scripts/placement.sh); nothing in a normal build. Used once per kernel
// file, at file scope, with no semicolon.
#if defined(BASE64_CODE_SHIFT)
#define BASE64_TEXT_OF(x) #x
#define BASE64_PAD_CODE(bytes) asm(".text\n\t.skip " BASE64_TEXT_OF(bytes) ", 0x90");
#define BASE64_PAD_KERNEL() BASE64_PAD_CODE(BASE64_CODE_SHIFT)
#else
#define BASE64_PAD_KERNEL()
#endif

struct Base64Kernel {
    const char* name;
    bool (*available)();  // whether this CPU can run it
    // Writes exactly 4 * ceil(length / 3) characters.
    void(BASE64_KERNEL_CALL* encode)(const std::uint8_t* in, std::size_t length, std::uint8_t* out);
    // Writes the lenient decoding of `text` into a buffer of the codec's
    // capacity (see base64scalar::DecodeCapacity); returns the count written.
    // The text is shorter than 2^32 characters (the public functions pass
    // fewer than 2^31), so the count is returned in 32 bits: then the public
    // decode, whose result is 32 bits, hands over to the kernel with a jump
    // in 64-bit code too, not a call and a return.
    std::uint32_t(BASE64_KERNEL_CALL* decode)(const std::uint8_t* text, std::size_t length, std::uint8_t* out);
};

// Inputs shorter than this, in bytes or characters, fill no vector block
// (the narrowest is 16): every kernel runs the scalar codec for them, and
// the public functions call it straight.
inline constexpr std::size_t kBase64ScalarBelow = 16;

// The byte-at-a-time codec, exactly as the rules read: the reference.
extern const Base64Kernel kBase64ReferenceKernel;
// The table-driven scalar codec, any CPU.
extern const Base64Kernel kBase64PortableKernel;
#if defined(BASE64_HAVE_X86_KERNELS)
extern const Base64Kernel kBase64Ssse3Kernel;
extern const Base64Kernel kBase64Avx2Kernel;
extern const Base64Kernel kBase64Avx512Kernel;
#endif
#if defined(BASE64_HAVE_ARM_KERNELS)
extern const Base64Kernel kBase64NeonKernel;
#endif

// Every kernel in this build, the reference first.
const Base64Kernel* const* Base64AllKernels(std::size_t& count);

#if defined(BASE64_HAVE_X86_KERNELS)
// The kernel chosen before the first CPU check: it checks, then hands the
// call on to the kernel chosen then (base64/x86/Cpu.cpp). Not in the list.
extern const Base64Kernel kBase64CheckingKernel;
#endif

// The kernel for a call, asked afresh at each one: the fastest this CPU
// runs, or kBase64CheckingKernel until the CPU is checked. One load of the
// check's word and a mask test per kernel, and no call: a check called from
// here would make every caller keep its arguments in a frame across it.
// Inline, so that a short call pays for no extra call. Each kernel's
// `available` is the same check.
inline const Base64Kernel& Base64ChooseKernel() {
#if defined(BASE64_HAVE_X86_KERNELS)
    const std::uint32_t cpu = base64x86::CpuFeaturesSeen();
    if (base64x86::CpuHasAvx512(cpu)) return kBase64Avx512Kernel;
    if (base64x86::CpuHasAvx2(cpu)) return kBase64Avx2Kernel;
    if (base64x86::CpuHasSsse3(cpu)) return kBase64Ssse3Kernel;
    // The word is 0 until the first check and allows no kernel, so only a
    // call that finds none asks whether the check has run.
    if (cpu == 0) return kBase64CheckingKernel;
#endif
#if defined(BASE64_HAVE_ARM_KERNELS)
    return kBase64NeonKernel;
#else
    return kBase64PortableKernel;
#endif
}

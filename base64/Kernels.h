// The codec's kernels: one per instruction set, each a complete encoder and
// lenient decoder with the contracts of Base64.h; the list of them; and the
// one chooser. Internal to the codec; tests and benchmarks list them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/KernelCall.h"

// The kernels of the target's instruction-set family, listed once in its
// folder (base64/x86/KernelList.h, base64/arm/KernelList.h), which the build
// names here: BASE64_ARCH_KERNELS(X) calls X(record, allows) for each kernel,
// fastest first; BASE64_ARCH_UNLISTED(X) those chosen after the list but not
// in it; base64arch::ChooserWord() the word each `allows` tests; where the
// word comes from a check at the first call, BASE64_ARCH_CHECKS and
// base64arch::CheckCpu(), which the checking kernel (Kernels.cpp) runs. A build
// for another processor has none of them and runs the portable kernel.
#if defined(BASE64_ARCH_KERNEL_LIST)
#include BASE64_ARCH_KERNEL_LIST
#else
#define BASE64_ARCH_KERNELS(X)
#define BASE64_ARCH_UNLISTED(X)
namespace base64arch {
inline std::uint32_t ChooserWord() { return 0; }
}  // namespace base64arch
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

// The byte-at-a-time codec, exactly as the rules read: the reference.
extern const Base64Kernel kBase64ReferenceKernel;
// The table-driven scalar codec, any CPU.
extern const Base64Kernel kBase64PortableKernel;
// Each kernel of the list, and those chosen outside it.
#define BASE64_DECLARE_KERNEL(record, allows) extern const Base64Kernel record;
BASE64_ARCH_KERNELS(BASE64_DECLARE_KERNEL)
BASE64_ARCH_UNLISTED(BASE64_DECLARE_KERNEL)
#undef BASE64_DECLARE_KERNEL

// Every kernel in this build, the reference first.
const Base64Kernel* const* Base64AllKernels(std::size_t& count);

// The kernel for a call, asked afresh at each one: the first of the list
// that this CPU runs, then the first outside it whose test passes (on x86,
// the checking kernel until the CPU is checked), else the portable kernel.
// One load of the word and a mask test per kernel, and no call: a check
// called from here would make every caller keep its arguments in a frame
// across it. Inline, so that a short call pays for no extra call. Each
// kernel's `available` is the same check.
inline const Base64Kernel& Base64ChooseKernel() {
    [[maybe_unused]] const std::uint32_t word = base64arch::ChooserWord();
#define BASE64_CHOOSE_KERNEL(record, allows) \
    if (allows(word)) return record;
    BASE64_ARCH_KERNELS(BASE64_CHOOSE_KERNEL)
    BASE64_ARCH_UNLISTED(BASE64_CHOOSE_KERNEL)
#undef BASE64_CHOOSE_KERNEL
    return kBase64PortableKernel;
}

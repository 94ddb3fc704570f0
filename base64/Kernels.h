// The codec's kernels: one per instruction set, each a complete encoder and
// lenient decoder with the contracts of Base64.h, chosen at run time by
// Base64ChooseKernel. Internal to the codec; tests and benchmarks list them.
#pragma once

#include <cstddef>
#include <cstdint>

struct Base64Kernel {
    const char* name;
    bool (*available)();  // whether this CPU can run it
    // Writes exactly 4 * ceil(length / 3) characters.
    void (*encode)(const std::uint8_t* in, std::size_t length, std::uint8_t* out);
    // Writes the lenient decoding of `text`; returns the count written.
    std::size_t (*decode)(const std::uint8_t* text, std::size_t length, std::uint8_t* out);
};

// The byte-at-a-time codec, exactly as the rules read: the reference.
extern const Base64Kernel kBase64ReferenceKernel;
// Table-driven, any CPU.
extern const Base64Kernel kBase64PortableKernel;
#if defined(__i386__) || defined(__x86_64__)
#define BASE64_HAVE_X86_KERNELS 1
extern const Base64Kernel kBase64Ssse3Kernel;
extern const Base64Kernel kBase64Avx2Kernel;
#endif

// Every kernel in this build, the reference first.
const Base64Kernel* const* Base64AllKernels(std::size_t& count);

// The fastest kernel this CPU runs. Asks the toolchain's CPU record each time,
// which is one load; the codec keeps no state of its own. Inline, so that a
// short call pays for no extra call.
inline const Base64Kernel& Base64ChooseKernel() {
#if defined(BASE64_HAVE_X86_KERNELS)
    // The toolchain fills its CPU record before any of our code runs, and
    // checks that the OS saves the wide registers.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return kBase64Avx2Kernel;
    if (__builtin_cpu_supports("ssse3")) return kBase64Ssse3Kernel;
#endif
    return kBase64PortableKernel;
}

// Shared by the kernels for what is left over after their wide steps.
namespace base64portable {

// The lenient bit stream between digits: acc holds the bits, n how many are
// not yet written out (0, 2, 4 or 6).
struct Stream {
    std::uint32_t acc = 0;
    unsigned n = 0;
};

// Encodes whole groups and the final partial group.
void Encode(const std::uint8_t* in, std::size_t length, std::uint8_t* out);
// Decodes `text` continuing `stream` into `out`, which has room for
// `capacity` bytes (and may be written up to there); returns the bytes written.
std::size_t Decode(Stream& stream, const std::uint8_t* text, std::size_t length, std::uint8_t* out,
                   std::size_t capacity);
// Feeds digit values (0-63) into `stream`; returns the bytes written.
std::size_t DecodeValues(Stream& stream, const std::uint8_t* values, std::size_t count, std::uint8_t* out);

// The smallest output buffer a caller may give for `text`: the codec's
// capacity. Kernels may use all of it, past the bytes they report.
std::size_t DecodeCapacity(const std::uint8_t* text, std::size_t length);

}  // namespace base64portable

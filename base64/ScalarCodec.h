// The table-driven scalar codec: the whole of the portable kernel, and the
// code every faster kernel ends on for what its wide steps leave. Plain C++
// for any CPU.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/KernelCall.h"

namespace base64scalar {

// The lenient bit stream between digits: `acc` holds the bits, `n` how many
// of them are not yet written out (0, 2, 4 or 6).
struct Stream {
    std::uint32_t acc = 0;
    unsigned n = 0;
};

// Writes exactly 4 * ceil(length / 3) characters.
BASE64_KERNEL_CALL void Encode(const std::uint8_t* in, std::size_t length, std::uint8_t* out);

// Decodes `text`, continuing `stream`, into `out`, which has room for
// `capacity` bytes (and may be written up to there); returns the count written.
std::size_t Decode(Stream& stream, const std::uint8_t* text, std::size_t length, std::uint8_t* out,
                   std::size_t capacity);

// The whole lenient decode of `text` into a buffer of its capacity: the
// portable kernel, and what the others run for text too short for a block.
BASE64_KERNEL_CALL std::uint32_t DecodeText(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

// Feeds digit values (0-63) into `stream`; returns the count of bytes written.
std::size_t DecodeValues(Stream& stream, const std::uint8_t* values, std::size_t count, std::uint8_t* out);

// The smallest output buffer a caller may give for `text`: the codec's
// capacity. Kernels may write all of it, past the bytes they report.
std::size_t DecodeCapacity(const std::uint8_t* text, std::size_t length);

}  // namespace base64scalar

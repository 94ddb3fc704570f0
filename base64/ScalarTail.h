// The scalar tail that every kernel ends on, and the portable kernel's
// encoder: the lenient bit stream, one group at a time, the capacity, and
// the table-driven encoder with its padded last group. Plain C++ for any CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/KernelCall.h"
#include "base64/Sizes.h"
#include "base64/Tables.h"

namespace base64scalar {

// Inputs shorter than this, in bytes or characters, fill no vector block
// (the narrowest is 16 characters): every kernel runs the scalar codec for
// them, the public functions call it straight, and each kernel's narrow
// block is this wide.
inline constexpr std::size_t kScalarBelow = 16;

// The lenient bit stream between digits: `acc` holds the bits, `n` how many
// of them are not yet written out (0, 2, 4 or 6).
struct Stream {
    std::uint32_t acc = 0;
    unsigned n = 0;
};

// Writes exactly 4 * ceil(length / 3) characters.
BASE64_KERNEL_CALL void Encode(const std::uint8_t* in, std::size_t length, std::uint8_t* out);

// The input's last one or two bytes, `rest` of them from in[at] on, as a
// padded group of four characters ("=" is the alphabet's 65th). Its bytes
// are read by index and stored one at a time: the short encodes that end on
// it run slower when the four are first built into one word, or read
// through a pointer moved to them.
inline void EncodePartial(const std::uint8_t* in, std::size_t at, std::size_t rest, std::uint8_t* out) {
    const bool second = rest == 2;
    const std::uint32_t v = std::uint32_t{in[at]} << 16 | (second ? std::uint32_t{in[at + 1]} << 8 : 0u);
    out[0] = static_cast<std::uint8_t>(kBase64Alphabet[v >> 18]);
    out[1] = static_cast<std::uint8_t>(kBase64Alphabet[v >> 12 & 63]);
    out[2] = static_cast<std::uint8_t>(kBase64Alphabet[second ? v >> 6 & 63 : 64]);
    out[3] = static_cast<std::uint8_t>(kBase64Alphabet[64]);
}

// Decodes `text`, continuing `stream`, into `out`, which has room for
// `capacity` bytes (and may be written up to there); returns the count
// written. Whole groups one at a time while the stream is at a group
// boundary, else a byte at a time.
std::size_t DecodeTail(Stream& stream, const std::uint8_t* text, std::size_t length, std::uint8_t* out,
                       std::size_t capacity);

// The whole lenient decode of `text`, too short for a block, into a buffer
// of its capacity.
BASE64_KERNEL_CALL std::uint32_t DecodeShortText(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

// Feeds digit values (0-63) into `stream`; returns the count of bytes written.
std::size_t DecodeValues(Stream& stream, const std::uint8_t* values, std::size_t count, std::uint8_t* out);

// The three bytes of the four digits at p, and the fourth byte in memory
// set if any of them is not a digit.
inline std::uint32_t DecodeGroup(const std::uint8_t* p) {
    using namespace base64tables;
    if constexpr (kOneGroupTable)
        return kGroupTables[p[0]] | kGroupTables[256 + p[1]] | kGroupTables[512 + p[2]] | kGroupTables[768 + p[3]];
    else
        return kGroup0[p[0]] | kGroup1[p[1]] | kGroup2[p[2]] | kGroup3[p[3]];
}

// A decoded group's three bytes at `o`, in one 4-byte store where there is
// room for it.
inline void StoreGroup(std::uint8_t* o, std::uint32_t g, const std::uint8_t* outEnd) {
    if (outEnd - o >= 4) std::memcpy(o, &g, 4);
    else std::memcpy(o, &g, 3);
}

// Whole groups at `p` while four bytes are left before `end` and all four
// are digits; advances both cursors past them.
inline void DecodeWholeGroups(const std::uint8_t*& p, std::uint8_t*& o, const std::uint8_t* end,
                              const std::uint8_t* outEnd) {
    for (; end - p >= 4; p += 4, o += 3) {
        const std::uint32_t g = DecodeGroup(p);
        if (g & base64tables::kNotDigit) break;
        StoreGroup(o, g, outEnd);
    }
}

// One digit value (0-63) into the bit stream: its six bits are added, and
// a whole byte of them is written out at out[written++].
inline void TakeValue(std::uint32_t& acc, unsigned& n, std::uint32_t value, std::uint8_t* out, std::size_t& written) {
    acc = acc << 6 | value;
    n += 6;
    if (n >= 8) {
        n -= 8;
        out[written++] = static_cast<std::uint8_t>(acc >> n);
    }
}

// One byte into the bit stream: a digit's value (TakeValue); any other byte
// is skipped.
inline void TakeByte(std::uint32_t& acc, unsigned& n, std::uint8_t c, std::uint8_t* out, std::size_t& written) {
    const int v = base64tables::kDecode[c];
    if (v < 0) return;
    TakeValue(acc, n, static_cast<std::uint32_t>(v), out, written);
}

}  // namespace base64scalar

// Where a decode stands, and what its paths keep between them: the cursor,
// the stage of gathered digit values, the wrapped lines expected. Arch-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/simd/Inline.h"

namespace base64simd {
namespace {

// Where a decode stands: the text and how much of it is read, the output
// and how much of it is written, and the room the output has (the codec's
// capacity, which stores may use past the bytes written so far). The hot
// loops copy what they need into locals and write it back when they stop:
// their byte stores could alias the cursor and keep it in memory. There `p`
// points at the text still to read, `o` at the output still to write, `q`
// at the start of a line.
struct Cursor {
    const std::uint8_t* text;
    std::size_t length;
    std::size_t read;
    std::uint8_t* out;
    std::size_t written;
    std::size_t capacity;
    // Where the run of clean text that reading is in began, at a group
    // boundary: the start of a line, if the text is wrapped.
    std::size_t runStart = 0;

    BASE64_INLINE std::size_t Left() const { return length - read; }
};

// Digit values gathered from text that is not clean, in order; the stream
// is at a group boundary before the first of them. They are decoded once the
// stage's kSize are full, so the loads come well after the narrow stores that
// wrote them. Aligned to kAlign, at least the widest vector that reads it.
template <std::size_t kAlign, std::size_t kValues>
struct Stage {
    static constexpr std::size_t kSize = kValues;
    // Reads and writes of a whole block past the count stay inside.
    alignas(kAlign) std::uint8_t values[kSize + 64];
    std::size_t count;

    // The values are left as they are: each is written before it is read.
    BASE64_INLINE Stage() : count(0) {}
};

// A clean run this long, at a group boundary, hands a gathering decode back
// to the straight path.
inline constexpr std::size_t kCleanRunToResume = 128;

// The wrapped lines that a decode expects: their width, a whole number of
// groups, and the one or two bytes that end each.
struct Lines {
    std::size_t width;
    std::size_t endLength;
    std::uint8_t end[2];
};

// A decoded block at out[at]: a whole vector where the cursor's capacity
// has room for it (its last bytes are overwritten by what follows or lie
// past the result), else exactly its bytes.
template <class B>
BASE64_INLINE void StoreDecoded(const Cursor& c, std::size_t at, typename B::Vector packed) {
    if (at + sizeof(typename B::Vector) <= c.capacity) B::Store(c.out + at, packed);
    else B::StoreBytes(c.out + at, packed);
}

// How many blocks in a row, from where `room` bytes of output are left,
// each have room for a whole vector's store.
template <class B>
BASE64_INLINE std::size_t BlocksWithWideRoom(std::size_t room) {
    constexpr std::size_t kStore = sizeof(typename B::Vector);
    return room < kStore ? 0 : (room - kStore) / B::kBytes + 1;
}

}  // namespace
}  // namespace base64simd

// The decoder, written once against a kernel's description (Kernel.h) and
// the block contract (Block.h). The paths, each giving exactly the stream
// of 6-bit values that the lenient rules define:
// - clean text decodes straight, a few blocks a step (Clean.h);
// - text wrapped in lines of one width is taken line by line (Lines.h);
// - any other junk switches to gathering the digits into a stage (Gather.h),
//   until a clean run at a group boundary hands back to the straight path;
// - short clean text takes a path with no stage (Short.h), as does the
//   clean rest that a wide kernel's blocks leave;
// - what is left, fewer characters than a block, goes through the scalar
//   tail's bit stream (ScalarTail.h), after the staged values.
// The wide block runs the paths, then the narrow one (16 characters) the
// rest. Arch-neutral.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base64/ScalarTail.h"
#include "base64/simd/Block.h"
#include "base64/simd/Clean.h"
#include "base64/simd/Cursor.h"
#include "base64/simd/Gather.h"
#include "base64/simd/Inline.h"
#include "base64/simd/Lines.h"
#include "base64/simd/Short.h"
#include "base64/simd/Steps.h"

namespace base64simd {
namespace {

// Decodes blocks of B from the cursor on, by the paths above, gathering by
// blocks of G and ending wrapped lines with N, until less than a block of
// text is left; continues gathering where the stage holds values.
template <class B, class G, class N, class S>
BASE64_INLINE void DecodeBlocks(Cursor& c, S& stage) {
    while (c.Left() >= B::kWidth) {
        if (stage.count == 0) {
            DecodeClean<B>(c);
            if (c.Left() < B::kWidth) break;
            const auto block = Classify<B>(c.text + c.read);
            if (block.Clean()) {
                // Clean, but too near the end of the buffer for a wide store.
                StoreDecoded<B>(c, c.written, Decode<B>(block));
                c.read += B::kWidth;
                c.written += B::kBytes;
                continue;
            }
            if (TakeLines<B, N>(c, block)) {
                c.runStart = c.read;
                continue;
            }
        }
        Gather<G>(c, stage);
        if (stage.count != 0) break;
        c.runStart = c.read;
    }
}

// Decodes what the blocks leave: the staged values (by blocks of D, then
// of B), then the rest of the text through the bit stream. Returns the
// count written in all.
template <class B, class D, class S>
BASE64_INLINE std::size_t FinishDecode(Cursor& c, S& stage) {
    const std::uint8_t* const end = stage.values + stage.count;
    std::uint8_t* o = c.out + c.written;
    const std::uint8_t* from = stage.values;
    if constexpr (!std::is_same_v<D, B>) from = DrainBlocks<D>(from, end, o, c.out + c.capacity);
    from = DrainBlocks<B>(from, end, o, c.out + c.capacity);
    base64scalar::Stream stream;
    o += base64scalar::DecodeValues(stream, from, static_cast<std::size_t>(end - from), o);
    const auto written = static_cast<std::size_t>(o - c.out);
    return written + base64scalar::DecodeTail(stream, c.text + c.read, c.Left(), o, c.capacity - written);
}

// A decode that is not short: the paths at K's wide block, then what is
// left at its narrow one. Where the two differ, a clean rest with nothing
// staged stands at a group boundary and ends on the short path at K's rest
// block, in a block or two, rather than in narrow blocks and the scalar
// tail, or with the groups before it where it is narrower than a block.
// Returns the count written. Out of line, so that a short call does
// not pay for its set-up and the stage's frame.
template <class K>
BASE64_NOINLINE std::uint32_t DecodeByBlocks(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    using Narrow = typename K::Narrow;
    Cursor c{text, length, 0, out, 0, base64scalar::DecodeCapacity(text, length)};
    Stage<K::kStageAlign, K::kStageSize> stage;
    DecodeBlocks<typename K::Wide, typename K::Gathering, Narrow>(c, stage);
    if constexpr (!std::is_same_v<typename K::Wide, Narrow>) {
        if (stage.count == 0 && c.Left() != 0) {
            // A rest narrower than a block (a wrapped text's last line ends
            // so) is taken with the groups before it in the clean run,
            // which decode to the same bytes again.
            constexpr std::size_t kNarrow = Narrow::kWidth;
            const std::size_t back =
                c.Left() < kNarrow && c.read - c.runStart >= kNarrow ? (kNarrow - c.Left() + 3) / 4 * 4 : 0;
            const std::uint8_t* const rest = c.text + c.read - back;
            std::uint8_t* const to = c.out + c.written - back / 4 * 3;
            if (const std::size_t digits = ShortTextDigits(rest, c.Left() + back)) {
                if (const std::size_t count = DecodeShort<typename K::Rest>(rest, digits, to))
                    return static_cast<std::uint32_t>(static_cast<std::size_t>(to - c.out) + count);
            }
        }
        DecodeBlocks<Narrow, Narrow, Narrow>(c, stage);
    }
    return static_cast<std::uint32_t>(FinishDecode<Narrow, typename K::FinalDrain>(c, stage));
}

// A kernel's decode: less than a block to the scalar tail; short clean text
// to the short path, which needs no stage and saves the longer path's
// set-up (a line end after the text adds nothing to it and is left out of
// its view; the capacity, reckoned from the whole length, is only larger);
// the rest by blocks.
template <class K>
BASE64_INLINE std::uint32_t DecodeWith(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    if (length < base64scalar::kScalarBelow) return base64scalar::DecodeShortText(text, length, out);
    if (const std::size_t digits = ShortTextDigits(text, length)) {
        if (const std::size_t count = K::Short::Decode(text, digits, out)) return static_cast<std::uint32_t>(count);
    }
    return DecodeByBlocks<K>(text, length, out);
}

}  // namespace
}  // namespace base64simd

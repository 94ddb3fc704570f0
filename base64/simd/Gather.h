// Text with junk that is neither a line end nor rare: the digits of each
// block are compacted into the stage (Cursor.h) without a branch on what
// the block holds, and the stage is decoded once it is full; after a clean
// run at a group boundary the straight path takes over again. Arch-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/simd/Cursor.h"
#include "base64/simd/Inline.h"
#include "base64/simd/Steps.h"

namespace base64simd {
namespace {

// Whether text[from, to), a whole number of blocks, is all digits.
template <class B>
BASE64_INLINE bool IsCleanRun(const std::uint8_t* from, const std::uint8_t* to) {
    auto notDigits = B::Zero();
    for (; from != to; from += B::kWidth) notDigits = B::Or(notDigits, Classify<B>(from).NotDigits());
    return B::AllDigits(notDigits);
}

// Decodes the whole blocks of staged values in [from, end) at `o`, which it
// advances; returns where the rest begins. The blocks that have room for a
// wide store are counted once, so that each loop has one bound to test.
// The loops advance a copy: their stores could alias `o`, which would then
// go through memory at each block.
template <class B>
BASE64_INLINE const std::uint8_t* DrainBlocks(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t*& o,
                                              const std::uint8_t* outEnd) {
    std::uint8_t* to = o;
    const std::size_t blocks = static_cast<std::size_t>(end - from) / B::kWidth;
    const std::size_t wide = BlocksWithWideRoom<B>(static_cast<std::size_t>(outEnd - to));
    const std::uint8_t* const last = from + blocks * B::kWidth;
    const std::uint8_t* const lastWide = from + (wide < blocks ? wide : blocks) * B::kWidth;
    for (; from != lastWide; from += B::kWidth, to += B::kBytes) B::Store(to, Pack<B>(B::LoadAligned(from)));
    for (; from != last; from += B::kWidth, to += B::kBytes) B::StoreBytes(to, Pack<B>(B::LoadAligned(from)));
    o = to;
    return from;
}

// A full stage: decodes its whole blocks of values at `o`, which it
// advances, and keeps the rest at the front. Where a clean run that ends at
// `p` has brought the stream back to a group boundary, decodes the rest too
// and empties the stage. Returns the stage's new end.
template <class B, class S>
BASE64_INLINE std::uint8_t* DrainStage(S& stage, std::uint8_t* end, const std::uint8_t* p, std::uint8_t*& o,
                                       const std::uint8_t* outEnd) {
    std::uint8_t* const base = stage.values;
    const std::uint8_t* const from = DrainBlocks<B>(base, end, o, outEnd);
    const auto rest = static_cast<std::size_t>(end - from);
    // Past the count the stage holds leftovers; the values read there are
    // zero, and only the bytes of whole groups are stored.
    B::Store(end, B::Zero());
    const auto left = B::LoadAligned(from);
    // (A full stage took far more text than the clean run looks at.)
    if (rest % 4 == 0 && IsCleanRun<B>(p - kCleanRunToResume, p)) {
        B::StorePart(o, Pack<B>(left), rest / 4 * 3);
        o += rest / 4 * 3;
        return base;
    }
    B::StoreAligned(base, left);
    return base + rest;
}

// DrainStage called from the gathering loop: inline, or out of line where
// the block says (kDrainApart).
template <class B, bool kApart = B::kDrainApart>
struct Drain {
    template <class S>
    static BASE64_INLINE std::uint8_t* Run(S& stage, std::uint8_t* end, const std::uint8_t* p, std::uint8_t*& o,
                                           const std::uint8_t* outEnd) {
        return DrainStage<B>(stage, end, p, o, outEnd);
    }
};
template <class B>
struct Drain<B, true> {
    template <class S>
    static BASE64_NOINLINE std::uint8_t* Run(S& stage, std::uint8_t* end, const std::uint8_t* p, std::uint8_t*& o,
                                             const std::uint8_t* outEnd) {
        return DrainStage<B>(stage, end, p, o, outEnd);
    }
};

// Gathers the digit values of blocks into the stage after those it holds,
// without a branch on their content (a noisy text's clean and dirty blocks
// follow no pattern a branch predictor could learn), and drains it whenever
// there is no room for another block. Works on pointers, so that the loop
// keeps to registers in 32-bit code. Returns when a clean run has brought
// the stream back to a group boundary, with the stage empty, or when less
// than a block of text is left. Out of line, so that its loop has the
// registers to itself.
template <class B, class S>
BASE64_NOINLINE void Gather(Cursor& c, S& stage) {
    constexpr std::ptrdiff_t kWidth = B::kWidth;
    if (c.Left() < B::kWidth) return;
    const std::uint8_t* p = c.text + c.read;
    const std::uint8_t* const last = c.text + c.length - B::kWidth;
    std::uint8_t* o = c.out + c.written;
    const std::uint8_t* const outEnd = c.out + c.capacity;
    std::uint8_t* const full = stage.values + S::kSize - kWidth;
    std::uint8_t* end = stage.values + stage.count;
    const auto constants = B::Constants::Load();
    while (p <= last) {
        const auto block = Classify<B>(p, constants);
        p += kWidth;
        end = B::Compact(end, Values<B>(block, constants), B::DigitMask(block.NotDigits()));
        if (end <= full) continue;
        end = Drain<B>::Run(stage, end, p, o, outEnd);
        if (end == stage.values) break;
    }
    c.read = static_cast<std::size_t>(p - c.text);
    c.written = static_cast<std::size_t>(o - c.out);
    stage.count = static_cast<std::size_t>(end - stage.values);
}

}  // namespace
}  // namespace base64simd

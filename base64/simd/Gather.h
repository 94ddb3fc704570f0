// Text with junk that is neither a line end nor rare: the digits of each
// block are compacted into the stage (Cursor.h) without a branch on what
// the block holds, and the stage is decoded once it is full or a turn is
// done; after a clean run at a group boundary the straight path takes over
// again. Arch-neutral.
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

// The values of under a block at `from`, up to `end`, that a drain leaves:
// kept at the stage's front, or, where a clean run that ends at `p` has
// brought the stream back to a group boundary, decoded at `o` (which it
// advances) to empty the stage. Returns the stage's new end.
template <class B, class S>
BASE64_INLINE std::uint8_t* KeepRest(S& stage, const std::uint8_t* from, std::uint8_t* end, const std::uint8_t* p,
                                     std::uint8_t*& o) {
    std::uint8_t* const base = stage.values;
    const auto rest = static_cast<std::size_t>(end - from);
    // Past the count the stage holds leftovers; the values read there are
    // zero, and only the bytes of whole groups are stored.
    B::Store(end, B::Zero());
    const auto left = B::LoadAligned(from);
    // (A drain follows far more text than the clean run looks at.)
    if (rest % 4 == 0 && IsCleanRun<B>(p - kCleanRunToResume, p)) {
        B::StorePart(o, Pack<B>(left), rest / 4 * 3);
        o += rest / 4 * 3;
        return base;
    }
    B::StoreAligned(base, left);
    return base + rest;
}

// A full stage: decodes its whole blocks of values at `o`, which it
// advances, and keeps or decodes the rest (KeepRest).
template <class B, class S>
BASE64_INLINE std::uint8_t* DrainStage(S& stage, std::uint8_t* end, const std::uint8_t* p, std::uint8_t*& o,
                                       const std::uint8_t* outEnd) {
    return KeepRest<B>(stage, DrainBlocks<B>(stage.values, end, o, outEnd), end, p, o);
}

// How the gathering loop calls DrainStage, a shape a block names
// (GatherDrain): inline, or out of line.
struct DrainInline {
    template <class B, class S>
    static BASE64_INLINE std::uint8_t* Run(S& stage, std::uint8_t* end, const std::uint8_t* p, std::uint8_t*& o,
                                           const std::uint8_t* outEnd) {
        return DrainStage<B>(stage, end, p, o, outEnd);
    }
};
struct DrainApart {
    template <class B, class S>
    static BASE64_NOINLINE std::uint8_t* Run(S& stage, std::uint8_t* end, const std::uint8_t* p, std::uint8_t*& o,
                                             const std::uint8_t* outEnd) {
        return DrainStage<B>(stage, end, p, o, outEnd);
    }
};

// Gathering in turns while the text and the room allow: each turn gathers
// kTurn blocks with no test between them, then decodes as many blocks of
// the stage, all it can hold, whole or not. Neither loop's count depends on
// the text, so neither ends in a branch guessed wrong, and the decode's
// loads do not wait for the turn's counts. Only the whole blocks' bytes
// count; those of the blocks past them lie past the output so far, where
// the next turn's bytes overwrite them (the room checked holds them). The
// stage is zeroed past its values first, so that no block decoded holds
// what the stack held. Returns whether a clean run at a turn's end emptied
// the stage (KeepRest).
template <class B, class S>
BASE64_INLINE bool GatherTurns(const std::uint8_t*& p, const std::uint8_t* last, std::uint8_t*& o,
                               const std::uint8_t* outEnd, std::uint8_t*& end, S& stage,
                               const typename B::Constants& constants) {
    // A turn's values after a rest of at most a block, with one block's
    // store past them, fill the stage and its margin.
    constexpr std::size_t kTurn = S::kSize / B::kWidth - 1;
    constexpr std::ptrdiff_t kTurnText = static_cast<std::ptrdiff_t>((kTurn - 1) * B::kWidth);
    constexpr std::ptrdiff_t kTurnRoom =
        static_cast<std::ptrdiff_t>((kTurn - 1) * B::kBytes + sizeof(typename B::Vector));
    std::uint8_t* const base = stage.values;
    const auto turnFits = [&]() BASE64_LAMBDA_INLINE { return last - p >= kTurnText && outEnd - o >= kTurnRoom; };
    if (end - base > static_cast<std::ptrdiff_t>(B::kWidth) || !turnFits()) return false;
    for (std::uint8_t* at = end; at < base + S::kSize; at += B::kWidth) B::Store(at, B::Zero());
    do {
        // (p moves on in the body, as in Gather's loop: moved in the loop's
        // head, it had GCC load each block's text twice.)
        for (std::size_t i = 0; i < kTurn; ++i) {
            const auto block = Classify<B>(p, constants);
            p += B::kWidth;
            end = B::Compact(end, Values<B>(block, constants), B::DigitMask(block.NotDigits()));
        }
        for (std::size_t i = 0; i < kTurn; ++i)
            B::Store(o + i * B::kBytes, Pack<B>(B::LoadAligned(base + i * B::kWidth)));
        const std::size_t whole = static_cast<std::size_t>(end - base) / B::kWidth;
        o += whole * B::kBytes;
        end = KeepRest<B>(stage, base + whole * B::kWidth, end, p, o);
        if (end == base) return true;
    } while (turnFits());
    return false;
}

// How the gathering loop starts, a shape a block names (GatherLoop): in
// turns while they fit (GatherTurns), or block by block from the first.
// Run returns whether a turn's clean run emptied the stage.
struct GatherInTurns {
    template <class B, class S>
    static BASE64_INLINE bool Run(const std::uint8_t*& p, const std::uint8_t* last, std::uint8_t*& o,
                                  const std::uint8_t* outEnd, std::uint8_t*& end, S& stage,
                                  const typename B::Constants& constants) {
        return GatherTurns<B>(p, last, o, outEnd, end, stage, constants);
    }
};
struct GatherBlockByBlock {
    template <class B, class S>
    static BASE64_INLINE bool Run(const std::uint8_t*&, const std::uint8_t*, std::uint8_t*&, const std::uint8_t*,
                                  std::uint8_t*&, S&, const typename B::Constants&) {
        return false;
    }
};

// What gathering does with the text's last characters, under a block, when
// its blocks reach the end with values staged, a shape a block names
// (GatherEnd): Run takes those from `p` to `textEnd` into the stage at
// `end`, or leaves them.

// Left to the narrow block and the scalar tail.
struct EndNarrow {
    template <class B, class C>
    static BASE64_INLINE void Run(const std::uint8_t*&, const std::uint8_t*, std::uint8_t*&, const C&) {}
};

// Taken in one more block, the text's last, over the end of the blocks
// gathered: its values from `p` on moved to its front (through memory),
// the `taken` before them left out, and as many of garbage kept after them
// and taken back from the count, so that Compact sees the strays of the
// rest alone. For a block whose Mask has bit i for byte i, for which one
// wide block costs less than narrow ones and the scalar tail. Out of line
// with constants of its own, so that the gathering loop's registers stay
// as they are.
struct EndInOneBlock {
    template <class B, class C>
    static BASE64_INLINE void Run(const std::uint8_t*& p, const std::uint8_t* textEnd, std::uint8_t*& end, const C&) {
        end = Last<B>(p, textEnd, end);
        p = textEnd;
    }
    template <class B>
    static BASE64_NOINLINE std::uint8_t* Last(const std::uint8_t* p, const std::uint8_t* textEnd, std::uint8_t* end) {
        using Mask = typename B::Mask;
        const std::uint8_t* const q = textEnd - B::kWidth;
        const auto taken = static_cast<std::size_t>(p - q);  // 1 to kWidth - 1
        const auto constants = B::Constants::Load();
        const auto block = Classify<B>(q, constants);
        alignas(sizeof(typename B::Vector)) std::uint8_t values[2 * B::kWidth];
        B::StoreAligned(values, Values<B>(block, constants));
        B::StoreAligned(values + B::kWidth, B::Zero());
        const Mask rest = static_cast<Mask>(B::DigitMask(block.NotDigits()) >> taken);
        const Mask garbage = static_cast<Mask>(~static_cast<Mask>(0) << (B::kWidth - taken));
        return B::Compact(end, B::Load(values + taken), rest | garbage) - taken;
    }
};

// Gathers the digit values of blocks into the stage after those it holds,
// without a branch on their content (a noisy text's clean and dirty blocks
// follow no pattern a branch predictor could learn): first as the block's
// GatherLoop says, then block by block, draining the stage (as its
// GatherDrain says) whenever there is no room for another block, and at
// the text's end as its GatherEnd says. Works on pointers, so that the
// loop keeps to registers in 32-bit code. Returns when a clean run has
// brought the stream back to a group boundary, with the stage empty, or
// when less than a block of text is left. Out of line, so that its loop
// has the registers to itself.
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
    const bool resumed = B::GatherLoop::template Run<B>(p, last, o, outEnd, end, stage, constants);
    while (!resumed && p <= last) {
        const auto block = Classify<B>(p, constants);
        p += kWidth;
        end = B::Compact(end, Values<B>(block, constants), B::DigitMask(block.NotDigits()));
        if (end <= full) continue;
        end = B::GatherDrain::template Run<B>(stage, end, p, o, outEnd);
        if (end == stage.values) break;
    }
    const std::uint8_t* const textEnd = c.text + c.length;
    if (p > last && p != textEnd && end != stage.values) B::GatherEnd::template Run<B>(p, textEnd, end, constants);
    c.read = static_cast<std::size_t>(p - c.text);
    c.written = static_cast<std::size_t>(o - c.out);
    stage.count = static_cast<std::size_t>(end - stage.values);
}

}  // namespace
}  // namespace base64simd

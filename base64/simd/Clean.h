// Clean text, decoded straight: a few blocks a step while they come and the
// buffer has room for wide stores. Each block names how its step tests its
// blocks (CleanStep, one of the four below), by how many vector registers
// hold a step's text and work beside the constants. Arch-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/simd/Cursor.h"
#include "base64/simd/Inline.h"
#include "base64/simd/Steps.h"

namespace base64simd {
namespace {

// How a step of the clean loop decodes its kVectors blocks of text at `p`
// to `o`, each vector in one wide store (which may write past its bytes,
// within the room counted). Run returns whether all were digits; if not,
// what was stored is scratch in room counted.

// Both blocks tested before either is stored.
struct TestBothFirst {
    static constexpr std::size_t kVectors = 2;
    template <class B, class C>
    static BASE64_INLINE bool Run(const std::uint8_t* p, std::uint8_t* o, const C& constants) {
        const auto first = Classify<B>(p, constants);
        const auto second = Classify<B>(p + B::kWidth, constants);
        if (!(first.Clean() && second.Clean())) return false;
        B::Store(o, Decode<B>(first, constants));
        B::Store(o + B::kBytes, Decode<B>(second, constants));
        return true;
    }
};

// The blocks' flags joined and tested once, before any is stored.
template <std::size_t kCount>
struct TestJoined {
    static constexpr std::size_t kVectors = kCount;
    template <class B, class C>
    static BASE64_INLINE bool Run(const std::uint8_t* p, std::uint8_t* o, const C& constants) {
        typename B::Classified blocks[kVectors];
        auto notDigits = B::Zero();
        for (std::size_t i = 0; i < kVectors; ++i) {
            blocks[i] = Classify<B>(p + i * B::kWidth, constants);
            notDigits = B::Or(notDigits, blocks[i].NotDigits());
        }
        if (!B::AllDigits(notDigits)) return false;
        for (std::size_t i = 0; i < kVectors; ++i) B::Store(o + i * B::kBytes, Decode<B>(blocks[i], constants));
        return true;
    }
};

// Each block tested and stored in turn.
template <std::size_t kCount>
struct TestEach {
    static constexpr std::size_t kVectors = kCount;
    template <class B, class C>
    static BASE64_INLINE bool Run(const std::uint8_t* p, std::uint8_t* o, const C& constants) {
        for (std::size_t i = 0; i < kVectors; ++i) {
            const auto block = Classify<B>(p + i * B::kWidth, constants);
            if (!block.Clean()) return false;
            B::Store(o + i * B::kBytes, Decode<B>(block, constants));
        }
        return true;
    }
};

// Each block stored as it goes and the flags tested once at the end, each
// block's text held and its test joined before the next, as in the lines'
// loop (Lines.h).
template <std::size_t kCount>
struct StoreFirst {
    static constexpr std::size_t kVectors = kCount;
    template <class B, class C>
    static BASE64_INLINE bool Run(const std::uint8_t* p, std::uint8_t* o, const C& constants) {
        auto notDigits = B::Zero();
        for (std::size_t i = 0; i < kVectors; ++i) {
            const auto block = Classify<B>(LoadHeld<B>(p + i * B::kWidth), constants);
            notDigits = B::Hold(B::Or(notDigits, block.NotDigits()));
            B::Store(o + i * B::kBytes, Decode<B>(block, constants));
        }
        return B::AllDigits(notDigits);
    }
};

// How the clean loop starts, a shape a block names (CleanStart): Run
// classifies the first block at `p`, says whether it is clean, and may
// store it at `o` and move both past it; kTestsAgain, whether the loop
// block by block tests a first block that is not clean once more.

// The first block alone decides whether to start the steps, which then
// take it again.
struct CheckFirst {
    static constexpr bool kTestsAgain = true;
    template <class B, class C>
    static BASE64_INLINE bool Run(const std::uint8_t*& p, std::uint8_t*&, const C& constants) {
        return Classify<B>(p, constants).Clean();
    }
};

// The first block, where clean, is stored and left behind: where a block's
// classification costs more than a few operations, classifying it twice
// costs a short call a share of its work.
struct StoreFirstBlock {
    static constexpr bool kTestsAgain = false;
    template <class B, class C>
    static BASE64_INLINE bool Run(const std::uint8_t*& p, std::uint8_t*& o, const C& constants) {
        const auto first = Classify<B>(p, constants);
        if (!first.Clean()) return false;
        B::Store(o, Decode<B>(first, constants));
        p += B::kWidth;
        o += B::kBytes;
        return true;
    }
};

// The characters of one step of the clean loop.
template <class B>
inline constexpr std::size_t kStep = B::CleanStep::kVectors * B::kWidth;

// Decodes clean blocks from the cursor on while they come and the buffer has
// room for wide stores; stops at the first block that is not clean. How
// many blocks the text and the room allow is counted once, so that each
// turn has one bound to test. Steps of kStep characters while they are
// clean; then block by block, which also finds the block that stopped a
// step. The first block alone decides whether to start the steps, since
// next to junk a step would be wasted (the block's CleanStart says how).
// Nothing classified is handed back: the caller classifies the stopping
// block again. Works on pointers, so that the loop keeps to registers in
// 32-bit code.
template <class B>
BASE64_INLINE void DecodeClean(Cursor& c) {
    constexpr std::ptrdiff_t kWidth = B::kWidth;
    constexpr std::ptrdiff_t kBytes = B::kBytes;
    if (c.Left() < B::kWidth) return;
    const std::size_t textBlocks = (c.Left() - B::kWidth) / B::kWidth + 1;
    const std::size_t roomBlocks = BlocksWithWideRoom<B>(c.capacity - c.written);
    const std::size_t blocks = textBlocks < roomBlocks ? textBlocks : roomBlocks;
    if (blocks == 0) return;
    const std::uint8_t* p = c.text + c.read;
    const std::uint8_t* const stop = p + blocks * B::kWidth;
    std::uint8_t* o = c.out + c.written;
    const auto constants = B::Constants::Load();
    const bool clean = B::CleanStart::template Run<B>(p, o, constants);
    if (clean) {
        while (stop - p >= static_cast<std::ptrdiff_t>(kStep<B>) && B::CleanStep::template Run<B>(p, o, constants)) {
            p += kStep<B>;
            o += kStep<B> / 4 * 3;
        }
    }
    for (; (clean || B::CleanStart::kTestsAgain) && p != stop; p += kWidth, o += kBytes) {
        const auto block = Classify<B>(p, constants);
        if (!block.Clean()) break;
        B::Store(o, Decode<B>(block, constants));
    }
    c.read = static_cast<std::size_t>(p - c.text);
    c.written = static_cast<std::size_t>(o - c.out);
}

}  // namespace
}  // namespace base64simd

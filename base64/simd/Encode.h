// The encoder, written once against a kernel's description (Kernel.h): the
// loop of steps, the step of a block (Block.h), and the endings a kernel
// picks from. Arch-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/ScalarTail.h"
#include "base64/simd/Inline.h"

namespace base64simd {
namespace {

// How a turn of encoding steps runs, a shape a step names (Turn): kSteps
// steps, each loading, encoding and storing in turn (EachInTurn), or all
// reading their input before the work (LoadsAhead; the compiler may not
// move a read past a store, which could alias it).
template <std::size_t kCount>
struct EachInTurn {
    static constexpr std::size_t kSteps = kCount;
    template <class S>
    static BASE64_INLINE void Run(const S& step, const std::uint8_t* in, std::uint8_t* out) {
        for (std::size_t i = 0; i < kSteps; ++i) S::Store(out + S::kOut * i, step.Encode(step.Load(in + S::kIn * i)));
    }
};
template <std::size_t kCount>
struct LoadsAhead {
    static constexpr std::size_t kSteps = kCount;
    template <class S>
    static BASE64_INLINE void Run(const S& step, const std::uint8_t* in, std::uint8_t* out) {
        typename S::Vector loaded[kSteps];
        for (std::size_t i = 0; i < kSteps; ++i) loaded[i] = step.Load(in + S::kIn * i);
        for (std::size_t i = 0; i < kSteps; ++i) S::Store(out + S::kOut * i, step.Encode(loaded[i]));
    }
};

// The whole steps of an encode: turns, then one step at a time, while a
// step's read stays within the input; advances `done` and `out`. A step S
// consumes S::kIn bytes and writes S::kOut characters, and its read needs
// S::kReach bytes from where it starts.
template <class S>
BASE64_INLINE void EncodeSteps(const S& step, const std::uint8_t* in, std::size_t length, std::size_t& done,
                               std::uint8_t*& out) {
    constexpr std::size_t kTurn = S::Turn::kSteps;
    for (; length - done >= S::kReach + (kTurn - 1) * S::kIn; done += S::kIn * kTurn, out += S::kOut * kTurn)
        S::Turn::Run(step, in + done, out);
    for (; length - done >= S::kReach; done += S::kIn, out += S::kOut) S::Store(out, step.Encode(step.Load(in + done)));
}

// The step of a block B: its kBytes to kWidth characters (Block.h's
// Encode), in turns of the shape TurnShape, by default the block's
// EncodeTurn.
template <class B, class TurnShape = typename B::EncodeTurn, class C = typename B::Constants>
struct BlockStep {
    using Vector = typename B::Vector;
    static constexpr std::size_t kIn = B::kBytes;
    static constexpr std::size_t kOut = B::kWidth;
    static constexpr std::size_t kReach = B::kWidth;
    using Turn = TurnShape;

    using Constants = C;
    const C& constants;

    static BASE64_INLINE BlockStep Open(const C& constants, const std::uint8_t*, std::size_t, std::size_t&,
                                        std::uint8_t*&) {
        return {constants};
    }
    static BASE64_INLINE void Steps(const BlockStep& step, const std::uint8_t* in, std::size_t length,
                                    std::size_t& done, std::uint8_t*& out) {
        EncodeSteps(step, in, length, done, out);
    }
    static BASE64_INLINE Vector Load(const std::uint8_t* p) { return B::Load(p); }
    BASE64_INLINE Vector Encode(Vector in) const { return B::Encode(in, constants); }
    static BASE64_INLINE void Store(std::uint8_t* p, Vector characters) { B::Store(p, characters); }
};

// The endings a kernel's description picks from, for what its wide steps
// leave (fewer bytes than a step reads): the scalar codec, or the narrow
// block's steps and then the scalar codec. A block with byte masks brings
// its own, masked.
struct ScalarEnding {
    template <class S>
    static BASE64_INLINE void Close(const S&, const std::uint8_t* in, std::size_t length, std::size_t done,
                                    std::uint8_t* out) {
        base64scalar::Encode(in + done, length - done, out);
    }
};

// The narrow block's steps from `done` on, then the scalar codec.
template <class N>
BASE64_INLINE void EncodeNarrow(const std::uint8_t* in, std::size_t length, std::size_t done, std::uint8_t* out) {
    const typename N::Constants constants;
    const BlockStep<N> narrow{constants};
    EncodeSteps(narrow, in, length, done, out);
    base64scalar::Encode(in + done, length - done, out);
}

template <class N>
struct NarrowEnding {
    template <class S>
    static BASE64_INLINE void Close(const S&, const std::uint8_t* in, std::size_t length, std::size_t done,
                                    std::uint8_t* out) {
        EncodeNarrow<N>(in, length, done, out);
    }
};

// The wide part of K's encode: its step's set-up, its steps and its ending.
template <class K>
BASE64_INLINE void EncodeWide(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    using S = typename K::EncodeStep;
    std::size_t done = 0;
    // Loaded once, before any store could alias where they come from.
    const typename S::Constants constants = S::Constants::Load();
    const S step = S::Open(constants, in, length, done, out);
    S::Steps(step, in, length, done, out);
    K::EncodeEnding::Close(step, in, length, done, out);
}

// EncodeWide called from a kernel's encode: inline, or out of line where
// the description says (kEncodeWideApart), so that a short call does not
// pay for its frame.
template <class K, bool kApart = K::kEncodeWideApart>
struct Wide {
    static BASE64_INLINE void Run(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
        EncodeWide<K>(in, length, out);
    }
};
template <class K>
struct Wide<K, true> {
    static BASE64_NOINLINE void Run(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
        EncodeWide<K>(in, length, out);
    }
};

// The narrow block's steps out of line, for lengths that a kernel's short
// calls should not pay the frame of.
template <class N>
BASE64_NOINLINE void EncodeNarrowApart(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    EncodeNarrow<N>(in, length, 0, out);
}

// A kernel's encode: below K::kEncodeWideFrom bytes by the narrow block's
// steps and the scalar codec (inline below K::kEncodeInlineBelow), else by
// its wide step.
template <class K>
BASE64_INLINE void EncodeWith(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    if (length < K::kEncodeWideFrom) {
        if (length < K::kEncodeInlineBelow) return EncodeNarrow<typename K::Narrow>(in, length, 0, out);
        return EncodeNarrowApart<typename K::Narrow>(in, length, out);
    }
    Wide<K>::Run(in, length, out);
}

}  // namespace
}  // namespace base64simd

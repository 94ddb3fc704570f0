// The x86 kernels' encoding loop, written once against a step type: turns
// of steps (kEncodeSteps in Choices.h), then single steps; the step of the
// 16- and 32-byte blocks; and the whole 16-wide encode that the SSSE3
// kernel runs and the wider kernels end on. Compiled for the instruction
// set of the kernel that includes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/ScalarCodec.h"
#include "base64/x86/Block16.h"
#include "base64/x86/Choices.h"
#include "base64/x86/Steps.h"

namespace base64x86 {
namespace {

// The whole steps of an encode, written once for every width: turns of
// S::kTurn steps, then one step at a time, while a step's read stays within
// the input; advances `done` and `out`. A step S consumes S::kIn bytes and
// writes S::kOut characters, and its read needs S::kReach bytes from where
// it starts. Where S::kLoadsAhead, a turn reads all its input before the
// work: the compiler may not move a read past a store, which could alias
// it.
template <class S>
BASE64_INLINE void EncodeSteps(const S& step, const std::uint8_t* in, std::size_t length, std::size_t& done,
                               std::uint8_t*& out) {
    constexpr std::size_t kTurn = S::kTurn;
    for (; length - done >= S::kReach + (kTurn - 1) * S::kIn; done += S::kIn * kTurn, out += S::kOut * kTurn) {
        if constexpr (S::kLoadsAhead) {
            typename S::Vector loaded[kTurn];
            for (std::size_t i = 0; i < kTurn; ++i) loaded[i] = step.Load(in + done + S::kIn * i);
            for (std::size_t i = 0; i < kTurn; ++i) S::Store(out + S::kOut * i, step.Encode(loaded[i]));
        } else {
            for (std::size_t i = 0; i < kTurn; ++i)
                S::Store(out + S::kOut * i, step.Encode(step.Load(in + done + S::kIn * i)));
        }
    }
    for (; length - done >= S::kReach; done += S::kIn, out += S::kOut) S::Store(out, step.Encode(step.Load(in + done)));
}

// The encoding step of a block of B's width, by the shuffle and multiplies
// of EncodeBlock: its 12 bytes a lane are those that `spread` picks from the
// vector read kBefore bytes before the step's input.
template <class B, std::size_t kBefore, class C = BuiltConstants<B>>
struct BlockStep {
    using Vector = typename B::Vector;
    static constexpr std::size_t kIn = B::kWidth / 4 * 3;
    static constexpr std::size_t kOut = B::kWidth;
    static constexpr std::size_t kReach = B::kWidth - kBefore;
    static constexpr std::size_t kTurn = kEncodeSteps<B>;
    static constexpr bool kLoadsAhead = kEncodeLoadsAhead<B>;

    Vector spread;
    const C& constants;

    BASE64_INLINE Vector Load(const std::uint8_t* p) const { return B::Load(p - kBefore); }
    BASE64_INLINE Vector Encode(Vector in) const { return EncodeBlock<B>(in, spread, constants); }
    static BASE64_INLINE void Store(std::uint8_t* p, Vector characters) { B::Store(p, characters); }
};

// Encodes 12 bytes per 16-byte step while 16 can be read; advances `done`
// and `out`.
BASE64_INLINE void EncodeSteps12(const std::uint8_t* in, std::size_t length, std::size_t& done, std::uint8_t*& out) {
    const BuiltConstants<Block16> constants;
    EncodeSteps(BlockStep<Block16, 0>{constants[kSpread], constants}, in, length, done, out);
}

// A whole encode in 16-byte steps, then the scalar codec for the rest.
BASE64_INLINE void EncodeBy12(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    std::size_t done = 0;
    EncodeSteps12(in, length, done, out);
    base64scalar::Encode(in + done, length - done, out);
}

}  // namespace
}  // namespace base64x86

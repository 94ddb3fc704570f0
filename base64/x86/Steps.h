// The steps of the x86 kernels, written once against a block type (Block16.h,
// Block32.h; Block64.h brings its own, see LooksUpValues): encode a block,
// classify text, digit values, pack them into bytes. Each takes its
// constants from either source of Constants.h. Compiled for the
// instruction set of the kernel that includes it.
//
// The kernels follow "Faster Base64 Encoding and Decoding Using AVX2
// Instructions" (2018): encoding by a shuffle, two multiplies and a range
// lookup; decoding by nibble classes, a value lookup and two multiply-adds.
#pragma once

#include "base64/x86/Constants.h"
#include "base64/x86/Inline.h"

namespace base64x86 {
namespace {

// A vector the optimizer must keep in a register as it stands here: neither
// read again from memory where it was loaded from, nor made later from its
// parts.
template <class B>
BASE64_INLINE typename B::Vector Held(typename B::Vector v) {
    asm("" : "+x"(v));
    return v;
}

template <class B>
BASE64_INLINE typename B::Vector LoadHeld(const std::uint8_t* p) {
    return Held<B>(B::Load(p));
}

// 6-bit values (one per byte) to their digit characters: each range of
// values gets its own offset, picked by a small index (see Constants.h).
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector Translate(typename B::Vector values, const C& constants = {}) {
    const auto range = B::Sub8(B::SubSaturated8(values, constants[kFiftyOne]), B::Greater8(values, constants[kTwentyFive]));
    return B::Add8(B::Shuffle(constants[kDigitOffsets], range), values);
}

// The 12 bytes of each lane that `spread` picks (as kSpread does the first
// 12) as 16 characters.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector EncodeBlock(typename B::Vector in, typename B::Vector spread, const C& constants = {}) {
    in = B::Shuffle(in, spread);
    const auto ac = B::MulHi16(B::And(in, constants[kAcMask]), constants[kAcMultiplier]);
    const auto bd = B::MulLo16(B::And(in, constants[kBdMask]), constants[kBdMultiplier]);
    return Translate<B>(B::Or(ac, bd), constants);
}

template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector HighNibbles(typename B::Vector text, const C& constants = {}) {
    return B::And(B::ShiftRight4(text), constants[kNibbleMask]);
}

// A block type that looks each byte's value up in one table (Block64)
// brings its own classifying and packing; the steps below hand over to it.
template <class B>
concept LooksUpValues = requires { typename B::Classified; };

// A block of text, loaded and classified: exactly in the bytes that are
// digits, the class of the low nibble holds every bit of the high nibble's.
template <class B>
struct NibbleClassified {
    typename B::Vector text;
    // The low class plus the high nibble, which picks each digit's offset.
    typename B::Vector index;
    typename B::Vector lowClass, highClass;

    // Zero exactly in the bytes that are digits.
    BASE64_INLINE typename B::Vector NotDigits() const { return B::AndNot(lowClass, highClass); }
    // Whether every byte is a digit; with AVX's test, one instruction.
    BASE64_INLINE bool Clean() const { return B::Within(highClass, lowClass); }
};

template <class B>
struct ClassifiedOf {
    using Type = NibbleClassified<B>;
};
template <LooksUpValues B>
struct ClassifiedOf<B> {
    using Type = typename B::Classified;
};
template <class B>
using Classified = typename ClassifiedOf<B>::Type;

// The classes of the table in Constants.h. The low nibble picks its class
// straight from the text: a byte of 0x80 or more, whose shuffle gives zero,
// is left with no class, and its high class is not within it.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE Classified<B> Classify(typename B::Vector text, const C& constants = {}) {
    if constexpr (LooksUpValues<B>) {
        return B::Classify(text);
    } else {
        Classified<B> block;
        block.text = text;
        const auto highNibbles = HighNibbles<B>(text, constants);
        block.lowClass = B::Shuffle(constants[kLowClass], text);
        block.highClass = B::Shuffle(constants[kHighClass], highNibbles);
        block.index = B::Add8(block.lowClass, highNibbles);
        return block;
    }
}

template <class B, class C = BuiltConstants<B>>
BASE64_INLINE Classified<B> Classify(const std::uint8_t* p, const C& constants = {}) {
    return Classify<B>(B::Load(p), constants);
}

// Each digit's value; garbage where there is no digit.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector Values(const Classified<B>& block, const C& constants = {}) {
    if constexpr (LooksUpValues<B>) return block.values;
    else return B::Add8(block.text, B::Shuffle(constants[kValueOffsets], block.index));
}

// Digit values to bytes, 12 at the front of each lane.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector PackLanes(typename B::Vector values, const C& constants = {}) {
    if constexpr (LooksUpValues<B>) {
        return B::PackLanes(values);
    } else {
        const auto pairs = B::MaddUbs(values, constants[kPairMultiplier]);
        const auto quads = B::Madd16(pairs, constants[kQuadMultiplier]);
        return B::Shuffle(quads, constants[kPackShuffle]);
    }
}

// Digit values to bytes, the block's kBytes at the front.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector Pack(typename B::Vector values, const C& constants = {}) {
    if constexpr (LooksUpValues<B>) return B::Pack(values);
    else return B::Join(PackLanes<B>(values, constants), constants);
}

template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector Decode(const Classified<B>& block, const C& constants = {}) {
    return Pack<B>(Values<B>(block, constants), constants);
}

}  // namespace
}  // namespace base64x86

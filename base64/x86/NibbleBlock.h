// The steps of the blocks that classify by nibbles (Block16.h, Block32.h),
// shared through a base they inherit: encode, classify, digit values, pack
// them into bytes, each with its constants from either source of
// Constants.h. Compiled for the instruction set of the kernel that
// includes it.
//
// The steps follow "Faster Base64 Encoding and Decoding Using AVX2
// Instructions" (2018): encoding by a shuffle, two multiplies and a range
// lookup; decoding by nibble classes, a value lookup and two multiply-adds.
#pragma once

#include "base64/simd/Inline.h"
#include "base64/x86/Constants.h"
#include "base64/x86/Registers.h"

namespace base64x86 {
namespace {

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

// The steps, for the block Self, which brings the byte operations.
template <class Self>
struct NibbleBlock {
    using Classified = NibbleClassified<Self>;
    using Constants = BuiltConstants<Self>;

    // A vector held in a register as it stands (see Registers.h).
    template <class V>
    static BASE64_INLINE V Hold(V v) {
        return HoldInRegister(v);
    }

    // 6-bit values (one per byte) to their digit characters: each range of
    // values gets its own offset, picked by a small index (see Constants.h).
    template <class V, class C>
    static BASE64_INLINE V Translate(V values, const C& constants) {
        const auto range =
            Self::Sub8(Self::SubSaturated8(values, constants[kFiftyOne]), Self::Greater8(values, constants[kTwentyFive]));
        return Self::Add8(Self::Shuffle(constants[kDigitOffsets], range), values);
    }

    // The 12 bytes of each lane that `spread` picks (as kSpread does the
    // first 12) as 16 characters. Each group a b c, spread to the word
    // b a c b (Tables.h), its 16-bit halves high bit first, fields 1 to 4:
    //
    //   spread        aaaaaaaa bbbbbbbb | bbbbbbbb cccccccc
    //                 11111122 2222.... | ....3333 33444444
    //   And Ac, MulHi 00000000 00111111 | 00000000 00333333   (right 10 | 6)
    //   And Bd, MulLo 00222222 00000000 | 00444444 00000000   (left 4 | 8)
    //   Or: bytes     00111111 00222222   00333333 00444444   (low byte first)
    template <class V, class C>
    static BASE64_INLINE V EncodeLanes(V in, V spread, const C& constants) {
        in = Self::Shuffle(in, spread);
        const auto ac = Self::MulHi16(Self::And(in, constants[kAcMask]), constants[kAcMultiplier]);
        const auto bd = Self::MulLo16(Self::And(in, constants[kBdMask]), constants[kBdMultiplier]);
        return Translate(Self::Or(ac, bd), constants);
    }

    template <class V, class C>
    static BASE64_INLINE V Encode(V in, const C& constants) {
        return EncodeLanes(in, constants[kSpread], constants);
    }

    // The classes of the table in Constants.h. The low nibble picks its
    // class straight from the text: a byte of 0x80 or more, whose shuffle
    // gives zero, is left with no class, and its high class is not within it.
    template <class V, class C>
    static BASE64_INLINE Classified Classify(V text, const C& constants) {
        Classified block;
        block.text = text;
        const auto highNibbles = Self::And(Self::ShiftRight4(text), constants[kNibbleMask]);
        block.lowClass = Self::Shuffle(constants[kLowClass], text);
        block.highClass = Self::Shuffle(constants[kHighClass], highNibbles);
        block.index = Self::Add8(block.lowClass, highNibbles);
        return block;
    }

    // Each digit's value; garbage where there is no digit.
    template <class C>
    static BASE64_INLINE auto Values(const Classified& block, const C& constants) {
        return Self::Add8(block.text, Self::Shuffle(constants[kValueOffsets], block.index));
    }

    // Digit values to bytes, 12 at the front of each lane. A group's four
    // values, a byte each, high bit first:
    //
    //   values          00aaaaaa 00bbbbbb 00cccccc 00dddddd
    //   MaddUbs         0000aaaaaabbbbbb | 0000ccccccdddddd  (a * 64 + b, c * 64 + d)
    //   Madd16          00000000 aaaaaabb bbbbcccc ccdddddd  (the pairs * 4096 + 1)
    //   Shuffle         bytes 2, 1, 0 of each word (kPackOrder), 12 a lane
    template <class V, class C>
    static BASE64_INLINE V PackLanes(V values, const C& constants) {
        const auto pairs = Self::MaddUbs(values, constants[kPairMultiplier]);
        const auto quads = Self::Madd16(pairs, constants[kQuadMultiplier]);
        return Self::Shuffle(quads, constants[kPackShuffle]);
    }

    // Digit values to bytes, the block's kBytes at the front.
    template <class V, class C>
    static BASE64_INLINE V Pack(V values, const C& constants) {
        return Self::Join(PackLanes(values, constants), constants);
    }
};

}  // namespace
}  // namespace base64x86

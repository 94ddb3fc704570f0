// The vector constants of the x86 kernels: one list naming each once with
// its 16-byte pattern (a 32-byte vector holds it in both lanes), and the two
// ways a kernel gets them as vectors. Knows no block type but as a template
// argument; compiled for the instruction set of the kernel that includes it.
//
// How the decoder classifies a character and finds its value, by its high
// and low nibble. Each high nibble has a class bit; each low nibble's class
// holds the bits of the rows that have a digit there. A byte is a digit
// exactly where its low class holds its high class:
//
//   low nibble     0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
//   low class     50 70 70 70 70 70 70 70 70 70 60 28 20 20 20 29
//   high 2, 08                                      +           /
//   high 3, 10     0  1  2  3  4  5  6  7  8  9
//   high 4, 20        A  B  C  D  E  F  G  H  I  J  K  L  M  N  O
//   high 5, 40     P  Q  R  S  T  U  V  W  X  Y  Z
//   high 6, 20        a  b  c  d  e  f  g  h  i  j  k  l  m  n  o
//   high 7, 40     p  q  r  s  t  u  v  w  x  y  z
//   others, 80     (no low class holds it; from 0x80 up the low class is 0)
//
// The low class plus the high nibble picks the offset from a digit to its
// value. The low classes' own low nibbles are 0, but 8 in column B and 9 in
// column F, so that "+" "/" "K" "O" "k" "o" get indexes of their own:
//
//   index    0  1  2  3    4    5    6    7   8  9  10  11   12   13   14   15
//   offset   0  0  0  4  -65  -65  -71  -71  0  0  19  16  -65  -65  -71  -71
//   digits         0-9  A-O  P-Z  a-o  p-z          +   /    K    O    k    o
//
// The encoder runs it the other way: a 6-bit value's range (0-25, 26-51,
// 52-61, 62, 63) picks the offset to its character, from an index that a
// saturating subtract and a compare make without a table of 64.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "base64/x86/Inline.h"

namespace base64x86 {
namespace {

struct alignas(16) Pattern {
    std::int8_t bytes[16];
};

consteval Pattern Fill8(int value) {
    Pattern pattern{};
    for (std::int8_t& byte : pattern.bytes) byte = static_cast<std::int8_t>(value);
    return pattern;
}

consteval Pattern Fill32(std::uint32_t value) {
    Pattern pattern{};
    for (int i = 0; i < 16; ++i) pattern.bytes[i] = static_cast<std::int8_t>(value >> (8 * (i % 4)) & 0xFF);
    return pattern;
}

template <class... Bytes>
consteval Pattern Row(Bytes... bytes) {
    static_assert(sizeof...(Bytes) == 16, "a pattern has 16 bytes");
    return Pattern{{static_cast<std::int8_t>(bytes)...}};
}

// Every constant once: its name (kName in the enum below) and its pattern.
// The enum, the pattern table and the loaded set are all made from this one
// list, so that their orders cannot part.
#define BASE64_X86_CONSTANTS(X)                                                                              \
    /* Encoding: each group of three bytes a b c to the 32-bit word b a c b, */                            \
    X(Spread, Row(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10))                                        \
    /* then two multiplies move its four 6-bit fields into bytes of their own; */                          \
    X(AcMask, Fill32(0x0FC0FC00))                                                                            \
    X(AcMultiplier, Fill32(0x04000040))                                                                      \
    X(BdMask, Fill32(0x003F03F0))                                                                            \
    X(BdMultiplier, Fill32(0x01000010))                                                                      \
    /* each value's range as an index: 0-25 0, 26-51 1, 52-61 2-11, 62 12, 63 13; */                       \
    X(FiftyOne, Fill8(51))                                                                                   \
    X(TwentyFive, Fill8(25))                                                                                 \
    /* the offset from a value to its character, by that index. */                                         \
    X(DigitOffsets, Row('A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, \
                        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0))                             \
    /* Decoding (the tables above): the nibbles and their classes, */                                      \
    X(NibbleMask, Fill8(0x0F))                                                                               \
    X(LowClass, Row(0x50, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x60, 0x28, 0x20, 0x20, 0x20, \
                    0x29))                                                                                   \
    X(HighClass, Row(0x80, 0x80, 0x08, 0x10, 0x20, 0x40, 0x20, 0x40, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,     \
                     0x80, 0x80))                                                                            \
    /* the offset from a digit to its value, by its index; */                                              \
    X(ValueOffsets, Row(0, 0, 0, 4, -65, -65, -71, -71, 0, 0, 19, 16, -65, -65, -71, -71))                   \
    /* two multiply-adds join 4 values of 6 bits into 24 bits, */                                          \
    X(PairMultiplier, Fill32(0x01400140))                                                                    \
    X(QuadMultiplier, Fill32(0x00011000))                                                                    \
    /* which the shuffle packs, 12 bytes at the front of each lane. */                                     \
    X(PackShuffle, Row(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1))

enum Constant : int {
#define BASE64_X86_NAME(name, pattern) k##name,
    BASE64_X86_CONSTANTS(BASE64_X86_NAME)
#undef BASE64_X86_NAME
    kConstants
};

alignas(64) constexpr Pattern kPatterns[kConstants] = {
#define BASE64_X86_PATTERN(name, pattern) pattern,
    BASE64_X86_CONSTANTS(BASE64_X86_PATTERN)
#undef BASE64_X86_PATTERN
};

// The list again with each pattern twice, for 32-byte vectors loaded whole.
struct alignas(32) Pattern32 {
    std::int8_t bytes[32];
};

struct Patterns32 {
    Pattern32 rows[kConstants];
};

consteval Patterns32 Twice(const Pattern (&list)[kConstants]) {
    Patterns32 twice{};
    for (std::size_t row = 0; row < kConstants; ++row)
        for (int i = 0; i < 32; ++i) twice.rows[row].bytes[i] = list[row].bytes[i % 16];
    return twice;
}

alignas(64) constexpr Patterns32 kPatterns32 = Twice(kPatterns);

// The one lane-crossing constant, of 32-byte blocks: the 12 bytes at the
// front of each lane joined into the first 24.
alignas(32) constexpr std::int32_t kJoinLanes[8] = {0, 1, 2, 4, 5, 6, 3, 7};

BASE64_INLINE const std::uint8_t* Bytes(const std::int8_t* bytes) { return reinterpret_cast<const std::uint8_t*>(bytes); }

// A pattern as a vector of B's width, made of its bytes as template
// arguments: the compiler knows it for a constant from the start, which it
// may keep in a register or read from its own pool at each use. (A whole
// 32-byte constant makes better code than a broadcast of 16.)
template <class B, Pattern kPattern>
BASE64_INLINE typename B::Vector FromPattern() {
    constexpr const std::int8_t* b = kPattern.bytes;
    if constexpr (B::kWidth == 16) {
        return _mm_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                             b[14], b[15]);
    } else {
        return _mm256_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                                b[13], b[14], b[15], b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9],
                                b[10], b[11], b[12], b[13], b[14], b[15]);
    }
}

// Where the constants come from; the steps take either as `constants`.
// Built: each made where it is used, which the compiler folds into
// constants of its own and hoists out of loops where registers allow (what
// the loops want). Loaded: each read once into a register through an
// address the optimizer cannot see into, one instruction each, before any
// store could alias that address (what a short call wants, which would
// otherwise rebuild some in several instructions). Those a kernel does not
// use are never read.
template <class B>
struct BuiltConstants {
    BASE64_INLINE typename B::Vector operator[](Constant which) const {
        switch (which) {
#define BASE64_X86_BUILD(name, pattern) \
    case k##name: return FromPattern<B, kPatterns[k##name]>();
            BASE64_X86_CONSTANTS(BASE64_X86_BUILD)
#undef BASE64_X86_BUILD
            case kConstants: break;
        }
        __builtin_unreachable();
    }
    BASE64_INLINE auto JoinLanes() const {
        constexpr const std::int32_t* j = kJoinLanes;
        return _mm256_setr_epi32(j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7]);
    }
    // Nothing to load: each is made where it is used.
    static BASE64_INLINE BuiltConstants Load() { return {}; }
};

// The rows for B's width from kFirst's on, through an address the optimizer
// cannot see into, so that each is one load.
template <class B, Constant kFirst>
BASE64_INLINE auto HiddenRows() {
    if constexpr (B::kWidth == 16) {
        const Pattern* rows = kPatterns + kFirst;
        asm("" : "+r"(rows));
        return [rows](int which) BASE64_LAMBDA_INLINE { return B::LoadAligned(Bytes(rows[which - kFirst].bytes)); };
    } else {
        const Pattern32* rows = kPatterns32.rows + kFirst;
        asm("" : "+r"(rows));
        return [rows](int which) BASE64_LAMBDA_INLINE { return B::LoadAligned(Bytes(rows[which - kFirst].bytes)); };
    }
}

// Addressed from kFirst, the first constant its user reads, so that each
// load's offset is short. (Named members, not an array: the optimizer keeps
// an array of vectors in memory.)
template <class B, Constant kFirst = kSpread>
struct LoadedConstants {
    using Vector = typename B::Vector;
#define BASE64_X86_MEMBER(name, pattern) Vector name;
    BASE64_X86_CONSTANTS(BASE64_X86_MEMBER)
#undef BASE64_X86_MEMBER
    __m256i joinLanes;

    static BASE64_INLINE LoadedConstants Load() {
        const auto at = HiddenRows<B, kFirst>();
        const std::int32_t* join = kJoinLanes;
        asm("" : "+r"(join));
        return {
#define BASE64_X86_LOAD(name, pattern) at(k##name),
            BASE64_X86_CONSTANTS(BASE64_X86_LOAD)
#undef BASE64_X86_LOAD
                _mm256_load_si256(reinterpret_cast<const __m256i*>(join))};
    }
    BASE64_INLINE Vector operator[](Constant which) const {
        switch (which) {
#define BASE64_X86_READ(name, pattern) \
    case k##name: return name;
            BASE64_X86_CONSTANTS(BASE64_X86_READ)
#undef BASE64_X86_READ
            case kConstants: break;
        }
        __builtin_unreachable();
    }
    BASE64_INLINE __m256i JoinLanes() const { return joinLanes; }
};

}  // namespace
}  // namespace base64x86

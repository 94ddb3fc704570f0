// The two vector widths of the x86 kernels as block types, the one thing the
// decoding driver (Driver.h) is written against: Block16, 16 bytes with
// SSSE3, and Block32, 32 bytes with AVX2. Each offers the same operations:
// load and store, byte arithmetic, the mask of the digits, packing digit
// values into bytes, compacting the digits of a block. The steps written once
// on top of them (encode a block, classify text, digit values) follow.
//
// Every constant is listed once, as a 16-byte pattern; a 32-byte vector holds
// its pattern in both lanes. Only the lane-crossing constants of Block32 are
// its own.
//
// Include after the standard headers and after the kernel's
// `#pragma GCC target`: everything here is compiled for that kernel's
// instruction set, and has internal linkage so that no copy built for one
// kernel can stand in for another's.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/Tables.h"

#define BASE64_INLINE __attribute__((always_inline)) inline
#define BASE64_LAMBDA_INLINE __attribute__((always_inline))

namespace base64x86 {
namespace {

// The tables, as plain addresses: in 32-bit code a call of a standard
// container's operator[], compiled for the plain target, is not inlined into
// code compiled for another.
constexpr const std::int16_t* kDecodeTable = base64tables::kDecode.data();
constexpr const std::uint8_t* kCompactShuffles = base64tables::kCompactShuffles.data();
constexpr const std::uint8_t* kCompactShufflesHigh = base64tables::kCompactShufflesHigh.data();
constexpr const std::uint8_t* kBitCounts = base64tables::kBitCounts.data();

struct alignas(16) Pattern {
    std::int8_t bytes[16];
};

BASE64_INLINE const std::uint8_t* Bytes(const std::int8_t* bytes) { return reinterpret_cast<const std::uint8_t*>(bytes); }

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

// The encoder's constants, in the order of kEncodePatterns.
enum EncodeConstant : int {
    kSpread,          // each group of three bytes a b c to the 32-bit word b a c b
    kAcMask,          // then two multiplies move its four 6-bit fields into
    kAcMultiplier,    // bytes of their own
    kBdMask,
    kBdMultiplier,
    kFiftyOne,        // 6-bit values to the index of their range:
    kTwentyFive,      // 0..25 -> 0, 26..51 -> 1, 52..61 -> 2..11, 62 -> 12, 63 -> 13
    kDigitOffsets,    // the offset from a value to its character, by range
    kEncodeConstants
};

alignas(64) constexpr Pattern kEncodePatterns[kEncodeConstants] = {
    {{1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10}},
    Fill32(0x0FC0FC00),
    Fill32(0x04000040),
    Fill32(0x003F03F0),
    Fill32(0x01000010),
    Fill8(51),
    Fill8(25),
    {{'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '+' - 62, '/' - 63, 0, 0}},
};

// The decoder's constants, in the order of kDecodePatterns.
enum DecodeConstant : int {
    kNibbleMask,
    kLowClass,        // class bits by low nibble (none from 0x80 up), and by
    kHighClass,       // high nibble: a digit's low class holds its high class
    kValueOffsets,    // the offset from a digit to its value, by its low class
                      // plus its high nibble ("+" and "/" apart by their low)
    kPairMultiplier,  // two multiply-adds join 4 values of 6 bits into 24 bits,
    kQuadMultiplier,
    kPackShuffle,     // which the shuffle packs, 12 bytes at the front of each lane
    kDecodeConstants
};

alignas(64) constexpr Pattern kDecodePatterns[kDecodeConstants] = {
    Fill8(0x0F),
    // High classes, by high nibble: 0x08 for row 2 ("+" "/"), 0x10 for row 3
    // (0-9), 0x20 for rows 4 and 6 (digits from low nibble 1 up), 0x40 for
    // rows 5 and 7 (up to 10), 0x80 for the rows with no digit. A low class
    // has the bits of the rows with a digit at that nibble; its own low
    // nibble is 0, but 8 at 11 ("+" "K" "k") and 9 at 15 ("/" "O" "o"), so
    // that with the high nibble added it picks an offset for each.
    {{0x50, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x60, 0x28, 0x20, 0x20, 0x20, 0x29}},
    {{-128, -128, 0x08, 0x10, 0x20, 0x40, 0x20, 0x40, -128, -128, -128, -128, -128, -128, -128, -128}},
    {{0, 0, 0, 4, -65, -65, -71, -71, 0, 0, 19, 16, -65, -65, -71, -71}},
    Fill32(0x01400140),
    Fill32(0x00011000),
    {{2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1}},
};

// The lists again with each pattern twice, for 32-byte vectors built where
// they are used: the compiler makes better code of a whole 32-byte constant
// than of a broadcast.
struct alignas(32) Pattern32 {
    std::int8_t bytes[32];
};

template <std::size_t kCount>
struct Patterns32 {
    Pattern32 rows[kCount];
};

template <std::size_t kCount>
consteval Patterns32<kCount> Twice(const Pattern (&list)[kCount]) {
    Patterns32<kCount> twice{};
    for (std::size_t row = 0; row < kCount; ++row)
        for (int i = 0; i < 32; ++i) twice.rows[row].bytes[i] = list[row].bytes[i % 16];
    return twice;
}

alignas(64) constexpr Patterns32<kEncodeConstants> kEncodePatterns32 = Twice(kEncodePatterns);
alignas(64) constexpr Patterns32<kDecodeConstants> kDecodePatterns32 = Twice(kDecodePatterns);

// The shuffle that moves the bytes of a 16-byte lane whose bits are set in
// `low` (first 8) and `high` (last 8) to the front of each half.
BASE64_INLINE __m128i CompactShuffle16(unsigned low, unsigned high) {
    const __m128i lowShuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kCompactShuffles[low * 8]));
    return _mm_castps_si128(
        _mm_loadh_pi(_mm_castsi128_ps(lowShuffle), reinterpret_cast<const __m64*>(&kCompactShufflesHigh[high * 8])));
}

// The low and the high 8 bytes, each in one store at any address (a 64-bit
// store of an integer vector is split in two in 32-bit code).
BASE64_INLINE void StoreLow8(std::uint8_t* out, __m128i bytes) {
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(bytes));
}

BASE64_INLINE void StoreHigh8(std::uint8_t* out, __m128i bytes) {
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(bytes));
}

// Stores the first `count` bytes of `bytes`, and nothing past them.
BASE64_INLINE void StorePart16(std::uint8_t* out, __m128i bytes, std::size_t count) {
    alignas(16) std::uint8_t staged[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(staged), bytes);
    std::memcpy(out, staged, count);
}

struct Block16 {
    using Vector = __m128i;
    static constexpr std::size_t kWidth = 16;
    static constexpr std::size_t kBytes = 12;  // what a block of digits decodes to
    static BASE64_INLINE Vector Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static BASE64_INLINE Vector LoadAligned(const std::uint8_t* p) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    }
    static BASE64_INLINE void Store(std::uint8_t* p, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static BASE64_INLINE void StoreAligned(std::uint8_t* p, Vector v) {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
    }
    static BASE64_INLINE Vector Zero() { return _mm_setzero_si128(); }

    static BASE64_INLINE Vector And(Vector a, Vector b) { return _mm_and_si128(a, b); }
    static BASE64_INLINE Vector AndNot(Vector a, Vector b) { return _mm_andnot_si128(a, b); }
    static BASE64_INLINE Vector Or(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static BASE64_INLINE Vector Add8(Vector a, Vector b) { return _mm_add_epi8(a, b); }
    static BASE64_INLINE Vector Sub8(Vector a, Vector b) { return _mm_sub_epi8(a, b); }
    static BASE64_INLINE Vector SubSaturated8(Vector a, Vector b) { return _mm_subs_epu8(a, b); }
    static BASE64_INLINE Vector Greater8(Vector a, Vector b) { return _mm_cmpgt_epi8(a, b); }
    static BASE64_INLINE Vector Shuffle(Vector table, Vector indices) { return _mm_shuffle_epi8(table, indices); }
    static BASE64_INLINE Vector ShiftRight4(Vector v) { return _mm_srli_epi32(v, 4); }
    static BASE64_INLINE Vector MulHi16(Vector a, Vector b) { return _mm_mulhi_epu16(a, b); }
    static BASE64_INLINE Vector MulLo16(Vector a, Vector b) { return _mm_mullo_epi16(a, b); }
    static BASE64_INLINE Vector MaddUbs(Vector a, Vector b) { return _mm_maddubs_epi16(a, b); }
    static BASE64_INLINE Vector Madd16(Vector a, Vector b) { return _mm_madd_epi16(a, b); }

    // A bit for each byte that is zero.
    static BASE64_INLINE std::uint32_t ZeroMask(Vector v) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    }
    // (SSSE3 has no test instruction.)
    static BASE64_INLINE bool IsZero(Vector v) { return ZeroMask(v) == 0xFFFF; }
    static BASE64_INLINE bool Within(Vector a, Vector b) { return IsZero(AndNot(b, a)); }
    // SSSE3 CPUs need not count bits in one instruction.
    static BASE64_INLINE unsigned CountBits(std::uint32_t bits) { return kBitCounts[bits]; }

    // 12 bytes at the front of the lane, as they come from the packing.
    template <class Constants>
    static BASE64_INLINE Vector Join(Vector lanes, const Constants&) { return lanes; }

    // The bytes of PackLanes, 12, in one store that writes 16.
    static BASE64_INLINE void StoreLanes(std::uint8_t* out, Vector lanes) { Store(out, lanes); }

    // Exactly the 12 bytes a block decodes to.
    static BASE64_INLINE void StoreBytes(std::uint8_t* out, Vector packed) {
        StoreLow8(out, packed);
        const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
        std::memcpy(out + 8, &last, 4);
    }
    // The first `count` (at most 12) bytes, nothing past them.
    static BASE64_INLINE void StorePart(std::uint8_t* out, Vector packed, std::size_t count) {
        StorePart16(out, packed, count);
    }

    // Appends the values whose bit is set in `keep` at `end`, in order;
    // returns the end past them. Writes up to 16 bytes past `end`.
    static BASE64_INLINE std::uint8_t* Compact(std::uint8_t* end, Vector values, std::uint32_t keep) {
        const unsigned low = keep & 0xFF;
        const unsigned high = keep >> 8 & 0xFF;
        // Both counts read before the stores, which could alias the table.
        const unsigned lowCount = CountBits(low);
        const unsigned count = lowCount + CountBits(high);
        const __m128i kept = _mm_shuffle_epi8(values, CompactShuffle16(low, high));
        StoreLow8(end, kept);
        StoreHigh8(end + lowCount, kept);
        return end + count;
    }
};

// Block32's own, lane-crossing constant.
alignas(32) constexpr std::int32_t kJoinLanes[8] = {0, 1, 2, 4, 5, 6, 3, 7};

// (Only a kernel compiled for AVX2 may see it: its functions pass and return
// 256-bit vectors.)
#if defined(BASE64_X86_BLOCK32)

struct Block32 {
    using Vector = __m256i;
    static constexpr std::size_t kWidth = 32;
    static constexpr std::size_t kBytes = 24;
    static BASE64_INLINE Vector Load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static BASE64_INLINE Vector LoadAligned(const std::uint8_t* p) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    }
    static BASE64_INLINE void Store(std::uint8_t* p, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static BASE64_INLINE void StoreAligned(std::uint8_t* p, Vector v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static BASE64_INLINE Vector Zero() { return _mm256_setzero_si256(); }

    static BASE64_INLINE Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static BASE64_INLINE Vector AndNot(Vector a, Vector b) { return _mm256_andnot_si256(a, b); }
    static BASE64_INLINE Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static BASE64_INLINE Vector Add8(Vector a, Vector b) { return _mm256_add_epi8(a, b); }
    static BASE64_INLINE Vector Sub8(Vector a, Vector b) { return _mm256_sub_epi8(a, b); }
    static BASE64_INLINE Vector SubSaturated8(Vector a, Vector b) { return _mm256_subs_epu8(a, b); }
    static BASE64_INLINE Vector Greater8(Vector a, Vector b) { return _mm256_cmpgt_epi8(a, b); }
    static BASE64_INLINE Vector Shuffle(Vector table, Vector indices) { return _mm256_shuffle_epi8(table, indices); }
    static BASE64_INLINE Vector ShiftRight4(Vector v) { return _mm256_srli_epi32(v, 4); }
    static BASE64_INLINE Vector MulHi16(Vector a, Vector b) { return _mm256_mulhi_epu16(a, b); }
    static BASE64_INLINE Vector MulLo16(Vector a, Vector b) { return _mm256_mullo_epi16(a, b); }
    static BASE64_INLINE Vector MaddUbs(Vector a, Vector b) { return _mm256_maddubs_epi16(a, b); }
    static BASE64_INLINE Vector Madd16(Vector a, Vector b) { return _mm256_madd_epi16(a, b); }

    static BASE64_INLINE std::uint32_t ZeroMask(Vector v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
    }
    static BASE64_INLINE bool IsZero(Vector v) { return _mm256_testz_si256(v, v); }
    // Whether every bit set in a is set in b.
    static BASE64_INLINE bool Within(Vector a, Vector b) { return _mm256_testc_si256(b, a); }
    static BASE64_INLINE unsigned CountBits(std::uint32_t bits) { return static_cast<unsigned>(__builtin_popcount(bits)); }

    // The 12 bytes at the front of each lane joined into the first 24.
    template <class Constants>
    static BASE64_INLINE Vector Join(Vector lanes, const Constants& c) {
        return _mm256_permutevar8x32_epi32(lanes, c.JoinLanes());
    }

    // The bytes of PackLanes, 24, each lane's 12 stored on their own
    // without the permute that joins them: 28 bytes written.
    static BASE64_INLINE void StoreLanes(std::uint8_t* out, Vector lanes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(lanes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(lanes, 1));
    }

    // 16 bytes from `low` and 16 from `high`, each as a lane.
    static BASE64_INLINE Vector LoadLanes(const std::uint8_t* low, const std::uint8_t* high) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
    }

    // The bytes of PackLanes, each lane's 12 at an address of its own:
    // exactly 12 at `low`, and 16 written at `high`.
    static BASE64_INLINE void StoreLanesApart(std::uint8_t* low, std::uint8_t* high, Vector lanes) {
        Block16::StoreBytes(low, _mm256_castsi256_si128(lanes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(lanes, 1));
    }

    // Exactly the 24 bytes a block decodes to.
    static BASE64_INLINE void StoreBytes(std::uint8_t* out, Vector packed) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        StoreLow8(out + 16, _mm256_extracti128_si256(packed, 1));
    }
    // The first `count` (at most 24) bytes, nothing past them.
    static BASE64_INLINE void StorePart(std::uint8_t* out, Vector packed, std::size_t count) {
        if (count <= 16) return StorePart16(out, _mm256_castsi256_si128(packed), count);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        StorePart16(out + 16, _mm256_extracti128_si256(packed, 1), count - 16);
    }

    // See Block16::Compact. Each 8-byte quarter is compacted to its front;
    // the four pieces are stored one after the other, each overwriting what
    // its neighbour left past its kept bytes. Writes up to 32 bytes past `end`.
    static BASE64_INLINE std::uint8_t* Compact(std::uint8_t* end, Vector values, std::uint32_t keep) {
        const __m128i lowLane = CompactShuffle16(keep & 0xFF, keep >> 8 & 0xFF);
        const __m128i highLane = CompactShuffle16(keep >> 16 & 0xFF, keep >> 24);
        const __m256i kept =
            _mm256_shuffle_epi8(values, _mm256_inserti128_si256(_mm256_castsi128_si256(lowLane), highLane, 1));
        const __m128i keptLow = _mm256_castsi256_si128(kept);
        const __m128i keptHigh = _mm256_extracti128_si256(kept, 1);
        StoreLow8(end, keptLow);
        StoreHigh8(end + CountBits(keep & 0xFF), keptLow);
        StoreLow8(end + CountBits(keep & 0xFFFF), keptHigh);
        StoreHigh8(end + CountBits(keep & 0xFFFFFF), keptHigh);
        return end + CountBits(keep);
    }
};
#endif  // BASE64_X86_BLOCK32

// A pattern as a vector constant of B's width, made of its bytes as
// template arguments: the compiler knows it for a constant from the start,
// which it may keep in a register or read from its own pool at each use.
template <class B, Pattern kPattern>
BASE64_INLINE typename B::Vector Constant() {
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

// Where the constants come from. Built: each made where it is used, from the
// list, which the compiler folds into constants of its own and hoists out of
// loops where registers allow (what the loops want). Loaded: each read once
// into a register through an address the optimizer cannot see into, one
// instruction each, before any store could alias that address (what a short
// call wants, which would otherwise rebuild some in several instructions).
template <class B>
struct BuiltConstants {
    BASE64_INLINE typename B::Vector operator[](EncodeConstant which) const {
        switch (which) {
            case kSpread: return Constant<B, kEncodePatterns[kSpread]>();
            case kAcMask: return Constant<B, kEncodePatterns[kAcMask]>();
            case kAcMultiplier: return Constant<B, kEncodePatterns[kAcMultiplier]>();
            case kBdMask: return Constant<B, kEncodePatterns[kBdMask]>();
            case kBdMultiplier: return Constant<B, kEncodePatterns[kBdMultiplier]>();
            case kFiftyOne: return Constant<B, kEncodePatterns[kFiftyOne]>();
            case kTwentyFive: return Constant<B, kEncodePatterns[kTwentyFive]>();
            case kDigitOffsets:
            case kEncodeConstants: break;
        }
        return Constant<B, kEncodePatterns[kDigitOffsets]>();
    }
    BASE64_INLINE typename B::Vector operator[](DecodeConstant which) const {
        switch (which) {
            case kNibbleMask: return Constant<B, kDecodePatterns[kNibbleMask]>();
            case kLowClass: return Constant<B, kDecodePatterns[kLowClass]>();
            case kHighClass: return Constant<B, kDecodePatterns[kHighClass]>();
            case kValueOffsets: return Constant<B, kDecodePatterns[kValueOffsets]>();
            case kPairMultiplier: return Constant<B, kDecodePatterns[kPairMultiplier]>();
            case kQuadMultiplier: return Constant<B, kDecodePatterns[kQuadMultiplier]>();
            case kPackShuffle:
            case kDecodeConstants: break;
        }
        return Constant<B, kDecodePatterns[kPackShuffle]>();
    }
    BASE64_INLINE auto JoinLanes() const {
        constexpr const std::int32_t* j = kJoinLanes;
        return _mm256_setr_epi32(j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7]);
    }
    // Nothing to load: each is made where it is used.
    static BASE64_INLINE BuiltConstants Load() { return {}; }
};

// A list's rows for B's width, through an address the optimizer cannot see
// into, so that each is one load.
template <class B, std::size_t kCount>
BASE64_INLINE auto HiddenRows(const Pattern (&list)[kCount], const Patterns32<kCount>& twice) {
    if constexpr (B::kWidth == 16) {
        const Pattern* rows = list;
        asm("" : "+r"(rows));
        return [rows](int which) BASE64_LAMBDA_INLINE { return B::LoadAligned(Bytes(rows[which].bytes)); };
    } else {
        const Pattern32* rows = twice.rows;
        asm("" : "+r"(rows));
        return [rows](int which) BASE64_LAMBDA_INLINE { return B::LoadAligned(Bytes(rows[which].bytes)); };
    }
}

// (Named members, not an array: the optimizer keeps an array of vectors in
// memory.)
template <class B>
struct LoadedEncodeConstants {
    using Vector = typename B::Vector;
    Vector spread, acMask, acMultiplier, bdMask, bdMultiplier, fiftyOne, twentyFive, digitOffsets;

    static BASE64_INLINE LoadedEncodeConstants Load() {
        const auto at = HiddenRows<B>(kEncodePatterns, kEncodePatterns32);
        return {at(kSpread),     at(kAcMask),    at(kAcMultiplier), at(kBdMask),
                at(kBdMultiplier), at(kFiftyOne), at(kTwentyFive),   at(kDigitOffsets)};
    }
    BASE64_INLINE Vector operator[](EncodeConstant which) const {
        switch (which) {
            case kSpread: return spread;
            case kAcMask: return acMask;
            case kAcMultiplier: return acMultiplier;
            case kBdMask: return bdMask;
            case kBdMultiplier: return bdMultiplier;
            case kFiftyOne: return fiftyOne;
            case kTwentyFive: return twentyFive;
            case kDigitOffsets:
            case kEncodeConstants: break;
        }
        return digitOffsets;
    }
};

template <class B>
struct LoadedDecodeConstants {
    using Vector = typename B::Vector;
    Vector nibbleMask, lowClass, highClass, valueOffsets, pairMultiplier, quadMultiplier, packShuffle;
    __m256i joinLanes;

    static BASE64_INLINE LoadedDecodeConstants Load() {
        const auto at = HiddenRows<B>(kDecodePatterns, kDecodePatterns32);
        const std::int32_t* join = kJoinLanes;
        asm("" : "+r"(join));
        return {at(kNibbleMask),     at(kLowClass),       at(kHighClass), at(kValueOffsets),
                at(kPairMultiplier), at(kQuadMultiplier), at(kPackShuffle),
                _mm256_load_si256(reinterpret_cast<const __m256i*>(join))};
    }
    BASE64_INLINE Vector operator[](DecodeConstant which) const {
        switch (which) {
            case kNibbleMask: return nibbleMask;
            case kLowClass: return lowClass;
            case kHighClass: return highClass;
            case kValueOffsets: return valueOffsets;
            case kPairMultiplier: return pairMultiplier;
            case kQuadMultiplier: return quadMultiplier;
            case kPackShuffle:
            case kDecodeConstants: break;
        }
        return packShuffle;
    }
    BASE64_INLINE __m256i JoinLanes() const { return joinLanes; }
};

// The choices that differ between the builds, all here. x86-64 has 16
// vector registers, i386 has 8.
// - The AVX2 encoder and a short decode keep every constant in a register on
//   x86-64, loaded once (built, a 64-byte encode took a quarter longer); on
//   i386 there are too few for the eight or nine and the work, so each is
//   built where it is used, and a loaded set would only be spilled (the
//   encoder 12-15 % slower so from 1 KiB up).
// - The gathering loop drains its full stage inline on x86-64: a call would
//   clobber the constants the loop keeps in registers (noisy decode 5-10 %
//   slower so). On i386 the loop has too few registers to keep many anyway,
//   and an inline drain crowds it with its own: out of line, AVX2 noisy
//   decode measured 15 % faster.
// - The encoders take four steps at a time on x86-64, their loads ahead of
//   the work (a quarter faster from 1 KiB up). On i386 four steps loaded
//   ahead spill the constants (a 64-byte AVX2 call took a fifth longer,
//   SSSE3 a tenth). There SSSE3 takes two, loaded ahead, and AVX2 four,
//   each loading its bytes as it goes, so that five of its nine constants
//   stay in registers, not four (encode 2-7 % faster so from 1 KiB up; the
//   SSSE3 loop so read 8-9 % slower).
// - The AVX2 encoder's path for 28 bytes and more is out of line on i386,
//   where its frame is realigned for spills: a 16-byte encode went from 4.4
//   to 3.2 ns so. On x86-64 there is no such frame, and the call only costs.
//   On i386, 28 to 39 bytes take two 16-byte steps, out of line too
//   (kEncodeTwoStepsApart): 32 bytes went from 5.9 to 5.2 ns, under the
//   SSSE3 kernel's 5.5. On x86-64 the 32-byte step is the faster there.
// - The AVX2 clean loop tests two blocks at a time on x86-64 (kCleanPairs).
//   On i386 a pair left registers for two of its eight constants, and it
//   read seven a block from memory; a block a step holds four (clean decode
//   5-7 % faster so).
// The 16-wide clean loop stores four blocks, then tests them once (see
// DecodeClean), in both builds.
template <class B>
inline constexpr bool kCleanQuads = B::kWidth == 16;

#if defined(__x86_64__)
template <class B>
inline constexpr bool kCleanPairs = B::kWidth == 32;
template <class B>
using EncodeLoopConstants = LoadedEncodeConstants<B>;
template <class B>
using ShortDecodeConstants = LoadedDecodeConstants<B>;
#define BASE64_DRAIN_INLINE BASE64_INLINE
#define BASE64_ENCODE_LONG_INLINE BASE64_INLINE
inline constexpr bool kEncodeTwoStepsApart = false;
template <class B>
inline constexpr std::size_t kEncodeSteps = 4;
template <class B>
inline constexpr bool kEncodeLoadsAhead = true;
#else
template <class B>
inline constexpr bool kCleanPairs = false;
template <class B>
using EncodeLoopConstants = BuiltConstants<B>;
template <class B>
using ShortDecodeConstants = BuiltConstants<B>;
#define BASE64_DRAIN_INLINE __attribute__((noinline))
#define BASE64_ENCODE_LONG_INLINE __attribute__((noinline))
inline constexpr bool kEncodeTwoStepsApart = true;
template <class B>
inline constexpr std::size_t kEncodeSteps = B::kWidth == 32 ? 4 : 2;
template <class B>
inline constexpr bool kEncodeLoadsAhead = B::kWidth == 16;
#endif

// ---- Steps written once for both widths. ----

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
// values gets its own offset, picked by a small index.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector Translate(typename B::Vector values, const C& c = {}) {
    const auto range = B::Sub8(B::SubSaturated8(values, c[kFiftyOne]), B::Greater8(values, c[kTwentyFive]));
    return B::Add8(B::Shuffle(c[kDigitOffsets], range), values);
}

// The 12 bytes of each lane that `spread` picks (as kSpread does the first
// 12) as 16 characters.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector EncodeBlock(typename B::Vector in, typename B::Vector spread, const C& c = {}) {
    in = B::Shuffle(in, spread);
    const auto ac = B::MulHi16(B::And(in, c[kAcMask]), c[kAcMultiplier]);
    const auto bd = B::MulLo16(B::And(in, c[kBdMask]), c[kBdMultiplier]);
    return Translate<B>(B::Or(ac, bd), c);
}

template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector HighNibbles(typename B::Vector text, const C& c = {}) {
    return B::And(B::ShiftRight4(text), c[kNibbleMask]);
}

// A block of text, loaded and classified: exactly in the bytes that are
// digits, the class of the low nibble holds every bit of the high nibble's.
template <class B>
struct Classified {
    typename B::Vector text;
    // The low class plus the high nibble, which picks each digit's offset.
    typename B::Vector index;
    typename B::Vector lowClass, highClass;

    // Zero exactly in the bytes that are digits.
    BASE64_INLINE typename B::Vector NotDigits() const { return B::AndNot(lowClass, highClass); }
    // Whether every byte is a digit; with AVX's test, one instruction.
    BASE64_INLINE bool Clean() const { return B::Within(highClass, lowClass); }
};

// The low nibble picks its class straight from the text: a byte of 0x80 or
// more, whose shuffle gives zero, is left with no class, and its high class
// is not within it.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE Classified<B> Classify(typename B::Vector text, const C& c = {}) {
    Classified<B> block;
    block.text = text;
    const auto highNibbles = HighNibbles<B>(text, c);
    block.lowClass = B::Shuffle(c[kLowClass], text);
    block.highClass = B::Shuffle(c[kHighClass], highNibbles);
    block.index = B::Add8(block.lowClass, highNibbles);
    return block;
}

template <class B, class C = BuiltConstants<B>>
BASE64_INLINE Classified<B> Classify(const std::uint8_t* p, const C& c = {}) {
    return Classify<B>(B::Load(p), c);
}

// Each digit's value; garbage where there is no digit.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector Values(const Classified<B>& block, const C& c = {}) {
    return B::Add8(block.text, B::Shuffle(c[kValueOffsets], block.index));
}

// Digit values to bytes, 12 at the front of each lane.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector PackLanes(typename B::Vector values, const C& c = {}) {
    const auto pairs = B::MaddUbs(values, c[kPairMultiplier]);
    const auto quads = B::Madd16(pairs, c[kQuadMultiplier]);
    return B::Shuffle(quads, c[kPackShuffle]);
}

// Digit values to bytes, the block's kBytes at the front.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector Pack(typename B::Vector values, const C& c = {}) {
    return B::Join(PackLanes<B>(values, c), c);
}

template <class B, class C = BuiltConstants<B>>
BASE64_INLINE typename B::Vector Decode(const Classified<B>& block, const C& c = {}) {
    return Pack<B>(Values<B>(block, c), c);
}

}  // namespace
}  // namespace base64x86

// The AArch64 blocks that classify by nibbles: Block16 and Block64 but for
// their lookups, which take each character's classes and its value's
// offset from three 16-entry tables (base64tables::kNibbleClasses) in one
// register each, rather than its value from the 128-entry table in eight.
// Three one-register lookups cost a core that splits a four-register one
// into micro-ops (the Neoverse cores, 5 to 8 of them) less than two such;
// a core that runs a four-register lookup as one operation (in-order
// cores, Apple's) does more work this way. The operations of the block
// contract (simd/Block.h) that differ from the blocks'.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "base64/Tables.h"
#include "base64/arm/Block16.h"
#include "base64/arm/Block64.h"
#include "base64/arm/Neon.h"
#include "base64/simd/Inline.h"

namespace base64arm {
namespace {

// The tables: the low classes inverted (the rows with no digit at each low
// nibble), the high classes, and each row's offset (Tables.h).
struct alignas(16) NibbleRows {
    std::uint8_t notLow[16], high[16], offsets[16];
};

consteval NibbleRows MakeNibbleRows() {
    const base64tables::NibbleClasses& classes = base64tables::kNibbleClasses;
    NibbleRows rows{};
    for (std::size_t i = 0; i < 16; ++i) {
        rows.notLow[i] = static_cast<std::uint8_t>(~classes.low[i]);
        rows.high[i] = classes.high[i];
        rows.offsets[i] = classes.rowOffsets[i];
    }
    return rows;
}

alignas(16) constexpr NibbleRows kNibbleRows = MakeNibbleRows();

BASE64_INLINE uint8x16_t LoadRow(const std::uint8_t* bytes) { return vld1q_u8(bytes); }

// The tables in registers, for a loop to load once: made by default where
// no loop hands them down (see ValueTables).
struct NibbleTables {
    uint8x16_t notLow = LoadRow(kNibbleRows.notLow);
    uint8x16_t high = LoadRow(kNibbleRows.high);
    uint8x16_t offsets = LoadRow(kNibbleRows.offsets);
    static BASE64_INLINE NibbleTables Load() {
        NibbleTables tables;
        asm("" : "+w"(tables.notLow), "+w"(tables.high), "+w"(tables.offsets));
        return tables;
    }
};

// A register of text: each byte's flag, all ones where it is not a digit
// (where its high class is among the rows with no digit at its low nibble;
// from 0x80 up the high class is 0x80, which no low class holds), and its
// value, exact for digits: the text plus its row's offset, at most 63
// (Tables.h). The flag tests the two classes in one instruction; the
// value's clamp takes "/" from its row's offset, so that a lookup by the
// high nibble alone gives each offset.
BASE64_INLINE uint8x16_t NotDigitsByNibbles(uint8x16_t text, uint8x16_t high, const NibbleTables& tables) {
    const uint8x16_t notLow = vqtbl1q_u8(tables.notLow, vandq_u8(text, vdupq_n_u8(15)));
    return vtstq_u8(vqtbl1q_u8(tables.high, high), notLow);
}
BASE64_INLINE uint8x16_t ValuesByNibbles(uint8x16_t text, uint8x16_t high, const NibbleTables& tables) {
    return vminq_u8(vaddq_u8(text, vqtbl1q_u8(tables.offsets, high)), vdupq_n_u8(63));
}

// The classification above, checked over every byte.
consteval bool NibbleRowsDecode() {
    for (std::size_t c = 0; c < 256; ++c) {
        const std::size_t row = c >> 4;
        const bool notDigit = (kNibbleRows.high[row] & kNibbleRows.notLow[c & 15]) != 0;
        if (notDigit != (base64tables::kDecode[c] < 0)) return false;
        const int sum = static_cast<std::uint8_t>(c + kNibbleRows.offsets[row]);
        if (!notDigit && (sum < 63 ? sum : 63) != base64tables::kDecode[c]) return false;
    }
    return true;
}
static_assert(NibbleRowsDecode(), "the nibble rows decode the alphabet");

// A block classified by nibbles, for a block B of vectors V: its values and
// its flags (see NotDigitsByNibbles).
template <class B>
struct NibbleClassified {
    typename B::Vector values, notDigits;
    BASE64_INLINE typename B::Vector NotDigits() const { return notDigits; }
    BASE64_INLINE bool Clean() const { return B::AllDigits(notDigits); }
};

struct Nibble16 : Block16 {
    using Classified = NibbleClassified<Block16>;
    using Constants = NibbleTables;

    template <class C>
    static BASE64_INLINE Classified Classify(Vector text, const C& tables) {
        const uint8x16_t high = vshrq_n_u8(text, 4);
        return {ValuesByNibbles(text, high, tables), NotDigitsByNibbles(text, high, tables)};
    }
    template <class C>
    static BASE64_INLINE Vector Values(const Classified& block, const C&) {
        return block.values;
    }
};

struct Nibble64 : Block64 {
    using Classified = NibbleClassified<Block64>;
    using Constants = NibbleTables;
    // Two blocks a clean step, their flags joined and tested once: four
    // stored as they go cost MIME's first line a share of its work.
    using CleanStep = base64simd::TestJoined<2>;

    template <class C>
    static BASE64_INLINE Classified Classify(const Vector& text, const C& tables) {
        Classified block;
        for (std::size_t i = 0; i < 4; ++i) {
            const uint8x16_t high = vshrq_n_u8(text.v[i], 4);
            block.values.v[i] = ValuesByNibbles(text.v[i], high, tables);
            block.notDigits.v[i] = NotDigitsByNibbles(text.v[i], high, tables);
        }
        return block;
    }
    template <class C>
    static BASE64_INLINE Vector Values(const Classified& block, const C&) {
        return block.values;
    }

    // Block64's, but for the second and third non-digits (see below).
    static BASE64_INLINE std::uint8_t* Compact(std::uint8_t* end, const Vector& values, Mask keep);
};

// `bytes` (text order) with the byte at `s` left out: each byte from s on
// takes the next one's place (the last is garbage), by a shift of the
// whole block and a select of the bytes from s on (from kBytesFrom64).
BASE64_INLINE uint8x16x4_t LeaveOutAt(const uint8x16x4_t& bytes, unsigned s) {
    const uint8x16x4_t from = vld1q_u8_x4(base64tables::kBytesFrom64.bytes + 64 - s);
    const uint8x16_t a = bytes.val[0], b = bytes.val[1], c = bytes.val[2], d = bytes.val[3];
    return {{vbslq_u8(from.val[0], vextq_u8(a, b, 1), a), vbslq_u8(from.val[1], vextq_u8(b, c, 1), b),
             vbslq_u8(from.val[2], vextq_u8(c, d, 1), c), vbslq_u8(from.val[3], vextq_u8(d, d, 1), d)}};
}

// As Block64's, but that the second and third non-digits of a block (in
// noisy text about half the blocks have two or more, one in nine three or
// more) are left out by a shift and a select of the block in text order,
// which cost these cores less than another shuffle of four registers; the
// first by the shuffle of the block as loaded, which also interleaves it.
BASE64_INLINE std::uint8_t* Nibble64::Compact(std::uint8_t* end, const Vector& values, Mask keep) {
    const uint8x16x4_t lanes = ToX4(values);
    const std::uint64_t strays = ~keep;
    if (strays == 0) {
        vst4q_u8(end, lanes);
        return end + 64;
    }
    const std::uint64_t after = strays & (strays - 1);
    const std::uint64_t more = after & (after - 1);
    const uint8x16x4_t once = Pick(lanes, kLeaveOutFromLanes.rows[LowestSet(strays)]);
    if (after == 0) {
        vst1q_u8_x4(end, once);
        return end + 63;
    }
    const uint8x16x4_t twice = LeaveOutAt(once, LowestSet(after) - 1);
    if (more == 0) {
        vst1q_u8_x4(end, twice);
        return end + 62;
    }
    if ((more & (more - 1)) == 0) {
        vst1q_u8_x4(end, LeaveOutAt(twice, LowestSet(more) - 2));
        return end + 61;
    }
    return Block64::Compact(end, values, keep);
}

}  // namespace
}  // namespace base64arm

// What the AArch64 blocks share: their constant rows, each made from the
// alphabet at compile time, and holding a vector in a register. Advanced
// SIMD is on every AArch64 CPU, so the code is compiled for it as it
// stands.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "base64/Base64.h"
#include "base64/Tables.h"
#include "base64/simd/Defaults.h"
#include "base64/simd/Inline.h"

namespace base64arm {
namespace {

// AArch64 has 32 vector registers: the shapes of its blocks keyed on them.
inline constexpr int kVectorRegisters = 32;
using BlockDefaults = base64simd::BlockDefaults<kVectorRegisters>;

struct alignas(64) Row {
    std::uint8_t bytes[64];
};

// The 16-byte block's rows of 16 bytes: Pack, the 3 bytes of each 32-bit
// word's 24 bits, last byte first; Spread, each group of three bytes a b c
// to the word b a c b; Bits, a bit for each byte of 8; the encoder's masks
// and 16-bit shifts, which move each 6-bit field of a word b a c b into a
// byte of its own (a's top six and c's bottom six right, the two across a
// byte boundary left).
consteval Row NarrowRow() {
    Row row{};
    for (std::size_t i = 0; i < 16; ++i) {
        row.bytes[i] = static_cast<std::uint8_t>(i < 12 ? i / 3 * 4 + base64tables::kPackOrder[i % 3] : 0xFF);
        row.bytes[16 + i] = static_cast<std::uint8_t>(i / 4 * 3 + base64tables::kSpreadOrder[i % 4]);
        row.bytes[32 + i] = static_cast<std::uint8_t>(1u << (i % 8));
    }
    return row;
}

struct alignas(16) Words16 {
    std::uint32_t words[4];
};

struct alignas(16) Shifts16 {
    std::int16_t shifts[8];
};

struct Spreads {
    Words16 highMask, lowMask;
    Shifts16 highShifts, lowShifts;
};

consteval Spreads MakeSpreads() {
    using namespace base64tables;
    Spreads spreads{};
    for (std::size_t i = 0; i < 4; ++i) {
        spreads.highMask.words[i] = kFieldsAc;
        spreads.lowMask.words[i] = kFieldsBd;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        spreads.highShifts.shifts[i] = static_cast<std::int16_t>(-static_cast<int>(kShiftsAc[i % 2]));
        spreads.lowShifts.shifts[i] = static_cast<std::int16_t>(kShiftsBd[i % 2]);
    }
    return spreads;
}

inline constexpr Spreads kSpreads = MakeSpreads();

struct Rows {
    Row narrow;
};

alignas(64) constexpr Rows kRows = {NarrowRow()};

// 64 bytes as one table for the four-register lookups: the values of the
// characters below 64 or of those from 64 to 127 (Tables.h), or the
// alphabet.
BASE64_INLINE uint8x16x4_t LoadTable(const std::uint8_t* bytes) { return vld1q_u8_x4(bytes); }
constexpr const std::uint8_t* kValuesLow = base64tables::kValues128.bytes;
constexpr const std::uint8_t* kValuesHigh = base64tables::kValues128.bytes + 64;
BASE64_INLINE const std::uint8_t* Alphabet() { return reinterpret_cast<const std::uint8_t*>(kBase64Alphabet); }

// The value tables of the lookups, for a loop to load once and keep in
// registers: made by default where no loop hands them down. Load hides
// where they came from, so that the optimizer keeps them rather than load
// them again at each use.
struct ValueTables {
    uint8x16x4_t low = LoadTable(kValuesLow);
    uint8x16x4_t high = LoadTable(kValuesHigh);
    static BASE64_INLINE ValueTables Load() {
        ValueTables tables;
        asm("" : "+w"(tables.low.val[0]), "+w"(tables.low.val[1]), "+w"(tables.low.val[2]), "+w"(tables.low.val[3]));
        asm("" : "+w"(tables.high.val[0]), "+w"(tables.high.val[1]), "+w"(tables.high.val[2]), "+w"(tables.high.val[3]));
        return tables;
    }
};

// Each character's value, exact for digits, with its top bit set for
// every other character. The text with bit 6 flipped (the index into the
// high 64 for characters from 64 to 127; 64 to 127 for those below 64; the
// text's own top bit from 128 up) is looked up in the high 64 over itself,
// then the text in the low 64 over that (0x80 where there is no digit).
// Each lookup writes over a register of its own, so the optimizer copies
// no register of a loaded block.
BASE64_INLINE uint8x16_t LookUp(uint8x16_t text, const uint8x16x4_t& low, const uint8x16x4_t& high) {
    const uint8x16_t flipped = veorq_u8(text, vdupq_n_u8(64));
    return vqtbx4q_u8(vqtbx4q_u8(flipped, high, flipped), low, text);
}

}  // namespace
}  // namespace base64arm

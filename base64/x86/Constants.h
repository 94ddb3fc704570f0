// The vector constants of the x86 kernels: one list naming each once with
// its 64-byte row (a 16-byte pattern stands in every lane), the tables made
// from it at 16, 32 and 64 bytes, and the two ways a kernel gets them as
// vectors. Knows no block type but as a template argument; compiled for the
// instruction set of the kernel that includes it.
//
// The 16- and 32-byte blocks classify a character and find its value by
// its high and low nibble, as base64tables::kNibbleClasses (Tables.h) has
// them: pshufb takes the low class straight from the text (from 0x80 up it
// gives 0, which holds no high class), and the offset by the index, the
// low class plus the high nibble (pshufb reads its low nibble).
//
// The encoder runs it the other way: a 6-bit value's range (0-25, 26-51,
// 52-61, 62, 63) picks the offset to its character, from an index that a
// saturating subtract and a compare make without a table of 64. Both are
// checked against the alphabet over every byte, at compile time, below.
//
// The 64-byte block looks each character's value up in a 128-entry table
// instead (DecodeLow, DecodeHigh), and encodes by byte permutes.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "base64/Base64.h"
#include "base64/Tables.h"
#include "base64/simd/Inline.h"

namespace base64x86 {
namespace {

struct alignas(64) Row {
    std::int8_t bytes[64];
};

consteval Row Fill8(int value) {
    Row row{};
    for (std::int8_t& byte : row.bytes) byte = static_cast<std::int8_t>(value);
    return row;
}

consteval Row Fill32(std::uint32_t value) {
    Row row{};
    for (int i = 0; i < 64; ++i) row.bytes[i] = static_cast<std::int8_t>(value >> (8 * (i % 4)) & 0xFF);
    return row;
}

consteval Row Fill64(std::uint64_t value) {
    Row row{};
    for (int i = 0; i < 64; ++i) row.bytes[i] = static_cast<std::int8_t>(value >> (8 * (i % 8)) & 0xFF);
    return row;
}

// A 16-byte pattern, in every lane.
template <class... Bytes>
consteval Row Lanes(Bytes... bytes) {
    static_assert(sizeof...(Bytes) == 16, "a pattern has 16 bytes");
    const std::int8_t pattern[16] = {static_cast<std::int8_t>(bytes)...};
    Row row{};
    for (int i = 0; i < 64; ++i) row.bytes[i] = pattern[i % 16];
    return row;
}

// A 16-byte table, in every lane.
consteval Row Lanes(const std::uint8_t (&pattern)[16]) {
    Row row{};
    for (int i = 0; i < 64; ++i) row.bytes[i] = static_cast<std::int8_t>(pattern[i % 16]);
    return row;
}

// The 32-bit words of the first 32 bytes.
consteval Row Words(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3, std::uint32_t w4,
                    std::uint32_t w5, std::uint32_t w6, std::uint32_t w7) {
    const std::uint32_t words[8] = {w0, w1, w2, w3, w4, w5, w6, w7};
    Row row{};
    for (int i = 0; i < 32; ++i) row.bytes[i] = static_cast<std::int8_t>(words[i / 4] >> (8 * (i % 4)) & 0xFF);
    return row;
}

// Each group of three bytes a b c of a lane's 12 to the 32-bit word b a c
// b, read `offset` bytes further on in the first lane.
consteval Row SpreadLanes(int offset) {
    Row row{};
    for (int i = 0; i < 64; ++i)
        row.bytes[i] = static_cast<std::int8_t>(3 * (i % 16 / 4) + base64tables::kSpreadOrder[i % 4] + (i < 16 ? offset : 0));
    return row;
}

// Each character below 128 to its digit value, or to 0x80 where it is not a
// digit: the low 64 and the high 64 for one two-table permute.
consteval Row DecodeRow(std::size_t half) {
    Row row{};
    for (std::size_t i = 0; i < 64; ++i) row.bytes[i] = static_cast<std::int8_t>(base64tables::kValues128.bytes[half * 64 + i]);
    return row;
}

// After the two multiply-adds each group's 24 bits stand in a 32-bit word,
// last byte first: the 3 bytes of each of the 16 words in order, or of each
// lane's 4 words at the lane's front.
consteval Row PackRow(bool inLanes) {
    Row row{};
    for (std::size_t i = 0; i < 64; ++i) {
        const std::size_t at = inLanes ? i % 16 : i;
        const auto byte = static_cast<std::int8_t>(at / 3 * 4 + base64tables::kPackOrder[at % 3]);
        row.bytes[i] = at < (inLanes ? 12u : 48u) ? byte : inLanes ? -1 : 0;
    }
    return row;
}

// Encoding at 64 bytes: each group of three bytes a b c of the 48 to the
// 32-bit word b a c b, from which one multishift takes the four 6-bit fields.
consteval Row SpreadRow() {
    Row row{};
    for (std::size_t g = 0; g < 16; ++g) {
        for (std::size_t i = 0; i < 4; ++i)
            row.bytes[4 * g + i] = static_cast<std::int8_t>(3 * g + base64tables::kSpreadOrder[i]);
    }
    return row;
}

// The multiplier in each 16-bit half that moves a field by `shifts` there:
// the high half of a product by 2^(16 - s) is a shift right by s, the low
// half of one by 2^s a shift left.
consteval std::uint32_t Multipliers(const unsigned (&shifts)[2], bool right) {
    const auto of = [right](unsigned shift) { return right ? 1u << (16 - shift) : 1u << shift; };
    return of(shifts[0]) | of(shifts[1]) << 16;
}

// The start of each field of the words b a c b, for the multishift: byte i
// of each 64-bit lane takes the 8 bits from field i % 4 of word i / 4 on.
consteval std::uint64_t FieldStarts() {
    std::uint64_t starts = 0;
    for (unsigned i = 0; i < 8; ++i) starts |= std::uint64_t{base64tables::kFieldBits[i % 4] + 32 * (i / 4)} << (8 * i);
    return starts;
}

consteval Row AlphabetRow() {
    Row row{};
    for (std::size_t i = 0; i < 64; ++i) row.bytes[i] = static_cast<std::int8_t>(kBase64Alphabet[i]);
    return row;
}

consteval Row IotaRow() {
    Row row{};
    for (std::size_t i = 0; i < 64; ++i) row.bytes[i] = static_cast<std::int8_t>(i);
    return row;
}

// Every constant once: its name (kName in the enum below) and its row. The
// enum and the tables are all made from this one list, so that their orders
// cannot part.
#define BASE64_X86_CONSTANTS(X)                                                                                 \
    /* Encoding: each group of three bytes a b c to the 32-bit word b a c b, */                               \
    X(Spread, SpreadLanes(0))                                                                                   \
    /* then two multiplies move its four 6-bit fields into bytes of their own; */                             \
    X(AcMask, Fill32(base64tables::kFieldsAc))                                                                  \
    X(AcMultiplier, Fill32(Multipliers(base64tables::kShiftsAc, true)))                                         \
    X(BdMask, Fill32(base64tables::kFieldsBd))                                                                  \
    X(BdMultiplier, Fill32(Multipliers(base64tables::kShiftsBd, false)))                                        \
    /* each value's range as an index: 0-25 0, 26-51 1, 52-61 2-11, 62 12, 63 13; */                          \
    X(FiftyOne, Fill8(51))                                                                                      \
    X(TwentyFive, Fill8(25))                                                                                    \
    /* the offset from a value to its character, by that index. */                                            \
    X(DigitOffsets, Lanes('A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,  \
                          '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0))                              \
    /* Decoding (the tables above): the nibbles and their classes, */                                         \
    X(NibbleMask, Fill8(0x0F))                                                                                  \
    X(LowClass, Lanes(base64tables::kNibbleClasses.low))                                                      \
    X(HighClass, Lanes(base64tables::kNibbleClasses.high))                                                    \
    /* the offset from a digit to its value, by its index; */                                                 \
    X(ValueOffsets, Lanes(base64tables::kNibbleClasses.offsets))                                              \
    /* two multiply-adds join 4 values of 6 bits into 24 bits, */                                             \
    X(PairMultiplier, Fill32(0x01400140))                                                                       \
    X(QuadMultiplier, Fill32(0x00011000))                                                                       \
    /* which the shuffle packs, 12 bytes at the front of each lane; */                                        \
    X(PackShuffle, PackRow(true))                                                                               \
    /* a 32-byte block's permute joins the lanes' 12 into the first 24. */                                    \
    X(JoinLanes, Words(0, 1, 2, 4, 5, 6, 3, 7))                                                                 \
    /* The 32-byte step reads from 4 bytes before its group: its first lane's 12 at 4. */                    \
    X(StepSpread, SpreadLanes(4))                                                                               \
    /* Its ending: the 24 bytes that end 32 read, moved to 12 at the front of each lane. */                  \
    X(EndingWords, Words(2, 3, 4, 4, 5, 6, 7, 7))                                                               \
    /* The 64-byte block: the value of each character below 128, */                                          \
    X(DecodeLow, DecodeRow(0))                                                                                  \
    X(DecodeHigh, DecodeRow(1))                                                                                 \
    /* the joined words' bytes in order, and 12 at the front of each lane; */                                 \
    X(Pack64, PackRow(false))                                                                                   \
    /* encoding: b a c b (above) by one permute, the four fields of each */                                   \
    X(Spread64, SpreadRow())                                                                                    \
    /* word b a c b by multishift: a's top six bits, a's last two with b's top four, ... */                   \
    X(FieldShifts, Fill64(FieldStarts()))                                                                       \
    /* and a permute of the alphabet; byte i holds i, to move bytes by a permute. */                          \
    X(Alphabet, AlphabetRow())                                                                                  \
    X(Iota, IotaRow())                                                                                          \
    /* the pad character, and each byte's top bit, which flags a non-digit in a lookup. */                   \
    X(Pad, Fill8('='))                                                                                          \
    X(TopBits, Fill8(0x80))

enum Constant : int {
#define BASE64_X86_NAME(name, row) k##name,
    BASE64_X86_CONSTANTS(BASE64_X86_NAME)
#undef BASE64_X86_NAME
    kConstants
};

alignas(64) constexpr Row kRows[kConstants] = {
#define BASE64_X86_ROW(name, row) row,
    BASE64_X86_CONSTANTS(BASE64_X86_ROW)
#undef BASE64_X86_ROW
};

// The list again at 16 and at 32 bytes a row, each row's first bytes, for
// vectors of that width loaded whole.
template <std::size_t kWidth>
struct alignas(kWidth) Pattern {
    std::int8_t bytes[kWidth];
};

template <std::size_t kWidth>
struct Patterns {
    Pattern<kWidth> rows[kConstants];
};

template <std::size_t kWidth>
consteval Patterns<kWidth> FirstBytes() {
    Patterns<kWidth> patterns{};
    for (std::size_t row = 0; row < kConstants; ++row)
        for (std::size_t i = 0; i < kWidth; ++i) patterns.rows[row].bytes[i] = kRows[row].bytes[i];
    return patterns;
}

template <std::size_t kWidth>
alignas(64) constexpr Patterns<kWidth> kPatterns = FirstBytes<kWidth>();

// The classification and the encoder's ranges above, run over every byte
// and every value against the alphabet (pshufb reads an index's low nibble,
// and gives 0 where its top bit is set).
consteval std::uint8_t Shuffle(Constant table, int index) {
    return index & 0x80 ? 0 : static_cast<std::uint8_t>(kRows[table].bytes[index & 15]);
}

consteval bool NibbleClassesMatchTheAlphabet() {
    for (int c = 0; c < 256; ++c) {
        const std::uint8_t lowClass = Shuffle(kLowClass, c);
        const std::uint8_t highClass = Shuffle(kHighClass, c >> 4);
        const bool digit = (highClass & ~lowClass) == 0;
        const int expected = base64tables::kDecode[static_cast<std::size_t>(c)];
        if (digit != (expected >= 0)) return false;
        const int value = (c + Shuffle(kValueOffsets, (lowClass + (c >> 4)) & 0xFF)) & 0xFF;
        if (digit && value != expected) return false;
    }
    return true;
}
static_assert(NibbleClassesMatchTheAlphabet(), "the nibble classes and offsets decode the alphabet");

consteval bool RangesMatchTheAlphabet() {
    for (int v = 0; v < 64; ++v) {
        const int range = (v > 51 ? v - 51 : 0) + (v > 25 ? 1 : 0);
        const int c = (v + kRows[kDigitOffsets].bytes[range]) & 0xFF;
        if (c != static_cast<std::uint8_t>(kBase64Alphabet[v])) return false;
    }
    return true;
}
static_assert(RangesMatchTheAlphabet(), "the encoder's ranges and offsets give the alphabet");

BASE64_INLINE const std::uint8_t* Bytes(const std::int8_t* bytes) { return reinterpret_cast<const std::uint8_t*>(bytes); }

// A row as a vector of B's width (16 or 32), made of its bytes as template
// arguments: the compiler knows it for a constant from the start, which it
// may keep in a register or read from its own pool at each use. (A whole
// 32-byte constant makes better code than a broadcast of 16.)
template <class B, Row kRow>
BASE64_INLINE typename B::Vector FromRow() {
    constexpr const std::int8_t* b = kRow.bytes;
    if constexpr (B::kWidth == 16) {
        return _mm_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                             b[14], b[15]);
    } else {
        return _mm256_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                                b[13], b[14], b[15], b[16], b[17], b[18], b[19], b[20], b[21], b[22], b[23], b[24],
                                b[25], b[26], b[27], b[28], b[29], b[30], b[31]);
    }
}

// Where the constants come from; the blocks take either as `constants`.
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
#define BASE64_X86_BUILD(name, row) \
    case k##name: return FromRow<B, kRows[k##name]>();
            BASE64_X86_CONSTANTS(BASE64_X86_BUILD)
#undef BASE64_X86_BUILD
            case kConstants: break;
        }
        __builtin_unreachable();
    }
    // Nothing to load: each is made where it is used.
    static BASE64_INLINE BuiltConstants Load() { return {}; }
};

// The rows for B's width from kFirst's on, through an address the optimizer
// cannot see into, so that each is one load.
template <class B, Constant kFirst>
BASE64_INLINE auto HiddenRows() {
    const Pattern<B::kWidth>* rows = kPatterns<B::kWidth>.rows + kFirst;
    asm("" : "+r"(rows));
    return [rows](int which) BASE64_LAMBDA_INLINE { return B::LoadAligned(Bytes(rows[which - kFirst].bytes)); };
}

// Addressed from kFirst, the first constant its user reads, so that each
// load's offset is short. (Named members, not an array: the optimizer keeps
// an array of vectors in memory.)
template <class B, Constant kFirst = kSpread>
struct LoadedConstants {
    using Vector = typename B::Vector;
#define BASE64_X86_MEMBER(name, row) Vector name;
    BASE64_X86_CONSTANTS(BASE64_X86_MEMBER)
#undef BASE64_X86_MEMBER

    static BASE64_INLINE LoadedConstants Load() {
        const auto at = HiddenRows<B, kFirst>();
        return {
#define BASE64_X86_LOAD(name, row) at(k##name),
            BASE64_X86_CONSTANTS(BASE64_X86_LOAD)
#undef BASE64_X86_LOAD
        };
    }
    BASE64_INLINE Vector operator[](Constant which) const {
        switch (which) {
#define BASE64_X86_READ(name, row) \
    case k##name: return name;
            BASE64_X86_CONSTANTS(BASE64_X86_READ)
#undef BASE64_X86_READ
            case kConstants: break;
        }
        __builtin_unreachable();
    }
};

}  // namespace
}  // namespace base64x86

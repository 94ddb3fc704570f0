// Lookup tables of the codec, all built at compile time from the alphabet's
// ranges: read-only, shared by every call and thread, no code at load.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "base64/Base64.h"

namespace base64tables {

// Whether the CPU stores the low byte of a word first.
inline constexpr bool kLittle = std::endian::native == std::endian::little;

consteval std::array<std::int16_t, 256> MakeDecodeTable() {
    std::array<std::int16_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(c - '0' + 52);
    table['+'] = 62;
    table['/'] = 63;
    return table;
}

// The digit value of each byte; negative for every non-digit, "=" included.
inline constexpr std::array<std::int16_t, 256> kDecode = MakeDecodeTable();

consteval std::array<std::uint8_t, 256> MakeIsDigitTable() {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c) table[c] = kDecode[c] >= 0;
    return table;
}

// 1 for each digit, 0 for every other byte.
inline constexpr std::array<std::uint8_t, 256> kIsDigit = MakeIsDigitTable();

// Two characters for each 12-bit value (half a group of three bytes), as a
// 16-bit word holding them in text order in memory.
consteval std::array<std::uint16_t, 4096> MakeEncodePairs16() {
    std::array<std::uint16_t, 4096> pairs{};
    for (std::size_t v = 0; v < 4096; ++v) {
        const auto first = static_cast<std::uint16_t>(kBase64Alphabet[v >> 6]);
        const auto second = static_cast<std::uint16_t>(kBase64Alphabet[v & 63]);
        pairs[v] = kLittle ? static_cast<std::uint16_t>(first | second << 8)
                           : static_cast<std::uint16_t>(first << 8 | second);
    }
    return pairs;
}
inline constexpr std::array<std::uint16_t, 4096> kEncodePairs16 = MakeEncodePairs16();

// A digit's bits already moved to their place among a group's three bytes,
// for each of the four places, as a 32-bit word that stores the bytes in
// text order in memory: the OR of a group's four entries is its bytes. A
// non-digit sets a bit of its place in the word's fourth byte in memory,
// which no group reaches, so that the OR also tells where they stand.
consteval std::uint32_t NotDigitAt(int place) { return kLittle ? 1u << (24 + place) : 1u << place; }
inline constexpr std::uint32_t kNotDigit = NotDigitAt(0) | NotDigitAt(1) | NotDigitAt(2) | NotDigitAt(3);
consteval std::array<std::uint32_t, 256> MakeGroupTable(int place) {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c) {
        const int v = kDecode[c];
        const std::uint32_t bits = static_cast<std::uint32_t>(v) << (18 - 6 * place) << 8;  // big-endian order
        table[c] = v < 0 ? NotDigitAt(place) : kLittle ? __builtin_bswap32(bits) : bits;
    }
    return table;
}
inline constexpr std::array<std::uint32_t, 256> kGroup0 = MakeGroupTable(0);
inline constexpr std::array<std::uint32_t, 256> kGroup1 = MakeGroupTable(1);
inline constexpr std::array<std::uint32_t, 256> kGroup2 = MakeGroupTable(2);
inline constexpr std::array<std::uint32_t, 256> kGroup3 = MakeGroupTable(3);
// The four in one array, place after place, for 32-bit code: there a loop
// that looks up all four holds one address, not four, in its seven
// registers (with four, it reloads them from the frame at every group). In
// 64-bit code the four stay apart, each address in a register of its own.
inline constexpr bool kOneGroupTable = sizeof(void*) < 8;
consteval std::array<std::uint32_t, 1024> MakeGroupTables() {
    std::array<std::uint32_t, 1024> table{};
    for (int place = 0; place < 4; ++place) {
        const std::array<std::uint32_t, 256> one = MakeGroupTable(place);
        for (std::size_t c = 0; c < 256; ++c) table[256 * static_cast<std::size_t>(place) + c] = one[c];
    }
    return table;
}
inline constexpr std::array<std::uint32_t, 1024> kGroupTables = MakeGroupTables();

// For each 8-bit mask of the bytes to keep, the shuffle that moves them to
// the front of their 8 in order (0x80 clears the rest), and the number kept.
// The second table addresses the upper 8 bytes of a 16-byte lane.
consteval std::array<std::uint8_t, 2048> MakeCompactShuffles(std::uint8_t first) {
    std::array<std::uint8_t, 2048> table{};
    for (std::size_t mask = 0; mask < 256; ++mask) {
        std::size_t out = 0;
        for (std::uint8_t bit = 0; bit < 8; ++bit)
            if (mask >> bit & 1) table[mask * 8 + out++] = static_cast<std::uint8_t>(first + bit);
        for (; out < 8; ++out) table[mask * 8 + out] = 0x80;
    }
    return table;
}
inline constexpr std::array<std::uint8_t, 2048> kCompactShuffles = MakeCompactShuffles(0);
inline constexpr std::array<std::uint8_t, 2048> kCompactShufflesHigh = MakeCompactShuffles(8);

consteval std::array<std::uint8_t, 256> MakeBitCounts() {
    std::array<std::uint8_t, 256> counts{};
    for (std::size_t v = 0; v < 256; ++v) {
        unsigned n = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) n += (v >> bit & 1) != 0;
        counts[v] = static_cast<std::uint8_t>(n);
    }
    return counts;
}
inline constexpr std::array<std::uint8_t, 256> kBitCounts = MakeBitCounts();

// 64 bytes clear, then 64 set: the 64 loaded from 64 - n on have every byte
// set from the nth on, a mask of the bytes from n in one load.
struct alignas(64) BytesFrom {
    // A plain array, not a container: its address is read in code
    // compiled for a kernel's instruction set.
    std::uint8_t bytes[128];
};
consteval BytesFrom MakeBytesFrom64() {
    BytesFrom mask{};
    for (std::size_t i = 64; i < 128; ++i) mask.bytes[i] = 0xFF;
    return mask;
}
inline constexpr BytesFrom kBytesFrom64 = MakeBytesFrom64();

// Each character below 128 to its digit value, or to 0x80 where it is not a
// digit: the table the 64-byte blocks look values up in, two halves of 64.
struct alignas(64) ValueBytes {
    std::uint8_t bytes[128];  // a plain array, as kBytesFrom64's
};
consteval ValueBytes MakeValues128() {
    ValueBytes table{};
    for (std::size_t c = 0; c < 128; ++c) table.bytes[c] = static_cast<std::uint8_t>(kDecode[c] < 0 ? 0x80 : kDecode[c]);
    return table;
}
inline constexpr ValueBytes kValues128 = MakeValues128();

// Digits classified by their nibbles, for lookups of 16 entries: each high
// nibble (a row of 16 characters) has a class bit, shared by the rows
// whose digits stand at the same low nibbles (from 0x08 up, in row order;
// 0x80 for a row with none), and each low nibble's class holds the bits of
// the rows that have a digit there. A byte is a digit exactly where its
// low class holds its high class:
//
//   low nibble     0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
//   low class     50 70 70 70 70 70 70 70 70 70 60 28 20 20 20 29
//   high 2, 08                                      +           /
//   high 3, 10     0  1  2  3  4  5  6  7  8  9
//   high 4, 20        A  B  C  D  E  F  G  H  I  J  K  L  M  N  O
//   high 5, 40     P  Q  R  S  T  U  V  W  X  Y  Z
//   high 6, 20        a  b  c  d  e  f  g  h  i  j  k  l  m  n  o
//   high 7, 40     p  q  r  s  t  u  v  w  x  y  z
//   others, 80     (no low class holds it)
//
// Two ways to the offset from a digit to its value (mod 256). By an index,
// the low class plus the high nibble (mod 16): the low classes' own low
// nibbles are 0, but for the least each column needs so that digits with
// different offsets get indexes of their own (1 in column F, for "/"):
//
//   index    0  1  2  3    4    5    6    7   8  9  10  11   12   13   14   15
//   offset   0  0  0  4  -65  -65  -71  -71  0  0  19  16  -65  -65  -71  -71
//   digits         0-9  A-O  P-Z  a-o  p-z          +   /    K    O    k    o
//
// Or by the high nibble alone, each row's largest offset, where the value
// is then clamped at 63: "/" (63), the one digit whose offset is smaller
// than its row's, lands above 63.
struct NibbleClasses {
    std::uint8_t low[16];
    std::uint8_t high[16];
    std::uint8_t offsets[16];
    std::uint8_t rowOffsets[16];
};

consteval NibbleClasses MakeNibbleClasses() {
    NibbleClasses classes{};
    // Each row's digits, a bit for each low nibble.
    unsigned columns[16] = {};
    for (std::size_t c = 0; c < 128; ++c)
        if (kDecode[c] >= 0) columns[c >> 4] |= 1u << (c & 15);
    unsigned next = 0x08;
    for (std::size_t row = 0; row < 16; ++row) {
        std::size_t same = 0;
        while (same < row && columns[same] != columns[row]) ++same;
        if (columns[row] == 0) classes.high[row] = 0x80;
        else if (same < row) classes.high[row] = classes.high[same];
        else {
            classes.high[row] = static_cast<std::uint8_t>(next);
            next <<= 1;
        }
    }
    bool taken[16] = {};
    for (std::size_t low = 0; low < 16; ++low) {
        unsigned cls = 0;
        for (std::size_t row = 0; row < 16; ++row)
            if (columns[row] >> low & 1) cls |= classes.high[row];
        // The least index part under the class bits that gives no index two offsets.
        for (unsigned part = 0; part < 8; ++part) {
            bool fits = true;
            bool tried[16] = {};
            std::uint8_t tries[16] = {};
            for (std::size_t row = 0; row < 16 && fits; ++row) {
                if (!(columns[row] >> low & 1)) continue;
                const std::size_t c = row << 4 | low;
                const auto offset = static_cast<std::uint8_t>(kDecode[c] - static_cast<int>(c));
                const std::size_t index = (cls + part + row) & 15;
                if ((taken[index] && classes.offsets[index] != offset) || (tried[index] && tries[index] != offset))
                    fits = false;
                tried[index] = true;
                tries[index] = offset;
            }
            if (!fits) continue;
            for (std::size_t index = 0; index < 16; ++index) {
                if (!tried[index]) continue;
                taken[index] = true;
                classes.offsets[index] = tries[index];
            }
            classes.low[low] = static_cast<std::uint8_t>(cls + part);
            break;
        }
    }
    for (std::size_t row = 0; row < 16; ++row) {
        int largest = 0;
        bool any = false;
        for (std::size_t low = 0; low < 16; ++low) {
            const std::size_t c = row << 4 | low;
            if (row >= 8 || kDecode[c] < 0) continue;
            const int offset = kDecode[c] - static_cast<int>(c);
            if (!any || offset > largest) largest = offset;
            any = true;
        }
        classes.rowOffsets[row] = static_cast<std::uint8_t>(largest);
    }
    return classes;
}
inline constexpr NibbleClasses kNibbleClasses = MakeNibbleClasses();

// Both ways, over every byte (where there is no class bit or index part
// left, or a lookup of 16 reads past its table, they fail here).
consteval bool NibbleClassesDecode() {
    const NibbleClasses& k = kNibbleClasses;
    for (std::size_t c = 0; c < 256; ++c) {
        const std::size_t row = c >> 4;
        const bool digit = (k.high[row] & ~k.low[c & 15]) == 0;
        if (digit != (kDecode[c] >= 0)) return false;
        if (!digit) continue;
        const int byIndex = static_cast<std::uint8_t>(c + k.offsets[(k.low[c & 15] + row) & 15]);
        const int byRow = static_cast<std::uint8_t>(c + k.rowOffsets[row]);
        if (byIndex != kDecode[c] || (byRow < 63 ? byRow : 63) != kDecode[c]) return false;
    }
    for (const std::uint8_t high : k.high)
        if (high < 0x08 || (high & (high - 1)) != 0) return false;
    return true;
}
static_assert(NibbleClassesDecode(), "the nibble classes and offsets decode the alphabet");

// The byte orders and fields that every arch's vector steps build their
// rows from, written once. Encoding spreads each group of three bytes
// a b c (in memory order) to the 32-bit word b a c b, the byte of the
// group at each of the word's four places, low byte first:
//
//   word bits  31      24 23      16 15       8 7        0
//   bytes      b          c          a          b
//   fields            [  d  ][  c  ]     [  b  ][  a  ]
//                     16-21  22-27       4-9    10-15
//
// so that each of the four 6-bit fields, a's top six bits (a), a's last
// two with b's top four (b), b's last four with c's top two (c), and c's
// last six (d), stands whole, at kFieldBits.
inline constexpr std::uint8_t kSpreadOrder[4] = {1, 0, 2, 1};
inline constexpr unsigned kFieldBits[4] = {10, 4, 22, 16};
// The fields taken together: a and c, which move right to the bottom of
// their 16-bit half, and b and d, which move left to its top byte.
inline constexpr std::uint32_t kFieldsAc = 0x3Fu << kFieldBits[0] | 0x3Fu << kFieldBits[2];
inline constexpr std::uint32_t kFieldsBd = 0x3Fu << kFieldBits[1] | 0x3Fu << kFieldBits[3];
// How far, in the low and the high 16-bit half: a 10 and c 6 right, b 4
// and d 8 left, each field to the byte of its character.
inline constexpr unsigned kShiftsAc[2] = {kFieldBits[0], kFieldBits[2] - 16};
inline constexpr unsigned kShiftsBd[2] = {8 - kFieldBits[1], 24 - kFieldBits[3]};
static_assert(kFieldsAc == 0x0FC0FC00 && kFieldsBd == 0x003F03F0);
// Decoding joins each group's four 6-bit values into the 24 bits of a
// 32-bit word, the first value highest; its three bytes stand in the word
// last byte first, the group's byte k at kPackOrder[k].
inline constexpr std::uint8_t kPackOrder[3] = {2, 1, 0};

}  // namespace base64tables

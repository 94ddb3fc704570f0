// The portable kernel's decoder: plain C++ for any CPU. Decodes whole
// groups of four digits with one lookup per digit, several a test, while the
// stream is at a group boundary, stepping past a stray byte or a line end
// with the group around it, sifting noisy text a chunk at a time, and
// falling back to the tail's bit stream one byte at a time around any other
// junk.
#include "base64/ScalarDecoder.h"

#include <bit>
#include <cstring>

#include "base64/ScalarTail.h"
#include "base64/Tables.h"

namespace base64scalar {

using namespace base64tables;

namespace {

// Four bytes in one load, the first of them in the low byte.
inline std::uint32_t LoadLittleEndian32(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (!kLittle) w = __builtin_bswap32(w);
    return w;
}

// The same as DecodeGroup, for the four bytes of `w` from its low byte up.
inline std::uint32_t DecodeWord(std::uint32_t w) {
    if constexpr (kOneGroupTable)
        return kGroupTables[w & 0xFF] | kGroupTables[256 + (w >> 8 & 0xFF)] | kGroupTables[512 + (w >> 16 & 0xFF)] |
               kGroupTables[768 + (w >> 24)];
    else
        return kGroup0[w & 0xFF] | kGroup1[w >> 8 & 0xFF] | kGroup2[w >> 16 & 0xFF] | kGroup3[w >> 24];
}

// The same, the digits read in one load and parted by shifts: a group read
// byte by byte takes eight loads, and the CPU has more arithmetic units
// than load ports.
inline std::uint32_t DecodeGroupWord(const std::uint8_t* p) { return DecodeWord(LoadLittleEndian32(p)); }

// Where a decoded group's non-digits stand, a bit for each place.
inline unsigned NotDigitPlaces(std::uint32_t g) { return kLittle ? g >> 24 : g & kNotDigit; }

// Groups that share one test for a non-digit (a block): four where there
// are registers enough; in 32-bit code four made MIME and noisy text slower
// than two, and clean text no faster.
constexpr int kGroupsPerTest = sizeof(void*) >= 8 ? 4 : 2;

// Whether a block holds a non-digit. In 64-bit code the compiler is told
// that this is rarer than the clean loop's end ([[unlikely]], one in ten, is
// not rare enough): it then lays the loop out from its first load, which
// -falign-loops puts at the start of a 64-byte line, rather than entering it
// by a jump to its middle, at an offset that moves with any change to the
// code before it and at some offsets runs slower. In 32-bit code that layout
// made clean text slower, so the test stays plain there.
inline bool HoldsNonDigit(std::uint32_t any) {
    if constexpr (sizeof(void*) >= 8) return __builtin_expect_with_probability((any & kNotDigit) != 0, 0, 0.99);
    else return (any & kNotDigit) != 0;
}

// The loops below pass where they stand as loose values (the text and the
// output read to, their ends) rather than as one struct: as a struct, the
// compiler keeps it in the frame and spills around the strays' switch.

// The group at p + kAt / 4 * 4, whose first non-digit is kAt % 4 bytes
// in, taken as if the kRun bytes there were not: where those are all its
// non-digits (a stray byte, a line end) and the four bytes are digits, it is
// decoded and the cursors step past it; true if so, else nothing is done.
// The offsets are fixed for each case, so that where the cursors go next
// is known from the jump that chose the case, and waits on no load.
template <int kAt, int kRun>
inline bool TakeGroupPastRun(const std::uint8_t*& p, std::uint8_t*& o) {
    constexpr int kGroup = kAt / 4 * 4;
    constexpr std::uint32_t kKeep = (1u << 8 * (kAt % 4)) - 1;
    const std::uint32_t g =
        DecodeWord((LoadLittleEndian32(p + kGroup) & kKeep) | (LoadLittleEndian32(p + kGroup + kRun) & ~kKeep));
    if (g & kNotDigit) return false;
    std::memcpy(o + kGroup / 4 * 3, &g, 4);
    p += kGroup + 4 + kRun;
    o += kGroup / 4 * 3 + 3;
    return true;
}

// At the first non-digit of a block of kGroups groups at `p`, kAt bytes
// in, with `strays` the block's mask of them (bit i for byte i): steps past
// a run of one or two there with the group that holds it, or else to that
// group, for the byte loop to take; true for the first.
template <int kGroups, int kAt>
inline bool StepPastStrays(const std::uint8_t*& p, std::uint8_t*& o, unsigned strays) {
    if constexpr (kAt >= 4 * kGroups) {
        return false;  // past the block's bytes: never reached
    } else {
        const unsigned after = strays >> kAt;
        if ((after & 2) == 0 ? TakeGroupPastRun<kAt, 1>(p, o) : TakeGroupPastRun<kAt, 2>(p, o)) return true;
        p += kAt / 4 * 4;
        o += kAt / 4 * 3;
        return false;
    }
}

// Noisy text, where strays stand closer than a line: sifted a chunk at a
// time. Every byte of a chunk is copied to a stage and advances the stage's
// end by one if it is a digit and by nothing if not, so that no branch asks
// which (stepped past one by one, each stray costs two mispredicted
// branches); the stage's whole groups then decode as clean text, and the 0
// to 3 digits left over open the next chunk's stage.
constexpr int kSiftChunk = 64;
// Strays closer than this are dense enough to sift.
constexpr std::ptrdiff_t kSiftBelow = 64;

// Sifts chunks from `p` on while each holds a stray and there is text and
// room for a whole one; leaves the cursors at a group boundary of the
// stream, as they came. Every chunk decodes as many groups as the most it
// could hold, so that no loop's end waits on how many digits it had; the
// words past its own lie in room checked, and later bytes overwrite them.
inline void SiftChunks(const std::uint8_t*& p, std::uint8_t*& o, const std::uint8_t* end,
                       const std::uint8_t* outEnd) {
    constexpr int kMostGroups = (3 + kSiftChunk) / 4;
    // A chunk's digits, after at most 3 left over.
    std::uint8_t stage[4 * kMostGroups + 4] = {};
    unsigned left = 0;
    while (end - p >= kSiftChunk && outEnd - o >= 3 * kMostGroups + 1) {
        unsigned n = left;
#pragma GCC unroll 16
        for (int i = 0; i < kSiftChunk; ++i) {
            const std::uint8_t c = p[i];
            stage[n] = c;
            n += kIsDigit[c];
        }
        p += kSiftChunk;
        for (int i = 0; i < kMostGroups; ++i) {
            const std::uint32_t g = DecodeGroup(stage + 4 * i);
            std::memcpy(o + 3 * i, &g, 4);
        }
        const unsigned groups = n / 4;
        o += 3 * groups;
        // Byte by byte: a word's load would wait for the byte stores.
        for (unsigned i = 0; i < 3; ++i) stage[i] = stage[4 * groups + i];
        const bool clean = n == left + kSiftChunk;
        left = n % 4;
        if (clean) break;  // back to the clean loop
    }
    // The leftover digits are read again, from the last of them back.
    while (left != 0) left -= kIsDigit[*--p];
}

// Whole groups, kGroups at a time (a block), while there is text and room
// for their words. A clean block stands whole. At a non-digit, the groups
// before it stand, and StepPastStrays goes on past it, or the decode
// returns true at the group that holds it. The case is chosen by a switch
// on where the first non-digit stands, which the compiler makes a jump
// table: in a noisy text the junk falls where no branch could foresee, and
// a walk over the groups and the bytes to find it costs a mispredicted
// branch or two more per stray byte. A stray that comes closer than
// kSiftBelow after the last one hands the text to SiftChunks.
// Every other group is read in one load, so that loads and arithmetic
// share the work.
// Words stored for groups past those that stand lie past the bytes
// counted, in room checked, and later bytes overwrite them.
template <int kGroups>
inline bool DecodeGroups(const std::uint8_t*& p, std::uint8_t*& o, const std::uint8_t* end,
                         const std::uint8_t* outEnd) {
    // Where the cursor stood past the last stray stepped over.
    const std::uint8_t* lastStray = nullptr;
    for (;;) {
        // The blocks that the text and the room allow, counted once here
        // and again past each run of junk, so that the clean loop has one
        // bound to test and registers to spare. A block needs the 4 bytes
        // past it that a group taken past a run of two reads at most. The
        // room binds only near the end of padded text, so it is divided
        // only then: short calls wait on the count.
        if (end - p < 4 * kGroups + 4) return false;
        std::size_t blocks = static_cast<std::size_t>(end - p - 4) / (4 * kGroups);
        const auto room = static_cast<std::size_t>(outEnd - o);
        if (room < 3 * kGroups * blocks + 1) {
            blocks = room == 0 ? 0 : (room - 1) / (3 * kGroups);
            if (blocks == 0) return false;
        }
        const std::uint8_t* const stop = p + 4 * kGroups * blocks;
        std::uint32_t g[kGroups];
        for (; p != stop; p += 4 * kGroups, o += 3 * kGroups) {
            std::uint32_t any = 0;
            for (int i = 0; i < kGroups; ++i) {
                g[i] = i % 2 == 0 ? DecodeGroup(p + 4 * i) : DecodeGroupWord(p + 4 * i);
                any |= g[i];
            }
            for (int i = 0; i + 1 < kGroups; ++i) std::memcpy(o + 3 * i, &g[i], 4);
            if (HoldsNonDigit(any)) break;
            std::memcpy(o + 3 * (kGroups - 1), &g[kGroups - 1], 4);
        }
        if (p == stop) continue;
        unsigned strays = 0;
        for (int i = 0; i < kGroups; ++i) strays |= NotDigitPlaces(g[i]) << 4 * i;
        bool on = false;
        switch (std::countr_zero(strays)) {
            case 0: on = StepPastStrays<kGroups, 0>(p, o, strays); break;
            case 1: on = StepPastStrays<kGroups, 1>(p, o, strays); break;
            case 2: on = StepPastStrays<kGroups, 2>(p, o, strays); break;
            case 3: on = StepPastStrays<kGroups, 3>(p, o, strays); break;
            case 4: on = StepPastStrays<kGroups, 4>(p, o, strays); break;
            case 5: on = StepPastStrays<kGroups, 5>(p, o, strays); break;
            case 6: on = StepPastStrays<kGroups, 6>(p, o, strays); break;
            case 7: on = StepPastStrays<kGroups, 7>(p, o, strays); break;
            case 8: on = StepPastStrays<kGroups, 8>(p, o, strays); break;
            case 9: on = StepPastStrays<kGroups, 9>(p, o, strays); break;
            case 10: on = StepPastStrays<kGroups, 10>(p, o, strays); break;
            case 11: on = StepPastStrays<kGroups, 11>(p, o, strays); break;
            case 12: on = StepPastStrays<kGroups, 12>(p, o, strays); break;
            case 13: on = StepPastStrays<kGroups, 13>(p, o, strays); break;
            case 14: on = StepPastStrays<kGroups, 14>(p, o, strays); break;
            case 15: on = StepPastStrays<kGroups, 15>(p, o, strays); break;
        }
        if (!on) return true;
        if (lastStray != nullptr && p - lastStray < kSiftBelow) SiftChunks(p, o, end, outEnd);
        lastStray = p;
    }
}

}  // namespace

BASE64_KERNEL_CALL std::uint32_t DecodeText(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    const std::size_t capacity = DecodeCapacity(text, length);
    std::size_t read = 0;
    std::size_t written = 0;
    std::uint32_t acc = 0;
    unsigned n = 0;
    while (read < length) {
        if (n == 0) {
            // Whole groups, several a test and past simple runs of junk
            // while there is room for their words, then one at a time, the
            // last on three bytes.
            const std::uint8_t* p = text + read;
            std::uint8_t* o = out + written;
            const std::uint8_t* const end = text + length;
            std::uint8_t* const outEnd = out + capacity;
            if (!DecodeGroups<kGroupsPerTest>(p, o, end, outEnd)) DecodeWholeGroups(p, o, end, outEnd);
            read = static_cast<std::size_t>(p - text);
            written = static_cast<std::size_t>(o - out);
            if (read == length) break;
        }
        TakeByte(acc, n, text[read++], out, written);
    }
    return static_cast<std::uint32_t>(written);
}

}  // namespace base64scalar

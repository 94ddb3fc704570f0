// The 64-byte block of the AArch64 kernel: 64 characters in four registers,
// loaded deinterleaved (byte k of each group of four in register k), so
// that a group's four values stand side by side and pack into its three
// bytes by shifts, stored interleaved again. Its lookups take each
// character's value from a 128-entry table in eight registers. The
// operations of the block contract (simd/Block.h).
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/arm/Block16.h"
#include "base64/arm/Neon.h"
#include "base64/simd/Block.h"
#include "base64/simd/Encode.h"
#include "base64/simd/Inline.h"

namespace base64arm {
namespace {

// What a vector of the block holds: four registers, text or values
// deinterleaved, or packed bytes (registers 0 to 2, byte k of each group's
// three in register k).
struct Quad {
    uint8x16_t v[4];
};

BASE64_INLINE Quad FromX4(uint8x16x4_t x) { return {{x.val[0], x.val[1], x.val[2], x.val[3]}}; }
BASE64_INLINE uint8x16x4_t ToX4(const Quad& q) { return {{q.v[0], q.v[1], q.v[2], q.v[3]}}; }

// A block's values (see LookUp), whose top bit is set exactly where a byte
// is not a digit.
struct Classified64 {
    Quad values;
    BASE64_INLINE Quad NotDigits() const { return values; }
    BASE64_INLINE bool Clean() const;
};

struct Block64 : BlockDefaults {
    using Vector = Quad;
    using Mask = std::uint64_t;
    using Classified = Classified64;
    using Constants = ValueTables;
    static constexpr std::size_t kWidth = 64;
    static constexpr std::size_t kBytes = 48;

    // On Apple's cores two blocks a clean step, their flags joined and
    // tested once. Elsewhere this block's kernel runs on in-order cores
    // (KernelList.h), where the default, four blocks stored as they go and
    // tested once, is the faster (Cortex-A55: 0.91 cycles a byte at 64
    // KiB, not 0.96).
#if defined(__APPLE__)
    using CleanStep = base64simd::TestJoined<2>;
#endif
    // The first block, tested alone before the steps, stored then: a
    // block's lookups are the most of its work.
    using CleanStart = base64simd::StoreFirstBlock;
    // Its lanes are not lines' (the text is deinterleaved). Three lines a
    // turn: one test of their flags and one of the loop's bound for all
    // three, as many as the registers hold beside the tables (four spill).
    using WrappedLines = base64simd::LinesATurn<3>;
    // A line's last characters in a 16-byte block (MIME's 12 of 76): its
    // tables are the wide block's, in registers already.
    using LineEnding = base64simd::NarrowLineEnd;
    // The text's last characters, once gathering reaches them, in one more
    // block over its end (its mask has bit 4g + k for byte 4g + k).
    using GatherEnd = base64simd::EndInOneBlock;

    // Text and values, deinterleaved.
    static BASE64_INLINE Vector Load(const std::uint8_t* p) { return FromX4(vld4q_u8(p)); }
    static BASE64_INLINE Vector LoadAligned(const std::uint8_t* p) { return FromX4(vld4q_u8(p)); }
    static BASE64_INLINE void StoreAligned(std::uint8_t* p, const Vector& v) { vst4q_u8(p, ToX4(v)); }
    // Packed bytes, interleaved: the 48 of a block (a whole packed vector).
    static BASE64_INLINE void Store(std::uint8_t* p, const Vector& packed) {
        const uint8x16x3_t bytes = {{packed.v[0], packed.v[1], packed.v[2]}};
        vst3q_u8(p, bytes);
    }
    static BASE64_INLINE void StoreBytes(std::uint8_t* p, const Vector& packed) { Store(p, packed); }
    // The first `count` (at most 48) bytes, nothing past them.
    static BASE64_INLINE void StorePart(std::uint8_t* out, const Vector& packed, std::size_t count) {
        std::uint8_t staged[48];
        Store(staged, packed);
        std::memcpy(out, staged, count);
    }
    // Short text's last block: all 64 characters (see simd/Block.h).
    static BASE64_INLINE Vector LoadEnding(const std::uint8_t* p, std::size_t) { return Load(p); }
    // Its 48 - pads bytes: 32, then the 16 that end them.
    static BASE64_INLINE void StoreEnding(std::uint8_t* out, const Vector& packed, std::size_t, std::size_t pads) {
        std::uint8_t staged[48];
        Store(staged, packed);
        std::memcpy(out, staged, 32);
        std::memcpy(out + 32 - pads, staged + 32 - pads, 16);
    }

    static BASE64_INLINE Vector Zero() { return {{vdupq_n_u8(0), vdupq_n_u8(0), vdupq_n_u8(0), vdupq_n_u8(0)}}; }
    static BASE64_INLINE Vector Or(const Vector& a, const Vector& b) {
        return {{vorrq_u8(a.v[0], b.v[0]), vorrq_u8(a.v[1], b.v[1]), vorrq_u8(a.v[2], b.v[2]), vorrq_u8(a.v[3], b.v[3])}};
    }
    static BASE64_INLINE Vector AndNot(const Vector& a, const Vector& b) {
        return {{vbicq_u8(b.v[0], a.v[0]), vbicq_u8(b.v[1], a.v[1]), vbicq_u8(b.v[2], a.v[2]), vbicq_u8(b.v[3], a.v[3])}};
    }
    // A narrow block's flags joined into a block's (for a line's last
    // characters, see LineEnding).
    static BASE64_INLINE Vector JoinNarrow(const Vector& notDigits, uint8x16_t narrow) {
        return {{vorrq_u8(notDigits.v[0], narrow), notDigits.v[1], notDigits.v[2], notDigits.v[3]}};
    }
    // See Block16.h.
    static BASE64_INLINE Vector Hold(const Vector& v) { return v; }

    template <class C>
    static BASE64_INLINE Classified Classify(const Vector& text, const C& tables) {
        const uint8x16x4_t low = tables.low;
        const uint8x16x4_t high = tables.high;
        return {{{LookUp(text.v[0], low, high), LookUp(text.v[1], low, high), LookUp(text.v[2], low, high),
                  LookUp(text.v[3], low, high)}}};
    }
    template <class C>
    static BASE64_INLINE Vector Values(const Classified& block, const C&) {
        return block.values;
    }

    static BASE64_INLINE bool AllDigits(const Vector& notDigits) {
        const uint8x16_t any = vorrq_u8(vorrq_u8(notDigits.v[0], notDigits.v[1]), vorrq_u8(notDigits.v[2], notDigits.v[3]));
        return vmaxvq_u8(any) < 0x80;
    }
    // Bit 4g + k for byte k of group g, set where it is a digit: each top
    // bit shifted in beside the others', four to a byte's nibble.
    static BASE64_INLINE Mask DigitMask(const Vector& notDigits) {
        const uint8x16_t first = vsriq_n_u8(notDigits.v[1], notDigits.v[0], 1);
        const uint8x16_t second = vsriq_n_u8(notDigits.v[3], notDigits.v[2], 1);
        const uint8x16_t all = vsriq_n_u8(second, first, 2);
        const uint8x16_t nibbles = vsriq_n_u8(all, all, 4);
        const uint8x8_t bits = vshrn_n_u16(vreinterpretq_u16_u8(nibbles), 4);
        return ~vget_lane_u64(vreinterpret_u64_u8(bits), 0);
    }
    static BASE64_INLINE unsigned LowestSet(Mask bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }

    // Each group's four values a b c d (six bits each) to its three bytes,
    // each register a byte of every group:
    //
    //   a, b, c, d    00aaaaaa 00bbbbbb 00cccccc 00dddddd
    //   b >> 4 | a << 2       aaaaaabb
    //   c >> 2 | b << 4                bbbbcccc
    //   d | c << 6                              ccdddddd
    template <class C>
    static BASE64_INLINE Vector Pack(const Vector& values, const C&) {
        const uint8x16_t a = values.v[0], b = values.v[1], c = values.v[2], d = values.v[3];
        return {{vsliq_n_u8(vshrq_n_u8(b, 4), a, 2), vsliq_n_u8(vshrq_n_u8(c, 2), b, 4), vsliq_n_u8(d, c, 6), d}};
    }

    // The 48 bytes of three registers (byte k of each group in register
    // k, as vld3 loads them) as 64 characters (deinterleaved, for vst4):
    // the four 6-bit fields of each group, looked up in the alphabet.
    //
    //   a, b, c                 aaaaaaaa bbbbbbbb cccccccc
    //   a >> 2                  00aaaaaa
    //   (b >> 4 | a << 4) & 63  00aabbbb
    //   (c >> 6 | b << 2) & 63  00bbbbcc
    //   c & 63                  00cccccc
    //
    // The fields in two halves, each an asm block, which the compiler keeps
    // in its place among the loads, the stores and the other blocks (see
    // Step64::Steps): first b >> 4, c >> 6 and the last field, then the rest.
    struct FirstHalf {
        uint8x16_t high, low, last;
    };
    static BASE64_INLINE FirstHalf FieldsFirst(const uint8x16x3_t& in, uint8x16_t six) {
        FirstHalf half;
        asm volatile(
            "ushr %[low].16b, %[c].16b, #6\n\t"
            "ushr %[high].16b, %[b].16b, #4\n\t"
            "and %[last].16b, %[c].16b, %[six].16b"
            : [low] "=&w"(half.low), [high] "=&w"(half.high), [last] "=&w"(half.last)
            : [b] "w"(in.val[1]), [c] "w"(in.val[2]), [six] "w"(six));
        return half;
    }
    static BASE64_INLINE uint8x16x4_t FieldsRest(const uint8x16x3_t& in, FirstHalf half, uint8x16_t six) {
        uint8x16_t first;
        asm volatile(
            "sli %[high].16b, %[a].16b, #4\n\t"
            "sli %[low].16b, %[b].16b, #2\n\t"
            "ushr %[first].16b, %[a].16b, #2\n\t"
            "and %[high].16b, %[high].16b, %[six].16b\n\t"
            "and %[low].16b, %[low].16b, %[six].16b"
            : [high] "+w"(half.high), [low] "+w"(half.low), [first] "=&w"(first)
            : [a] "w"(in.val[0]), [b] "w"(in.val[1]), [six] "w"(six));
        return {{first, half.high, half.low, half.last}};
    }
    static BASE64_INLINE uint8x16x4_t Fields(const uint8x16x3_t& in) {
        const uint8x16_t six = vdupq_n_u8(63);
        return FieldsRest(in, FieldsFirst(in, six), six);
    }
    static BASE64_INLINE uint8x16x4_t Translate(const uint8x16x4_t& fields, const uint8x16x4_t& alphabet) {
        return {{vqtbl4q_u8(alphabet, fields.val[0]), vqtbl4q_u8(alphabet, fields.val[1]),
                 vqtbl4q_u8(alphabet, fields.val[2]), vqtbl4q_u8(alphabet, fields.val[3])}};
    }
    static BASE64_INLINE uint8x16x4_t EncodeGroups(const uint8x16x3_t& in, const uint8x16x4_t& alphabet) {
        return Translate(Fields(in), alphabet);
    }
    template <class C = Constants>
    static BASE64_INLINE Vector Encode(const Vector& in, const C& = {}) {
        const uint8x16x3_t bytes = {{in.v[0], in.v[1], in.v[2]}};
        return FromX4(EncodeGroups(bytes, LoadTable(Alphabet())));
    }

    // Appends the values whose bit is set in `keep` at `end`, in order;
    // returns the end past them: the values interleaved back into text
    // order, then each 8 compacted by a shuffle from the table. Writes up to
    // 64 bytes past `end`.
    static BASE64_INLINE std::uint8_t* Compact(std::uint8_t* end, const Vector& values, Mask keep);
};

BASE64_INLINE bool Classified64::Clean() const { return Block64::AllDigits(NotDigits()); }

// For each place s of a block's 64, the shuffle that leaves out the
// character at s: byte t of the result takes the one at t, or t + 1 from s
// on (none past the block), read from the block deinterleaved (kFromLanes:
// place u at u % 4 * 16 + u / 4, where vld4 put it) or in text order.
struct alignas(64) LeaveOut {
    std::uint8_t rows[64][64];
};

consteval LeaveOut MakeLeaveOut(bool kFromLanes) {
    LeaveOut table{};
    for (std::size_t s = 0; s < 64; ++s) {
        for (std::size_t t = 0; t < 64; ++t) {
            const std::size_t u = t + (t >= s ? 1 : 0);
            table.rows[s][t] = static_cast<std::uint8_t>(u >= 64 ? 0xFF : kFromLanes ? u % 4 * 16 + u / 4 : u);
        }
    }
    return table;
}

alignas(64) constexpr LeaveOut kLeaveOutFromLanes = MakeLeaveOut(true);
alignas(64) constexpr LeaveOut kLeaveOut = MakeLeaveOut(false);

// The 64 bytes of `from` (a four-register table) that `row` picks.
BASE64_INLINE uint8x16x4_t Pick(const uint8x16x4_t& from, const std::uint8_t* row) {
    const uint8x16x4_t at = vld1q_u8_x4(row);
    return {{vqtbl4q_u8(from, at.val[0]), vqtbl4q_u8(from, at.val[1]), vqtbl4q_u8(from, at.val[2]),
             vqtbl4q_u8(from, at.val[3])}};
}

// In text, one to three non-digits a block are common, more are rare:
// none, the values stored back in text order; one to three, left out by a
// shuffle of the whole block each (the first from the block as loaded, each
// later one from the last's result, at a place one lower for each left out
// before it); more, the values stored back and compacted 16 at a time by
// the shuffles of each 8.
BASE64_INLINE std::uint8_t* Block64::Compact(std::uint8_t* end, const Vector& values, Mask keep) {
    const uint8x16x4_t lanes = ToX4(values);
    std::uint64_t strays = ~keep;
    if (strays == 0) {
        vst4q_u8(end, lanes);
        return end + 64;
    }
    const unsigned first = LowestSet(strays);
    strays &= strays - 1;
    const uint8x16x4_t once = Pick(lanes, kLeaveOutFromLanes.rows[first]);
    if (strays == 0) {
        vst1q_u8_x4(end, once);
        return end + 63;
    }
    const unsigned second = LowestSet(strays);
    strays &= strays - 1;
    const uint8x16x4_t twice = Pick(once, kLeaveOut.rows[second - 1]);
    if (strays == 0) {
        vst1q_u8_x4(end, twice);
        return end + 62;
    }
    const unsigned third = LowestSet(strays);
    if ((strays & (strays - 1)) == 0) {
        vst1q_u8_x4(end, Pick(twice, kLeaveOut.rows[third - 2]));
        return end + 61;
    }
    std::uint8_t text[64];
    vst4q_u8(text, lanes);
    for (std::size_t i = 0; i < 4; ++i)
        end = Block16::Compact(end, vld1q_u8(text + 16 * i), static_cast<Block16::Mask>(keep >> (16 * i) & 0xFFFF));
    return end;
}

// Where `p` stands, and `p` moved on by `bytes`: the optimizer must not see
// through the move, or it would address each access from one base with an
// add of its own.
template <class T>
BASE64_INLINE T* Advance(T*& p, std::size_t bytes) {
    T* const at = p;
    p += bytes;
    asm("" : "+r"(p));
    return at;
}

// Keeps the work that makes `v` before it, and holds it in program order
// with the loads, the stores and the other asm blocks around it.
BASE64_INLINE void Pin(uint8x16x4_t& v) {
    asm volatile("" : "+w"(v.val[0]), "+w"(v.val[1]), "+w"(v.val[2]), "+w"(v.val[3]));
}

// The alphabet as a four-register table, loaded once for the encoding
// steps (see ValueTables::Load).
struct AlphabetTable {
    uint8x16x4_t table = LoadTable(Alphabet());
    static BASE64_INLINE AlphabetTable Load() {
        AlphabetTable alphabet;
        asm("" : "+w"(alphabet.table.val[0]), "+w"(alphabet.table.val[1]), "+w"(alphabet.table.val[2]),
            "+w"(alphabet.table.val[3]));
        return alphabet;
    }
};

// The encoding step (simd/Encode.h): 48 bytes loaded deinterleaved to 64
// characters stored interleaved.
struct Step64 {
    using Vector = uint8x16x3_t;
    using Constants = AlphabetTable;
    static constexpr std::size_t kIn = 48;
    static constexpr std::size_t kOut = 64;
    static constexpr std::size_t kReach = 48;
    // Eight steps a turn (Steps).
    using Turn = base64simd::EachInTurn<8>;

    uint8x16x4_t alphabet;

    static BASE64_INLINE Step64 Open(const Constants& constants, const std::uint8_t*, std::size_t, std::size_t&,
                                     std::uint8_t*&) {
        return {constants.table};
    }
    // The steps counted up front, a turn's eight at a time, each load and
    // store moving its own pointer on: AArch64's structure loads and stores
    // take no offset, and a turn that adds one to each pays an instruction
    // a step. Each step runs a step ahead: it loads the next step's bytes,
    // looks up its own fields (which the step before made), starts the next
    // step's fields, stores, and ends them. The asm blocks (Pin, the halves
    // of Fields) hold that order, in which an in-order core issues the
    // lookups while the load comes in and the shifts beside the store,
    // waiting on neither; left to itself the compiler puts the next step's
    // shifts right after its load, and the store beside the next load.
    static BASE64_INLINE void Steps(const Step64& step, const std::uint8_t* in, std::size_t length, std::size_t& done,
                                    std::uint8_t*& out) {
        const std::uint8_t* p = in + done;
        std::uint8_t* o = out;
        const std::size_t steps = (length - done) / kIn;
        if (steps == 0) return;
        done += steps * kIn;
        uint8x16x4_t fields = Block64::Fields(Load(Advance(p, kIn)));
        const uint8x16_t six = vdupq_n_u8(63);
        const auto ahead = [&] {
            const Vector next = Load(Advance(p, kIn));
            Pin(fields);
            uint8x16x4_t characters = Block64::Translate(fields, step.alphabet);
            Pin(characters);
            const Block64::FirstHalf half = Block64::FieldsFirst(next, six);
            Store(Advance(o, kOut), characters);
            fields = Block64::FieldsRest(next, half, six);
        };
        constexpr std::size_t kTurn = Turn::kSteps;
        for (std::size_t turns = (steps - 1) / kTurn; turns > 0; --turns) {
            for (std::size_t i = 0; i < kTurn; ++i) ahead();
        }
        for (std::size_t rest = (steps - 1) % kTurn; rest > 0; --rest) ahead();
        Store(Advance(o, kOut), Block64::Translate(fields, step.alphabet));
        out = o;
    }
    static BASE64_INLINE Vector Load(const std::uint8_t* p) { return vld3q_u8(p); }
    BASE64_INLINE uint8x16x4_t Encode(const Vector& in) const { return Block64::EncodeGroups(in, alphabet); }
    static BASE64_INLINE void Store(std::uint8_t* p, uint8x16x4_t characters) { vst4q_u8(p, characters); }
};

}  // namespace
}  // namespace base64arm

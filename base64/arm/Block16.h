// The 16-byte block of the AArch64 kernel, in text order: its short text
// below 64 characters, what the 64-byte block leaves, and gathering. Its
// lookups take each character's value from a 128-entry table in eight
// registers. The operations of the block contract (simd/Block.h).
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/Tables.h"
#include "base64/arm/Neon.h"
#include "base64/simd/Block.h"
#include "base64/simd/Defaults.h"
#include "base64/simd/Inline.h"

namespace base64arm {
namespace {

// The tables, as plain addresses.
constexpr const std::uint8_t* kCompactShuffles = base64tables::kCompactShuffles.data();
constexpr const std::uint8_t* kCompactShufflesHigh = base64tables::kCompactShufflesHigh.data();
constexpr const std::uint8_t* kBitCounts = base64tables::kBitCounts.data();

// A block's values (see LookUp), whose top bit is set exactly where a byte
// is not a digit.
struct Classified16 {
    uint8x16_t values;
    BASE64_INLINE uint8x16_t NotDigits() const { return values; }
    BASE64_INLINE bool Clean() const { return vmaxvq_u8(NotDigits()) < 0x80; }
};

struct Block16 : BlockDefaults {
    using Vector = uint8x16_t;
    using Mask = std::uint32_t;
    using Classified = Classified16;
    using Constants = ValueTables;
    static constexpr std::size_t kWidth = 16;
    static constexpr std::size_t kBytes = 12;

    // Four blocks a clean step, each tested and stored in turn: it runs only
    // on what a 64-byte block leaves.
    using CleanStep = base64simd::TestEach<4>;
    // Two encoding steps a turn, loaded ahead: they take only what the
    // 64-byte steps leave, under 48 bytes.
    using EncodeTurn = base64simd::LoadsAhead<2>;

    static BASE64_INLINE Vector Load(const std::uint8_t* p) { return vld1q_u8(p); }
    static BASE64_INLINE Vector LoadAligned(const std::uint8_t* p) { return vld1q_u8(p); }
    static BASE64_INLINE void Store(std::uint8_t* p, Vector v) { vst1q_u8(p, v); }
    static BASE64_INLINE void StoreAligned(std::uint8_t* p, Vector v) { vst1q_u8(p, v); }
    static BASE64_INLINE Vector Zero() { return vdupq_n_u8(0); }
    static BASE64_INLINE Vector Or(Vector a, Vector b) { return vorrq_u8(a, b); }
    static BASE64_INLINE Vector AndNot(Vector a, Vector b) { return vbicq_u8(b, a); }
    // With 32 registers the optimizer keeps a block's text without being told.
    static BASE64_INLINE Vector Hold(Vector v) { return v; }

    template <class C>
    static BASE64_INLINE Classified Classify(Vector text, const C& constants) {
        return {LookUp(text, constants.low, constants.high)};
    }
    template <class C>
    static BASE64_INLINE Vector Values(const Classified& block, const C&) {
        return block.values;
    }

    static BASE64_INLINE bool AllDigits(Vector notDigits) { return vmaxvq_u8(notDigits) < 0x80; }
    static BASE64_INLINE Mask DigitMask(Vector notDigits) {
        const uint8x16_t digits = vandq_u8(vreinterpretq_u8_s8(vcgeq_s8(vreinterpretq_s8_u8(notDigits), vdupq_n_s8(0))),
                                           vld1q_u8(kRows.narrow.bytes + 32));
        return vaddv_u8(vget_low_u8(digits)) | static_cast<Mask>(vaddv_u8(vget_high_u8(digits))) << 8;
    }
    static BASE64_INLINE unsigned LowestSet(Mask bits) { return static_cast<unsigned>(__builtin_ctz(bits)); }

    // Each group's four values joined into 24 bits of a 32-bit word: pairs
    // into 12 bits of each 16-bit half, then the halves; the bits past them
    // are garbage the byte shuffle leaves out.
    //
    //   halves     00bbbbbb 00aaaaaa | 00dddddd 00cccccc   (high byte left)
    //   >> 8, << 6 ....aaaaaabbbbbb  | ....ccccccdddddd
    //   >> 16, << 12  ........ aaaaaabb bbbbcccc ccdddddd
    //   the table: bytes 2, 1, 0 of each word (kPackOrder)
    template <class C>
    static BASE64_INLINE Vector Pack(Vector values, const C&) {
        const uint16x8_t halves = vreinterpretq_u16_u8(values);
        const uint16x8_t pairs = vsliq_n_u16(vshrq_n_u16(halves, 8), halves, 6);
        const uint32x4_t words = vreinterpretq_u32_u16(pairs);
        const uint32x4_t joined = vsliq_n_u32(vshrq_n_u32(words, 16), words, 12);
        return vqtbl1q_u8(vreinterpretq_u8_u32(joined), vld1q_u8(kRows.narrow.bytes));
    }

    // The 12 bytes at the front of `in` as 16 characters: each group's word
    // b a c b, its four fields (Tables.h) moved into bytes by two masked
    // shifts:
    //
    //   spread      aaaaaaaa bbbbbbbb | bbbbbbbb cccccccc   (16-bit halves)
    //   fields      11111122 2222.... | ....3333 33444444
    //   Ac, right   00000000 00111111 | 00000000 00333333   (10 | 6)
    //   Bd, left    00222222 00000000 | 00444444 00000000   (4 | 8)
    template <class C = Constants>
    static BASE64_INLINE Vector Encode(Vector in, const C& = {}) {
        const uint16x8_t spread = vreinterpretq_u16_u8(vqtbl1q_u8(in, vld1q_u8(kRows.narrow.bytes + 16)));
        const uint16x8_t high = vshlq_u16(vandq_u16(spread, vreinterpretq_u16_u32(vld1q_u32(kSpreads.highMask.words))),
                                          vld1q_s16(kSpreads.highShifts.shifts));
        const uint16x8_t low = vshlq_u16(vandq_u16(spread, vreinterpretq_u16_u32(vld1q_u32(kSpreads.lowMask.words))),
                                         vld1q_s16(kSpreads.lowShifts.shifts));
        return vqtbl4q_u8(LoadTable(Alphabet()), vreinterpretq_u8_u16(vorrq_u16(high, low)));
    }

    // Exactly the 12 bytes a block decodes to.
    static BASE64_INLINE void StoreBytes(std::uint8_t* out, Vector packed) {
        vst1_u8(out, vget_low_u8(packed));
        vst1q_lane_u32(reinterpret_cast<std::uint32_t*>(out + 8), vreinterpretq_u32_u8(packed), 2);
    }
    // The first `count` (at most 12) bytes, nothing past them.
    static BASE64_INLINE void StorePart(std::uint8_t* out, Vector packed, std::size_t count) {
        std::uint8_t staged[16];
        vst1q_u8(staged, packed);
        std::memcpy(out, staged, count);
    }
    // Short text's last block: all 16 characters (see simd/Block.h).
    static BASE64_INLINE Vector LoadEnding(const std::uint8_t* p, std::size_t) { return Load(p); }
    // Its bytes up to the `pads` (0 to 2) "=" that end it: 8, then the 4
    // that end `pads` before the 12th.
    static BASE64_INLINE void StoreEnding(std::uint8_t* out, Vector packed, std::size_t, std::size_t pads) {
        vst1_u8(out, vget_low_u8(packed));
        const uint8x16_t last = pads == 0 ? vextq_u8(packed, packed, 8)
                                : pads == 1 ? vextq_u8(packed, packed, 7)
                                            : vextq_u8(packed, packed, 6);
        vst1q_lane_u32(reinterpret_cast<std::uint32_t*>(out + 8 - pads), vreinterpretq_u32_u8(last), 0);
    }

    // Appends the values whose bit is set in `keep` at `end`, in order;
    // returns the end past them. Writes up to 16 bytes past `end`.
    static BASE64_INLINE std::uint8_t* Compact(std::uint8_t* end, Vector values, Mask keep) {
        const unsigned low = keep & 0xFF;
        const unsigned high = keep >> 8 & 0xFF;
        // Both counts read before the stores, which could alias the table.
        const unsigned lowCount = kBitCounts[low];
        const unsigned count = lowCount + kBitCounts[high];
        // The high half's shuffle loaded into its lane, and stored from its
        // lane: no moves between halves.
        const uint64x2_t lowShuffle = vcombine_u64(vld1_u64(reinterpret_cast<const std::uint64_t*>(kCompactShuffles + low * 8)),
                                                   vdup_n_u64(0));
        const uint64x2_t shuffle =
            vld1q_lane_u64(reinterpret_cast<const std::uint64_t*>(kCompactShufflesHigh + high * 8), lowShuffle, 1);
        const uint8x16_t kept = vqtbl1q_u8(values, vreinterpretq_u8_u64(shuffle));
        vst1_u8(end, vget_low_u8(kept));
        vst1q_lane_u64(reinterpret_cast<std::uint64_t*>(end + lowCount), vreinterpretq_u64_u8(kept), 1);
        return end + count;
    }
};

}  // namespace
}  // namespace base64arm

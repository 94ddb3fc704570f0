// The 16-byte blocks of the x86 kernels: Block16 for SSSE3, and Block16Avx,
// the same with AVX's test instruction, for the AVX2 and AVX-512 kernels'
// narrow steps. The operations of the block contract (simd/Block.h), with
// the nibble steps of NibbleBlock.h. Compiled for the instruction set of
// the kernel that includes it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/simd/Defaults.h"
#include "base64/simd/Inline.h"
#include "base64/x86/Bytes16.h"
#include "base64/x86/Constants.h"
#include "base64/x86/NibbleBlock.h"
#include "base64/x86/Registers.h"

namespace base64x86 {
namespace {

// Everything but the test for zero, which Self brings.
template <class Self>
struct Block16Base : NibbleBlock<Self>, BlockDefaults {
    using Vector = __m128i;
    using Mask = std::uint32_t;
    static constexpr std::size_t kWidth = 16;
    static constexpr std::size_t kBytes = 12;  // what a block of digits decodes to
    // Its shapes are the defaults.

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
    static BASE64_INLINE Mask ZeroMask(Vector v) {
        return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    }
    static BASE64_INLINE bool Within(Vector a, Vector b) { return Self::IsZero(AndNot(b, a)); }
    // Over what NotDigits gives, or an Or of such: whether no byte flags
    // junk, and a bit for each byte that does not.
    static BASE64_INLINE bool AllDigits(Vector notDigits) { return Self::IsZero(notDigits); }
    static BASE64_INLINE Mask DigitMask(Vector notDigits) { return ZeroMask(notDigits); }
    static BASE64_INLINE unsigned LowestSet(Mask bits) { return static_cast<unsigned>(__builtin_ctz(bits)); }
    // SSSE3 CPUs need not count bits in one instruction.
    static BASE64_INLINE unsigned CountBits(std::uint32_t bits) { return kBitCounts[bits]; }

    // 12 bytes at the front of the lane, as they come from the packing.
    template <class Constants>
    static BASE64_INLINE Vector Join(Vector lanes, const Constants&) { return lanes; }

    // Exactly the 12 bytes a block decodes to.
    static BASE64_INLINE void StoreBytes(std::uint8_t* out, Vector packed) { Store12(out, packed); }
    // The first `count` (at most 12) bytes, nothing past them.
    static BASE64_INLINE void StorePart(std::uint8_t* out, Vector packed, std::size_t count) {
        StorePart16(out, packed, count);
    }
    // Short text's last block: all 16 characters (see simd/Block.h).
    static BASE64_INLINE Vector LoadEnding(const std::uint8_t* p, std::size_t) { return Load(p); }
    // Its bytes up to the `pads` (0 to 2) "=" that end it: 8, then the 4
    // that end `pads` before the 12th.
    static BASE64_INLINE void StoreEnding(std::uint8_t* out, Vector packed, std::size_t, std::size_t pads) {
        StoreLow8(out, packed);
        const __m128i last = pads == 0 ? _mm_srli_si128(packed, 8)
                             : pads == 1 ? _mm_srli_si128(packed, 7)
                                         : _mm_srli_si128(packed, 6);
        const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(last));
        std::memcpy(out + 8 - pads, &word, 4);
    }

    // Appends the values whose bit is set in `keep` at `end`, in order;
    // returns the end past them. Writes up to 16 bytes past `end`.
    static BASE64_INLINE std::uint8_t* Compact(std::uint8_t* end, Vector values, Mask keep) {
        const unsigned low = keep & 0xFF;
        const unsigned high = keep >> 8 & 0xFF;
        // Both counts read before the stores, which could alias the table.
        const unsigned lowCount = Self::CountBits(low);
        const unsigned count = lowCount + Self::CountBits(high);
        const __m128i kept = _mm_shuffle_epi8(values, CompactShuffle16(low, high));
        StoreLow8(end, kept);
        StoreHigh8(end + lowCount, kept);
        return end + count;
    }
};

struct Block16 : Block16Base<Block16> {
    // (SSSE3 has no test instruction.)
    static BASE64_INLINE bool IsZero(Vector v) { return ZeroMask(v) == 0xFFFF; }
};

// With AVX's test instruction: one instruction where SSSE3 needs three.
struct Block16Avx : Block16Base<Block16Avx> {
    static BASE64_INLINE bool IsZero(Vector v) { return _mm_testz_si128(v, v); }
    // Whether every bit set in a is set in b.
    static BASE64_INLINE bool Within(Vector a, Vector b) { return _mm_testc_si128(b, a); }
};

}  // namespace
}  // namespace base64x86

// The 16-byte block of the x86 kernels (SSSE3, and the AVX2 kernel's last
// steps): the operations the steps and the driver are written against.
// Every block type offers the same ones, at its own width: load and store,
// byte arithmetic, the mask of the digits, packing digit values into bytes,
// compacting the digits of a block. Compiled for the instruction set of the
// kernel that includes it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/Tables.h"
#include "base64/x86/Inline.h"

namespace base64x86 {
namespace {

// The tables, as plain addresses: in 32-bit code a call of a standard
// container's operator[], compiled for the plain target, is not inlined into
// code compiled for another.
constexpr const std::uint8_t* kCompactShuffles = base64tables::kCompactShuffles.data();
constexpr const std::uint8_t* kCompactShufflesHigh = base64tables::kCompactShufflesHigh.data();
constexpr const std::uint8_t* kBitCounts = base64tables::kBitCounts.data();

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
    // Over what NotDigits gives, or an Or of such: whether no byte flags
    // junk, and a bit for each byte that does not.
    static BASE64_INLINE bool AllDigits(Vector notDigits) { return IsZero(notDigits); }
    static BASE64_INLINE std::uint32_t DigitMask(Vector notDigits) { return ZeroMask(notDigits); }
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
    // Exactly the bytes a block decodes to, up to the `pads` (0 to 2) "="
    // that end it: 8, then the 4 that end `pads` before the 12th.
    static BASE64_INLINE void StoreEnding(std::uint8_t* out, Vector packed, std::size_t pads) {
        StoreLow8(out, packed);
        const __m128i last = pads == 0 ? _mm_srli_si128(packed, 8)
                             : pads == 1 ? _mm_srli_si128(packed, 7)
                                         : _mm_srli_si128(packed, 6);
        const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(last));
        std::memcpy(out + 8 - pads, &word, 4);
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

}  // namespace
}  // namespace base64x86

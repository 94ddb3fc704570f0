// 128-bit steps shared by the SSSE3 and AVX2 kernels. Each is compiled for
// SSSE3 and inlined into its caller; nothing here runs unless the CPU has it.
#pragma once

#include <immintrin.h>

#include <cstring>

#include "base64/Tables.h"

#define BASE64_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

namespace base64simd {

// 6-bit values (one per byte) to their digit characters.
BASE64_SSSE3_INLINE __m128i Translate(__m128i indices) {
    __m128i shift = _mm_subs_epu8(indices, _mm_set1_epi8(51));  // 52..63 -> 1..12
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
    shift = _mm_or_si128(shift, _mm_and_si128(upper, _mm_set1_epi8(13)));
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(_mm_shuffle_epi8(offsets, shift), indices);
}

// The first 12 bytes of `in` as 16 characters.
BASE64_SSSE3_INLINE __m128i Encode12(__m128i in) {
    // Each group of three bytes a b c becomes the 32-bit word b a c b, from
    // which two multiplies move the four 6-bit fields into separate bytes.
    in = _mm_shuffle_epi8(in, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m128i ac = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
    const __m128i bd = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
    return Translate(_mm_or_si128(ac, bd));
}

// Classifies 16 text bytes: `values` gets each digit's value (garbage where
// there is no digit) and the result has a bit set for each digit.
BASE64_SSSE3_INLINE unsigned Classify16(__m128i text, __m128i& values) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i highNibbles = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
    const __m128i lowNibbles = _mm_and_si128(text, nibble);
    // A byte is a digit when its low- and high-nibble classes share no bit.
    const __m128i lowClass = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i highClass = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10);
    const __m128i clash = _mm_and_si128(_mm_shuffle_epi8(lowClass, lowNibbles), _mm_shuffle_epi8(highClass, highNibbles));
    const __m128i digit = _mm_cmpeq_epi8(clash, _mm_setzero_si128());
    // Offset by high nibble; "/" shares its nibble with "+" and gets its own.
    const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i slash = _mm_cmpeq_epi8(text, _mm_set1_epi8('/'));
    values = _mm_add_epi8(text, _mm_shuffle_epi8(offsets, _mm_add_epi8(slash, highNibbles)));
    return static_cast<unsigned>(_mm_movemask_epi8(digit));
}

// 16 digit values to 12 bytes, in the first 12 bytes of the result.
BASE64_SSSE3_INLINE __m128i Pack16(__m128i values) {
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    return _mm_shuffle_epi8(quads, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// Stores exactly the 12 bytes that Pack16 leaves.
BASE64_SSSE3_INLINE void Store12(std::uint8_t* out, __m128i packed) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(out + 8, &last, 4);
}

// Writes the values whose bit is set in `keep`, in order, at `stage`; returns
// how many. Writes up to 16 bytes at `stage`, some past the count.
BASE64_SSSE3_INLINE unsigned Compact16(__m128i values, unsigned keep, std::uint8_t* stage) {
    using base64tables::kBitCounts;
    using base64tables::kCompactShuffles;
    const unsigned low = keep & 0xFF;
    const unsigned high = keep >> 8 & 0xFF;
    const __m128i lowShuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kCompactShuffles[low * 8]));
    const __m128i highShuffle = _mm_add_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kCompactShuffles[high * 8])), _mm_set1_epi8(8));
    const __m128i kept = _mm_shuffle_epi8(values, _mm_unpacklo_epi64(lowShuffle, highShuffle));
    const unsigned lowCount = kBitCounts[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(stage), kept);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(stage + lowCount), _mm_unpackhi_epi64(kept, kept));
    return lowCount + kBitCounts[high];
}

// Decodes `count` staged values, a multiple of 4 below 16, into exactly
// count / 4 * 3 bytes.
BASE64_SSSE3_INLINE std::size_t FlushStage16(const std::uint8_t* stage, std::size_t count, std::uint8_t* out) {
    alignas(16) std::uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), Pack16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stage))));
    const std::size_t written = count / 4 * 3;
    std::memcpy(out, bytes, written);
    return written;
}

}  // namespace base64simd

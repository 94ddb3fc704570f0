// Byte moves on 16-byte vectors that the x86 blocks share: halves stored on
// their own, exact partial stores, and the compaction shuffles. Compiled for
// the instruction set of the kernel that includes it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/Tables.h"
#include "base64/simd/Inline.h"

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

// Exactly the first 12 bytes.
BASE64_INLINE void Store12(std::uint8_t* out, __m128i packed) {
    StoreLow8(out, packed);
    const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(out + 8, &last, 4);
}

}  // namespace
}  // namespace base64x86

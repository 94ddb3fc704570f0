// The 32-byte block of the AVX2 kernel: the operations of the block
// contract (simd/Block.h) with the nibble steps of NibbleBlock.h, a 16-byte
// lane each half. Only a kernel compiled for AVX2 may include it: its
// functions pass and return 256-bit vectors.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base64/simd/Defaults.h"
#include "base64/simd/Inline.h"
#include "base64/x86/Bytes16.h"
#include "base64/x86/Constants.h"
#include "base64/x86/NibbleBlock.h"
#include "base64/x86/Registers.h"

namespace base64x86 {
namespace {

struct Block32 : NibbleBlock<Block32>, BlockDefaults {
    using Vector = __m256i;
    using Mask = std::uint32_t;
    static constexpr std::size_t kWidth = 32;
    static constexpr std::size_t kBytes = 24;

    // Two blocks a clean step, both tested before either is stored where
    // registers hold both; with eight, each is tested and stored in turn,
    // which leaves registers for four constants.
    using CleanStep = std::conditional_t<kManyRegisters, base64simd::TestBothFirst, base64simd::TestEach<2>>;
    // Two lanes: wrapped lines two at a time in every build. The lines left
    // after the lanes' turns end as the others' blocks do: a 16-byte
    // block's constants beside its own would crowd the loop.
    using WrappedLines = base64simd::LinesALane;
    // A short decode keeps every constant in a register, loaded once, where
    // there are registers for them all; with eight, each is built where it
    // is used, since a loaded set would only be spilled.
    using ShortConstants = std::conditional_t<kManyRegisters, LoadedConstants<Block32, kNibbleMask>, BuiltConstants<Block32>>;

    static BASE64_INLINE Vector Load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static BASE64_INLINE Vector LoadAligned(const std::uint8_t* p) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    }
    static BASE64_INLINE void Store(std::uint8_t* p, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static BASE64_INLINE void StoreAligned(std::uint8_t* p, Vector v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static BASE64_INLINE Vector Zero() { return _mm256_setzero_si256(); }

    static BASE64_INLINE Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static BASE64_INLINE Vector AndNot(Vector a, Vector b) { return _mm256_andnot_si256(a, b); }
    static BASE64_INLINE Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static BASE64_INLINE Vector Add8(Vector a, Vector b) { return _mm256_add_epi8(a, b); }
    static BASE64_INLINE Vector Sub8(Vector a, Vector b) { return _mm256_sub_epi8(a, b); }
    static BASE64_INLINE Vector SubSaturated8(Vector a, Vector b) { return _mm256_subs_epu8(a, b); }
    static BASE64_INLINE Vector Greater8(Vector a, Vector b) { return _mm256_cmpgt_epi8(a, b); }
    static BASE64_INLINE Vector Shuffle(Vector table, Vector indices) { return _mm256_shuffle_epi8(table, indices); }
    static BASE64_INLINE Vector ShiftRight4(Vector v) { return _mm256_srli_epi32(v, 4); }
    static BASE64_INLINE Vector MulHi16(Vector a, Vector b) { return _mm256_mulhi_epu16(a, b); }
    static BASE64_INLINE Vector MulLo16(Vector a, Vector b) { return _mm256_mullo_epi16(a, b); }
    static BASE64_INLINE Vector MaddUbs(Vector a, Vector b) { return _mm256_maddubs_epi16(a, b); }
    static BASE64_INLINE Vector Madd16(Vector a, Vector b) { return _mm256_madd_epi16(a, b); }

    static BASE64_INLINE Mask ZeroMask(Vector v) {
        return static_cast<Mask>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
    }
    static BASE64_INLINE bool IsZero(Vector v) { return _mm256_testz_si256(v, v); }
    // Whether every bit set in a is set in b.
    static BASE64_INLINE bool Within(Vector a, Vector b) { return _mm256_testc_si256(b, a); }
    static BASE64_INLINE unsigned CountBits(std::uint32_t bits) { return static_cast<unsigned>(__builtin_popcount(bits)); }
    // See Block16.h.
    static BASE64_INLINE bool AllDigits(Vector notDigits) { return IsZero(notDigits); }
    static BASE64_INLINE Mask DigitMask(Vector notDigits) { return ZeroMask(notDigits); }
    static BASE64_INLINE unsigned LowestSet(Mask bits) { return static_cast<unsigned>(__builtin_ctz(bits)); }

    // The 12 bytes at the front of each lane joined into the first 24.
    template <class Constants>
    static BASE64_INLINE Vector Join(Vector lanes, const Constants& constants) {
        return _mm256_permutevar8x32_epi32(lanes, constants[kJoinLanes]);
    }

    // 16 bytes at `first` and 16 at `first + stride`, each as a lane.
    static BASE64_INLINE Vector LoadLanes(const std::uint8_t* first, std::size_t stride) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + stride)), 1);
    }

    // The bytes of PackLanes, each lane's 12 at `stride` bytes from the
    // last: exactly 12 at `first`, and 16 written at `first + stride`.
    static BASE64_INLINE void StoreLanesApart(std::uint8_t* first, std::size_t stride, Vector lanes) {
        Store12(first, _mm256_castsi256_si128(lanes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + stride), _mm256_extracti128_si256(lanes, 1));
    }

    // Exactly the 24 bytes a block decodes to.
    static BASE64_INLINE void StoreBytes(std::uint8_t* out, Vector packed) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        StoreLow8(out + 16, _mm256_extracti128_si256(packed, 1));
    }
    // The first `count` (at most 24) bytes, nothing past them.
    static BASE64_INLINE void StorePart(std::uint8_t* out, Vector packed, std::size_t count) {
        if (count <= 16) return StorePart16(out, _mm256_castsi256_si128(packed), count);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        StorePart16(out + 16, _mm256_extracti128_si256(packed, 1), count - 16);
    }
    // Short text's last block: all 32 characters (see simd/Block.h).
    static BASE64_INLINE Vector LoadEnding(const std::uint8_t* p, std::size_t) { return Load(p); }
    // Its bytes up to the `pads` (0 to 2) "=" that end it: 16, then the 8
    // that end `pads` before the 24th.
    static BASE64_INLINE void StoreEnding(std::uint8_t* out, Vector packed, std::size_t, std::size_t pads) {
        const __m128i low = _mm256_castsi256_si128(packed);
        const __m128i high = _mm256_extracti128_si256(packed, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
        const __m128i last = pads == 0 ? high : pads == 1 ? _mm_alignr_epi8(high, low, 15) : _mm_alignr_epi8(high, low, 14);
        StoreLow8(out + 16 - pads, last);
    }

    // Appends the values whose bit is set in `keep` at `end`, in order;
    // returns the end past them. Each 8-byte quarter is compacted to its
    // front; the four pieces are stored one after the other, each
    // overwriting what its neighbour left past its kept bytes. Writes up to
    // 32 bytes past `end`.
    static BASE64_INLINE std::uint8_t* Compact(std::uint8_t* end, Vector values, Mask keep) {
        const __m128i lowLane = CompactShuffle16(keep & 0xFF, keep >> 8 & 0xFF);
        const __m128i highLane = CompactShuffle16(keep >> 16 & 0xFF, keep >> 24);
        const __m256i kept =
            _mm256_shuffle_epi8(values, _mm256_inserti128_si256(_mm256_castsi128_si256(lowLane), highLane, 1));
        const __m128i keptLow = _mm256_castsi256_si128(kept);
        const __m128i keptHigh = _mm256_extracti128_si256(kept, 1);
        StoreLow8(end, keptLow);
        StoreHigh8(end + CountBits(keep & 0xFF), keptLow);
        StoreLow8(end + CountBits(keep & 0xFFFF), keptHigh);
        StoreHigh8(end + CountBits(keep & 0xFFFFFF), keptHigh);
        return end + CountBits(keep);
    }
};

}  // namespace
}  // namespace base64x86

// The 64-byte block of the AVX-512 kernel (F, VL, BW, VBMI, VBMI2): the
// operations of the block contract (simd/Block.h) at 64 characters. Where
// the narrower blocks classify by nibbles, this one looks each byte's value
// up in a 128-entry table held in two registers; the byte masks make every
// partial load and store exact. Only a kernel compiled for those
// instruction sets may include it.
//
// Encoding and decoding follow "Base64 encoding and decoding at almost the
// speed of a memory copy" (2020).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base64/Tables.h"
#include "base64/simd/Block.h"
#include "base64/simd/Defaults.h"
#include "base64/simd/Inline.h"
#include "base64/x86/Constants.h"
#include "base64/x86/Registers.h"

namespace base64x86 {
namespace {

// Whether a 64-byte block's byte mask fits a general register. Where it
// does not (32-bit code), a mask that goes to general registers travels
// in halves and through memory: short text takes the 32- and 16-byte
// blocks, and gathering keeps its mask in a mask register (Block64Halves).
inline constexpr bool kWholeMasks = sizeof(void*) >= sizeof(std::uint64_t);

// A row of the constants, loaded.
BASE64_INLINE __m512i LoadRow64(Constant which) { return _mm512_load_si512(kRows[which].bytes); }

struct Classified64;

struct Block64 : BlockDefaults {
    using Vector = __m512i;
    using Mask = std::uint64_t;
    using Classified = Classified64;
    using Constants = base64simd::NoConstants;
    static constexpr std::size_t kWidth = 64;
    static constexpr std::size_t kBytes = 48;
    static constexpr std::size_t kPage = 4096;  // the smallest x86 page

    // The default clean step (CleanStep): stores held back until a test of
    // all four blocks made the step wait on its loads, from the caches and
    // more so from memory. Four lines a turn, a lane each: five blocks for
    // four MIME lines, not eight. With eight registers one constant comes
    // from memory, which costs far less than the three blocks; and a 16-byte
    // end's nibble constants beside the lookup table spill, so a line ends
    // in one more 64-byte block (the default LineEnding). Gathering as the
    // defaults have it: in 32-bit code block by block runs no slower for
    // this block either.
    using WrappedLines = base64simd::LinesALane;

    static BASE64_INLINE Vector Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static BASE64_INLINE Vector LoadAligned(const std::uint8_t* p) { return _mm512_load_si512(p); }
    static BASE64_INLINE void Store(std::uint8_t* p, Vector v) { _mm512_storeu_si512(p, v); }
    static BASE64_INLINE void StoreAligned(std::uint8_t* p, Vector v) { _mm512_store_si512(p, v); }
    static BASE64_INLINE Vector Zero() { return _mm512_setzero_si512(); }
    static BASE64_INLINE Vector Or(Vector a, Vector b) { return _mm512_or_si512(a, b); }
    static BASE64_INLINE Vector AndNot(Vector a, Vector b) { return _mm512_andnot_si512(a, b); }
    static BASE64_INLINE Vector Hold(Vector v) { return HoldInRegister(v); }

    // The first n (0 to 64) bytes: in 32-bit code, with no 64-bit bzhi,
    // from the bytes of a table that are zero.
    static BASE64_INLINE __mmask64 Below(std::size_t n) {
#if defined(__x86_64__)
        return _cvtu64_mask64(_bzhi_u64(~std::uint64_t{0}, n));
#else
        const Vector from = _mm512_loadu_si512(base64tables::kBytesFrom64.bytes + 64 - n);
        return _mm512_testn_epi8_mask(from, from);
#endif
    }
    // Whether the 64 bytes from p reach onto the next page while the first
    // n are all on p's: a masked access whose masked-off bytes fall on the
    // next page costs the CPU an assist of hundreds of cycles if that page
    // is not mapped, at every call.
    static BASE64_INLINE bool PastPage(const void* p, std::size_t n) {
        const std::size_t offset = reinterpret_cast<std::uintptr_t>(p) % kPage;
        return offset + 64 > kPage && offset + n <= kPage;
    }

    // The first n bytes at p, zero past them; reads nothing past them.
    // Near a page's end, by the masked load of the 64 bytes that end with
    // them (the bytes before them, masked off, are on the same page), moved
    // down.
    static BASE64_INLINE Vector LoadFirst(const std::uint8_t* p, std::size_t n) {
        if (PastPage(p, n)) [[unlikely]] {
            const std::size_t before = 64 - n;
            const Vector window = _mm512_maskz_loadu_epi8(_knot_mask64(Below(before)), p - before);
            const Vector from = _mm512_add_epi8(LoadRow64(kIota), _mm512_set1_epi8(static_cast<char>(before)));
            return _mm512_maskz_permutexvar_epi8(Below(n), from, window);
        }
        return _mm512_maskz_loadu_epi8(Below(n), p);
    }
    // The first n bytes of v at p, nothing past them. Near a page's end,
    // moved up into the 64 bytes that end with them.
    static BASE64_INLINE void StorePart(std::uint8_t* p, Vector v, std::size_t n) {
        if (PastPage(p, n)) [[unlikely]] {
            const std::size_t before = 64 - n;
            const Vector from = _mm512_sub_epi8(LoadRow64(kIota), _mm512_set1_epi8(static_cast<char>(before)));
            _mm512_mask_storeu_epi8(p - before, _knot_mask64(Below(before)), _mm512_permutexvar_epi8(from, v));
            return;
        }
        _mm512_mask_storeu_epi8(p, Below(n), v);
    }
    static BASE64_INLINE void StoreBytes(std::uint8_t* p, Vector packed) { StorePart(p, packed, kBytes); }
    // Short text's last block, 1 to 64 characters, masked (see simd/Block.h).
    static BASE64_INLINE Vector LoadEnding(const std::uint8_t* p, std::size_t n) { return LoadFirst(p, n); }
    static BASE64_INLINE void StoreEnding(std::uint8_t* p, Vector packed, std::size_t n, std::size_t pads) {
        StorePart(p, packed, n / 4 * 3 - pads);
    }

    template <class C>
    static BASE64_INLINE Classified Classify(Vector text, const C&);
    template <class C>
    static BASE64_INLINE Vector Values(const Classified& block, const C&);

    // Over what NotDigits gives, or an Or of such: whether no byte flags
    // junk, and a bit for each byte that does not.
    // (The mask is tested where it stands: in 32-bit code, comparing it as
    // an integer goes through memory.)
    static BASE64_INLINE bool AllDigits(Vector notDigits) {
        const __mmask64 junk = _mm512_movepi8_mask(notDigits);
        return _kortestz_mask64_u8(junk, junk);
    }
    // (By the top bits, inverted in a mask register: a test against a
    // constant row had the gathering loop make the row again at each block.)
    static BASE64_INLINE Mask DigitMask(Vector notDigits) {
        return static_cast<Mask>(_knot_mask64(_mm512_movepi8_mask(notDigits)));
    }
    static BASE64_INLINE unsigned LowestSet(Mask bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }

    // Each group's four 6-bit values joined into 24 bits of a 32-bit word,
    // by two multiply-adds, as NibbleBlock's PackLanes:
    //   00aaaaaa 00bbbbbb 00cccccc 00dddddd -> 00000000 aaaaaabb bbbbcccc ccdddddd
    // whose bytes 2, 1, 0 (kPackOrder) Pack and PackLanes take.
    static BASE64_INLINE Vector Joined(Vector values) {
        const Vector pairs = _mm512_maddubs_epi16(values, LoadRow64(kPairMultiplier));
        return _mm512_madd_epi16(pairs, LoadRow64(kQuadMultiplier));
    }

    // 64 digit values to 48 bytes at the front.
    template <class C>
    static BASE64_INLINE Vector Pack(Vector values, const C&) {
        return _mm512_permutexvar_epi8(LoadRow64(kPack64), Joined(values));
    }

    // Digit values to bytes, 12 at the front of each 16-byte lane.
    template <class C>
    static BASE64_INLINE Vector PackLanes(Vector values, const C&) {
        return _mm512_shuffle_epi8(Joined(values), LoadRow64(kPackShuffle));
    }

    // 16 bytes at each of `first` and the three that follow it `stride`
    // bytes apart, each as a lane.
    static BASE64_INLINE Vector LoadLanes(const std::uint8_t* first, std::size_t stride) {
        const auto lane = [&](std::size_t k) BASE64_LAMBDA_INLINE {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + k * stride));
        };
        const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(lane(0)), lane(1), 1);
        const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(lane(2)), lane(3), 1);
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }

    // The bytes of PackLanes, each lane's 12 exactly, at `first` and the
    // three that follow it `stride` (at least 16) bytes apart: each store
    // writes only its lane's bytes, from where that lane's place less its
    // offset in the block lies.
    static BASE64_INLINE void StoreLanesApart(std::uint8_t* first, std::size_t stride, Vector lanes) {
#if defined(__x86_64__)
        for (std::size_t k = 0; k < 4; ++k)
            _mm512_mask_storeu_epi8(first + k * (stride - 16), _cvtu64_mask64(std::uint64_t{0xFFF} << (16 * k)), lanes);
#else
        // In 32-bit code a mask above bit 31 is built on the stack, and the
        // store waits on it: the upper lanes are moved down and stored
        // under the lower lanes' masks.
        const Vector upper = _mm512_shuffle_i64x2(lanes, lanes, _MM_SHUFFLE(3, 2, 3, 2));
        for (std::size_t k = 0; k < 2; ++k) {
            const __mmask64 lane = 0xFFFu << (16 * k);
            _mm512_mask_storeu_epi8(first + k * (stride - 16), lane, lanes);
            _mm512_mask_storeu_epi8(first + 2 * stride + k * (stride - 16), lane, upper);
        }
#endif
    }

    // The 48 bytes at the front of `in` as 64 characters: each group a b c
    // permuted to the word b a c b (Tables.h); the multishift takes into
    // byte k of it the 8 bits from field k's start (kFieldBits), the field
    // in the low six; the permute of the alphabet reads those six.
    //
    //   word b a c b  bbbbbbbb cccccccc aaaaaaaa bbbbbbbb   (high byte left)
    //   multishift    ..444444 ..333333 ..222222 ..111111
    template <class C = Constants>
    static BASE64_INLINE Vector Encode(Vector in, const C& = {}) {
        const Vector spread = _mm512_permutexvar_epi8(LoadRow64(kSpread64), in);
        const Vector fields = _mm512_multishift_epi64_epi8(LoadRow64(kFieldShifts), spread);
        return _mm512_permutexvar_epi8(fields, LoadRow64(kAlphabet));
    }

    // Appends the values whose bit is set in `keep` at `end`, in order;
    // returns the end past them. Writes up to 64 bytes past `end`.
    static BASE64_INLINE std::uint8_t* Compact(std::uint8_t* end, Vector values, Mask keep) {
        _mm512_storeu_si512(end, _mm512_maskz_compress_epi8(keep, values));
        return end + __builtin_popcountll(keep);
    }
};

// A block of text and its values: exact for digits; in every other byte
// the top bit of the value or of the text is set.
struct Classified64 {
    __m512i text;
    __m512i values;
    // A byte's top bit set exactly where it is not a digit; its other
    // bits are noise, and the tests read that bit alone.
    BASE64_INLINE __m512i NotDigits() const { return _mm512_or_si512(values, text); }
    BASE64_INLINE bool Clean() const { return Block64::AllDigits(NotDigits()); }
};

template <class C>
BASE64_INLINE Classified64 Block64::Classify(Vector text, const C&) {
    return {text, _mm512_permutex2var_epi8(LoadRow64(kDecodeLow), text, LoadRow64(kDecodeHigh))};
}

template <class C>
BASE64_INLINE __m512i Block64::Values(const Classified& block, const C&) {
    return block.values;
}

// The 64-byte block for gathering in 32-bit code, where a 64-bit mask fits
// no general register: the digit mask stays in a mask register, and each
// half is moved out for its count on its own.
struct Block64Halves : Block64 {
    using Mask = __mmask64;
    static BASE64_INLINE Mask DigitMask(Vector notDigits) {
        return _mm512_testn_epi8_mask(notDigits, LoadRow64(kTopBits));
    }
    // The bits of each half in a general register.
    static BASE64_INLINE void Halves(Mask bits, std::uint32_t& low, std::uint32_t& high) {
        const __mmask64 upper = _kshiftri_mask64(bits, 32);
        asm("kmovd %1, %0" : "=r"(low) : "k"(bits));
        asm("kmovd %1, %0" : "=r"(high) : "k"(upper));
    }
    static BASE64_INLINE unsigned LowestSet(Mask bits) {
        std::uint32_t low, high;
        Halves(bits, low, high);
        return low != 0 ? static_cast<unsigned>(__builtin_ctz(low)) : 32 + static_cast<unsigned>(__builtin_ctz(high));
    }
    static BASE64_INLINE std::uint8_t* Compact(std::uint8_t* end, Vector values, Mask keep) {
        _mm512_storeu_si512(end, _mm512_maskz_compress_epi8(keep, values));
        std::uint32_t low, high;
        Halves(keep, low, high);
        return end + __builtin_popcount(low) + __builtin_popcount(high);
    }
};

}  // namespace
}  // namespace base64x86

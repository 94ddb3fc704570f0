// The 64-byte block of the AVX-512 kernel (F, BW, VBMI, VBMI2): the
// operations of Block16.h at 64 characters, and decoding steps of its own.
// Where the narrower blocks classify by nibbles, this one looks each byte's
// value up in a 128-entry table held in two registers; the byte masks make
// every partial load and store exact. Only a kernel compiled for those
// instruction sets may include it.
//
// Encoding and decoding follow "Base64 encoding and decoding at almost the
// speed of a memory copy" (2020).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "base64/Base64.h"
#include "base64/Tables.h"
#include "base64/x86/Block32.h"
#include "base64/x86/Inline.h"

namespace base64x86 {
namespace {

struct alignas(64) Row64 {
    std::uint8_t bytes[64];
};

// Each character below 128 to its digit value, or to 0x80 where it is not a
// digit: the low 64 and the high 64 for one two-table permute.
consteval Row64 DecodeRow(std::size_t half) {
    Row64 row{};
    for (std::size_t i = 0; i < 64; ++i) {
        const std::int16_t value = base64tables::kDecode[half * 64 + i];
        row.bytes[i] = value < 0 ? 0x80 : static_cast<std::uint8_t>(value);
    }
    return row;
}

// After the two multiply-adds each group's 24 bits stand in a 32-bit word,
// last byte first: the 3 bytes of each of the 16 words in order.
consteval Row64 PackRow() {
    Row64 row{};
    for (std::size_t g = 0; g < 16; ++g)
        for (std::size_t i = 0; i < 3; ++i) row.bytes[3 * g + i] = static_cast<std::uint8_t>(4 * g + 2 - i);
    return row;
}

// The same within each 16-byte lane, its 12 bytes at its front.
consteval Row64 PackLanesRow() {
    Row64 row{};
    for (std::size_t lane = 0; lane < 4; ++lane)
        for (std::size_t i = 0; i < 16; ++i) row.bytes[16 * lane + i] = i < 12 ? PackRow().bytes[i] : 0x80;
    return row;
}

// Encoding: each group of three bytes a b c of the 48 to the 32-bit word
// b a c b, from which one multishift takes the four 6-bit fields.
consteval Row64 SpreadRow() {
    Row64 row{};
    for (std::size_t g = 0; g < 16; ++g) {
        row.bytes[4 * g] = static_cast<std::uint8_t>(3 * g + 1);
        row.bytes[4 * g + 1] = static_cast<std::uint8_t>(3 * g);
        row.bytes[4 * g + 2] = static_cast<std::uint8_t>(3 * g + 2);
        row.bytes[4 * g + 3] = static_cast<std::uint8_t>(3 * g + 1);
    }
    return row;
}

consteval Row64 AlphabetRow() {
    Row64 row{};
    for (std::size_t i = 0; i < 64; ++i) row.bytes[i] = static_cast<std::uint8_t>(kBase64Alphabet[i]);
    return row;
}

struct Rows64 {
    Row64 decodeLow, decodeHigh, pack, packLanes, spread, alphabet, iota;
    // 64 bytes set, then 64 clear: the 64 loaded from 64 - n have the first
    // n set, a mask of n bytes in one load (for 32-bit code, see Below).
    std::uint8_t below[128];
};

consteval Rows64 MakeRows64() {
    Rows64 rows{DecodeRow(0), DecodeRow(1), PackRow(), PackLanesRow(), SpreadRow(), AlphabetRow(), {}, {}};
    for (std::size_t i = 0; i < 64; ++i) rows.iota.bytes[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < 64; ++i) rows.below[i] = 0xFF;
    return rows;
}

alignas(64) constexpr Rows64 kRows64 = MakeRows64();

// The four 6-bit fields of each word b a c b, as multishift counts: a's top
// six bits, then a's last two with b's top four, and so on.
inline constexpr long long kFieldShifts = 0x3036242a1016040a;

struct Block64 {
    using Vector = __m512i;
    using Mask = __mmask64;
    static constexpr std::size_t kWidth = 64;
    static constexpr std::size_t kBytes = 48;
    static constexpr std::size_t kPage = 4096;  // the smallest x86 page
#if !defined(__x86_64__)
    // In 32-bit code a 64-byte mask travels in halves: text that is not
    // clean or wrapped gathers faster at 32 bytes.
    using GatherBlock = Block32;
#endif

    static BASE64_INLINE Vector Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static BASE64_INLINE Vector LoadAligned(const std::uint8_t* p) { return _mm512_load_si512(p); }
    static BASE64_INLINE void Store(std::uint8_t* p, Vector v) { _mm512_storeu_si512(p, v); }
    static BASE64_INLINE void StoreAligned(std::uint8_t* p, Vector v) { _mm512_store_si512(p, v); }
    static BASE64_INLINE Vector Zero() { return _mm512_setzero_si512(); }
    static BASE64_INLINE Vector Or(Vector a, Vector b) { return _mm512_or_si512(a, b); }
    static BASE64_INLINE Vector AndNot(Vector a, Vector b) { return _mm512_andnot_si512(a, b); }

    // The first n (0 to 64) bytes.
    static BASE64_INLINE Mask Below(std::size_t n) {
#if defined(__x86_64__)
        return _cvtu64_mask64(_bzhi_u64(~std::uint64_t{0}, n));
#else
        return _mm512_movepi8_mask(_mm512_loadu_si512(kRows64.below + 64 - n));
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
            const Vector from = _mm512_add_epi8(_mm512_load_si512(kRows64.iota.bytes), _mm512_set1_epi8(static_cast<char>(before)));
            return _mm512_maskz_permutexvar_epi8(Below(n), from, window);
        }
        return _mm512_maskz_loadu_epi8(Below(n), p);
    }
    // The first n bytes of v at p, nothing past them. Near a page's end,
    // moved up into the 64 bytes that end with them.
    static BASE64_INLINE void StorePart(std::uint8_t* p, Vector v, std::size_t n) {
        if (PastPage(p, n)) [[unlikely]] {
            const std::size_t before = 64 - n;
            const Vector from = _mm512_sub_epi8(_mm512_load_si512(kRows64.iota.bytes), _mm512_set1_epi8(static_cast<char>(before)));
            _mm512_mask_storeu_epi8(p - before, _knot_mask64(Below(before)), _mm512_permutexvar_epi8(from, v));
            return;
        }
        _mm512_mask_storeu_epi8(p, Below(n), v);
    }
    static BASE64_INLINE void StoreBytes(std::uint8_t* p, Vector packed) { StorePart(p, packed, kBytes); }

    // A block of text and its values: exact for digits; in every other byte
    // the top bit of the value or of the text is set.
    struct Classified {
        Vector text;
        Vector values;
        // A byte's top bit set exactly where it is not a digit; its other
        // bits are noise, and the tests below read that bit alone.
        BASE64_INLINE Vector NotDigits() const { return _mm512_or_si512(values, text); }
        BASE64_INLINE bool Clean() const { return AllDigits(NotDigits()); }
    };

    static BASE64_INLINE Classified Classify(Vector text) {
        const Vector low = _mm512_load_si512(kRows64.decodeLow.bytes);
        const Vector high = _mm512_load_si512(kRows64.decodeHigh.bytes);
        return {text, _mm512_permutex2var_epi8(low, text, high)};
    }

    // Over what NotDigits gives, or an Or of such: whether no byte flags
    // junk, and a bit for each byte that does not.
    // (The mask is tested where it stands: in 32-bit code, comparing it as
    // an integer goes through memory.)
    static BASE64_INLINE bool AllDigits(Vector notDigits) {
        const Mask junk = _mm512_movepi8_mask(notDigits);
        return _kortestz_mask64_u8(junk, junk);
    }
    static BASE64_INLINE std::uint64_t DigitMask(Vector notDigits) {
        return static_cast<std::uint64_t>(_mm512_testn_epi8_mask(notDigits, _mm512_set1_epi8(static_cast<char>(0x80))));
    }

    // Each group's four 6-bit values joined into 24 bits of a 32-bit word,
    // by two multiply-adds.
    static BASE64_INLINE Vector Joined(Vector values) {
        const Vector pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
        return _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    }

    // 64 digit values to 48 bytes at the front.
    static BASE64_INLINE Vector Pack(Vector values) {
        return _mm512_permutexvar_epi8(_mm512_load_si512(kRows64.pack.bytes), Joined(values));
    }

    // Digit values to bytes, 12 at the front of each 16-byte lane.
    static BASE64_INLINE Vector PackLanes(Vector values) {
        return _mm512_shuffle_epi8(Joined(values), _mm512_load_si512(kRows64.packLanes.bytes));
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
        for (std::size_t k = 0; k < 4; ++k)
            _mm512_mask_storeu_epi8(first + k * (stride - 16), _cvtu64_mask64(std::uint64_t{0xFFF} << (16 * k)), lanes);
    }

    // The 48 bytes at the front of `in` as 64 characters.
    static BASE64_INLINE Vector Encode(Vector in) {
        const Vector spread = _mm512_permutexvar_epi8(_mm512_load_si512(kRows64.spread.bytes), in);
        const Vector fields = _mm512_multishift_epi64_epi8(_mm512_set1_epi64(kFieldShifts), spread);
        return _mm512_permutexvar_epi8(fields, _mm512_load_si512(kRows64.alphabet.bytes));
    }

    // Appends the values whose bit is set in `keep` at `end`, in order;
    // returns the end past them. Writes up to 64 bytes past `end`.
    static BASE64_INLINE std::uint8_t* Compact(std::uint8_t* end, Vector values, std::uint64_t keep) {
        _mm512_storeu_si512(end, _mm512_maskz_compress_epi8(keep, values));
        return end + __builtin_popcountll(keep);
    }
};

}  // namespace
}  // namespace base64x86

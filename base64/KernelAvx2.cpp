// The AVX2 kernel: 24 bytes to 32 characters per step, and 32 characters to
// 24 bytes, with the same stage for text that is not clean as the SSSE3
// kernel. Shorter remainders take 128-bit steps, then the portable kernel.
#include "base64/Kernels.h"
#include "base64/Simd128.h"

namespace {

using namespace base64simd;

#define BASE64_AVX2 __attribute__((target("avx2")))
#define BASE64_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

BASE64_AVX2_INLINE __m256i Broadcast(__m128i lane) { return _mm256_broadcastsi128_si256(lane); }

BASE64_AVX2_INLINE __m256i Translate32(__m256i indices) {
    __m256i shift = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
    shift = _mm256_or_si256(shift, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i offsets = Broadcast(_mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                                    '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                                                    '/' - 63, 'A', 0, 0));
    return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, shift), indices);
}

// 24 bytes, 12 in each lane, as 32 characters; see Encode12.
BASE64_AVX2_INLINE __m256i Encode24(__m256i in) {
    in = _mm256_shuffle_epi8(in, Broadcast(_mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10)));
    const __m256i ac =
        _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i bd =
        _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    return Translate32(_mm256_or_si256(ac, bd));
}

// See Classify16.
BASE64_AVX2_INLINE std::uint32_t Classify32(__m256i text, __m256i& values) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
    const __m256i lowNibbles = _mm256_and_si256(text, nibble);
    const __m256i lowClass = Broadcast(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                     0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A));
    const __m256i highClass = Broadcast(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                                      0x10, 0x10, 0x10, 0x10, 0x10, 0x10));
    const __m256i clash =
        _mm256_and_si256(_mm256_shuffle_epi8(lowClass, lowNibbles), _mm256_shuffle_epi8(highClass, highNibbles));
    const __m256i digit = _mm256_cmpeq_epi8(clash, _mm256_setzero_si256());
    const __m256i offsets = Broadcast(_mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
    values = _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(slash, highNibbles)));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(digit));
}

// 32 digit values to exactly 24 bytes at `out`.
BASE64_AVX2_INLINE void PackStore24(std::uint8_t* out, __m256i values) {
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i lanes = _mm256_shuffle_epi8(
        quads, Broadcast(_mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)));
    const __m256i packed = _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
}

// Decodes `count` staged values, a multiple of 4 below 32, into exactly
// count / 4 * 3 bytes.
BASE64_AVX2_INLINE std::size_t FlushStage32(const std::uint8_t* stage, std::size_t count, std::uint8_t* out) {
    if (count < 16) return FlushStage16(stage, count, out);
    Store12(out, Pack16(_mm_load_si128(reinterpret_cast<const __m128i*>(stage))));
    return 12 + FlushStage16(stage + 16, count - 16, out + 12);
}

BASE64_AVX2 void EncodeAvx2(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    std::size_t g = 0;
    // Each step reads 28 bytes (16 at g, 16 at g + 12) and consumes 24.
    for (; length - g >= 28; g += 24, out += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + g));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + g + 12));
        const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Encode24(bytes));
    }
    for (; length - g >= 16; g += 12, out += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Encode12(bytes));
    }
    base64portable::Encode(in + g, length - g, out);
}

BASE64_AVX2 std::size_t DecodeAvx2(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    alignas(32) std::uint8_t stage[96];
    std::size_t staged = 0;  // values in the stage; the stream is at a group boundary before them
    std::size_t j = 0;
    std::size_t k = 0;
    for (; length - j >= 32; j += 32) {
        __m256i values;
        const std::uint32_t digits = Classify32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + j)), values);
        if (digits == 0xFFFFFFFFu && staged % 4 == 0) {
            // Line ends keep whole groups in most real text: back to the
            // straight path as soon as the stage holds whole groups.
            if (staged != 0) k += FlushStage32(stage, staged, out + k);
            staged = 0;
            PackStore24(out + k, values);
            k += 24;
            continue;
        }
        staged += Compact16(_mm256_castsi256_si128(values), digits & 0xFFFF, stage + staged);
        staged += Compact16(_mm256_extracti128_si256(values, 1), digits >> 16, stage + staged);
        if (staged >= 32) {
            PackStore24(out + k, _mm256_load_si256(reinterpret_cast<const __m256i*>(stage)));
            k += 24;
            _mm256_store_si256(reinterpret_cast<__m256i*>(stage),
                               _mm256_load_si256(reinterpret_cast<const __m256i*>(stage + 32)));
            staged -= 32;
        }
    }
    if (staged % 4 == 0) {
        if (staged != 0) k += FlushStage32(stage, staged, out + k);
        staged = 0;
        for (; length - j >= 16; j += 16) {
            __m128i values;
            if (Classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + j)), values) != 0xFFFF) break;
            Store12(out + k, Pack16(values));
            k += 12;
        }
    }
    base64portable::Stream stream;
    k += base64portable::DecodeValues(stream, stage, staged, out + k);
    return k + base64portable::Decode(stream, text + j, length - j, out + k);
}

}  // namespace

constinit const Base64Kernel kBase64Avx2Kernel = {"avx2", &HasAvx2, &EncodeAvx2, &DecodeAvx2};

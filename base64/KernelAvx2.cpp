// The AVX2 kernel: 24 bytes to 32 characters per step, and 32 characters to
// 24 bytes; short text, wrapped lines and other junk take paths of their own
// (see DecodeAvx2). Shorter remainders take 128-bit steps, then the portable
// kernel.
#include "base64/Base64.h"
#include "base64/Kernels.h"
#include "base64/Simd128.h"

#include <cstring>

namespace {

using namespace base64simd;

// Every CPU with AVX2 counts bits in one instruction; a virtual machine
// could still hide it, so the kernel asks for both.
#define BASE64_AVX2 __attribute__((target("avx2,popcnt")))
#define BASE64_AVX2_INLINE __attribute__((target("avx2,popcnt"), always_inline)) inline

bool HasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"); }

BASE64_AVX2_INLINE __m256i Broadcast(__m128i lane) { return _mm256_broadcastsi128_si256(lane); }

// The encoder's constants as whole vectors in memory, one load each: left to
// itself, the compiler builds each in several instructions at every call.
struct alignas(32) EncodeConstants {
    std::uint32_t acMask[8], acMultiplier[8], bdMask[8], bdMultiplier[8];
    std::int8_t fiftyOne[32], twentyFive[32], offsets[32], spread[32], spreadFirst[32];
};

constexpr EncodeConstants kEncodeConstants = {
    {0x0FC0FC00, 0x0FC0FC00, 0x0FC0FC00, 0x0FC0FC00, 0x0FC0FC00, 0x0FC0FC00, 0x0FC0FC00, 0x0FC0FC00},
    {0x04000040, 0x04000040, 0x04000040, 0x04000040, 0x04000040, 0x04000040, 0x04000040, 0x04000040},
    {0x003F03F0, 0x003F03F0, 0x003F03F0, 0x003F03F0, 0x003F03F0, 0x003F03F0, 0x003F03F0, 0x003F03F0},
    {0x01000010, 0x01000010, 0x01000010, 0x01000010, 0x01000010, 0x01000010, 0x01000010, 0x01000010},
    {51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51,
     51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51},
    {25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25,
     25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25},
    {'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
     '0' - 52, '+' - 62, '/' - 63, 0, 0,
     'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
     '0' - 52, '+' - 62, '/' - 63, 0, 0},
    {5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14, 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10},
    {1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10},
};

// The constants in registers. Loaded through an address the optimizer
// cannot see into, so that each is one load rather than being rebuilt in
// several instructions at every use; loaded once, before any store, since
// a store could alias that address.
struct EncodeVectors {
    __m256i acMask, acMultiplier, bdMask, bdMultiplier, fiftyOne, twentyFive, offsets, spread, spreadFirst;
};

BASE64_AVX2_INLINE __m256i Load(const void* constant) {
    return _mm256_load_si256(static_cast<const __m256i*>(constant));
}

BASE64_AVX2_INLINE EncodeVectors LoadEncodeVectors() {
    const EncodeConstants* c = &kEncodeConstants;
    asm("" : "+r"(c));
    return {Load(c->acMask),    Load(c->acMultiplier), Load(c->bdMask), Load(c->bdMultiplier), Load(c->fiftyOne),
            Load(c->twentyFive), Load(c->offsets),      Load(c->spread), Load(c->spreadFirst)};
}

BASE64_AVX2_INLINE __m256i Translate32(__m256i indices, const EncodeVectors& c) {
    const __m256i range =
        _mm256_sub_epi8(_mm256_subs_epu8(indices, c.fiftyOne), _mm256_cmpgt_epi8(indices, c.twentyFive));
    return _mm256_add_epi8(_mm256_shuffle_epi8(c.offsets, range), indices);
}

// 24 bytes, 12 in each lane where `spread` picks them, as 32 characters;
// see Encode12.
BASE64_AVX2_INLINE __m256i Encode24(__m256i in, __m256i spread, const EncodeVectors& c) {
    in = _mm256_shuffle_epi8(in, spread);
    const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(in, c.acMask), c.acMultiplier);
    const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(in, c.bdMask), c.bdMultiplier);
    return Translate32(_mm256_or_si256(ac, bd), c);
}

// The decoder's constants (see NotDigits16, Values16, Pack16), whole.
struct alignas(32) DecodeConstants {
    std::int8_t nibbles[32], lowClass[32], highClass[32], slash[32], offsets[32];
    std::uint32_t pairMultiplier[8], quadMultiplier[8];
    std::int8_t packShuffle[32];
    std::uint32_t packPermute[8];
};

constexpr DecodeConstants kDecodeConstants = {
    {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
     15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15},
    {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
     0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A},
    {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
     0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},
    {'/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/',
     '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/'},
    {0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x01400140, 0x01400140, 0x01400140, 0x01400140, 0x01400140, 0x01400140, 0x01400140, 0x01400140},
    {0x00011000, 0x00011000, 0x00011000, 0x00011000, 0x00011000, 0x00011000, 0x00011000, 0x00011000},
    {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1},
    {0, 1, 2, 4, 5, 6, 3, 7},
};

enum DecodeConstant : int {
    kNibbles,
    kLowClass,
    kHighClass,
    kSlash,
    kValueOffsets,
    kPairMultiplier,
    kQuadMultiplier,
    kPackShuffle,
    kPackPermute,
};

BASE64_AVX2_INLINE __m128i Load16(const void* constant) {
    return _mm_load_si128(static_cast<const __m128i*>(constant));
}

// The constants, `c[kSlash]` and so on, built where each is used as the
// compiler sees fit: what the loops want, which hoist them where registers
// allow and read them from memory where they do not.
struct BuiltDecodeVectors {
    BASE64_AVX2_INLINE __m256i operator[](DecodeConstant which) const {
        const DecodeConstants& c = kDecodeConstants;
        switch (which) {
            case kNibbles: return _mm256_set1_epi8(c.nibbles[0]);
            case kLowClass: return Broadcast(Load16(c.lowClass));
            case kHighClass: return Broadcast(Load16(c.highClass));
            case kSlash: return _mm256_set1_epi8(c.slash[0]);
            case kValueOffsets: return Broadcast(Load16(c.offsets));
            case kPairMultiplier: return _mm256_set1_epi32(static_cast<int>(c.pairMultiplier[0]));
            case kQuadMultiplier: return _mm256_set1_epi32(static_cast<int>(c.quadMultiplier[0]));
            case kPackShuffle: return Broadcast(Load16(c.packShuffle));
            case kPackPermute: break;
        }
        return _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    }
};

// The constants loaded once, one instruction each, through an address the
// optimizer cannot see into (it would rebuild most of them in several
// instructions at each use): what a short call wants, with registers to
// keep them in.
struct LoadedDecodeVectors {
    __m256i nibbles, lowClass, highClass, slash, offsets, pairMultiplier, quadMultiplier, packShuffle, packPermute;
    BASE64_AVX2_INLINE __m256i operator[](DecodeConstant which) const {
        switch (which) {
            case kNibbles: return nibbles;
            case kLowClass: return lowClass;
            case kHighClass: return highClass;
            case kSlash: return slash;
            case kValueOffsets: return offsets;
            case kPairMultiplier: return pairMultiplier;
            case kQuadMultiplier: return quadMultiplier;
            case kPackShuffle: return packShuffle;
            case kPackPermute: break;
        }
        return packPermute;
    }
};

BASE64_AVX2_INLINE LoadedDecodeVectors LoadDecodeVectors() {
    const DecodeConstants* c = &kDecodeConstants;
    asm("" : "+r"(c));
    return {Load(c->nibbles),        Load(c->lowClass),    Load(c->highClass),
            Load(c->slash),          Load(c->offsets),     Load(c->pairMultiplier),
            Load(c->quadMultiplier), Load(c->packShuffle), Load(c->packPermute)};
}

template <class Vectors = BuiltDecodeVectors>
BASE64_AVX2_INLINE __m256i HighNibbles32(__m256i text, const Vectors& c = {}) {
    return _mm256_and_si256(_mm256_srli_epi32(text, 4), c[kNibbles]);
}

// See NotDigits16.
template <class Vectors = BuiltDecodeVectors>
BASE64_AVX2_INLINE __m256i NotDigits32(__m256i text, __m256i& highNibbles, const Vectors& c = {}) {
    highNibbles = HighNibbles32(text, c);
    const __m256i lowNibbles = _mm256_and_si256(text, c[kNibbles]);
    return _mm256_and_si256(_mm256_shuffle_epi8(c[kLowClass], lowNibbles),
                            _mm256_shuffle_epi8(c[kHighClass], highNibbles));
}

// See Values16.
template <class Vectors = BuiltDecodeVectors>
BASE64_AVX2_INLINE __m256i Values32(__m256i text, __m256i highNibbles, const Vectors& c = {}) {
    const __m256i slash = _mm256_cmpeq_epi8(text, c[kSlash]);
    return _mm256_add_epi8(text, _mm256_shuffle_epi8(c[kValueOffsets], _mm256_add_epi8(slash, highNibbles)));
}

// 32 digit values to 24 bytes, 12 at the start of each lane.
template <class Vectors = BuiltDecodeVectors>
BASE64_AVX2_INLINE __m256i PackLanes32(__m256i values, const Vectors& c = {}) {
    const __m256i pairs = _mm256_maddubs_epi16(values, c[kPairMultiplier]);
    const __m256i quads = _mm256_madd_epi16(pairs, c[kQuadMultiplier]);
    return _mm256_shuffle_epi8(quads, c[kPackShuffle]);
}

// 32 digit values to 24 bytes, in the first 24 bytes of the result.
template <class Vectors = BuiltDecodeVectors>
BASE64_AVX2_INLINE __m256i Pack32(__m256i values, const Vectors& c = {}) {
    return _mm256_permutevar8x32_epi32(PackLanes32(values, c), c[kPackPermute]);
}

// 32 digit values to 24 bytes, stored one lane after the other without the
// permute that joins them: 28 bytes written.
BASE64_AVX2_INLINE void StoreLanes(std::uint8_t* out, __m256i values) {
    const __m256i lanes = PackLanes32(values);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(lanes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(lanes, 1));
}

// Stores the first `count` (at most 24) bytes of `packed`, nothing past them.
BASE64_AVX2_INLINE void StorePart32(std::uint8_t* out, __m256i packed, std::size_t count) {
    if (count <= 16) return StorePart(out, _mm256_castsi256_si128(packed), count);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    StorePart(out + 16, _mm256_extracti128_si256(packed, 1), count - 16);
}

// Stores the 24 bytes Pack32 leaves, and nothing past them.
BASE64_AVX2_INLINE void Store24(std::uint8_t* out, __m256i packed) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    StoreLow8(out + 16, _mm256_extracti128_si256(packed, 1));
}

// The last one or two bytes as a padded group of four characters.
BASE64_AVX2_INLINE void EncodePartial(const std::uint8_t* in, std::size_t rest, std::uint8_t* out) {
    const std::uint32_t v = std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0u);
    const std::uint32_t third = rest == 2 ? static_cast<std::uint8_t>(kBase64Alphabet[v >> 6 & 63]) : '=';
    const std::uint32_t chars = static_cast<std::uint8_t>(kBase64Alphabet[v >> 18]) |
                                std::uint32_t{static_cast<std::uint8_t>(kBase64Alphabet[v >> 12 & 63])} << 8 |
                                third << 16 | std::uint32_t{'='} << 24;
    std::memcpy(out, &chars, 4);
}

// The 24 bytes that end at `end`, read from 32 before it (dwords moved to
// where Encode24 wants them, 12 bytes at the start of each lane).
BASE64_AVX2_INLINE void EncodeEnding(const std::uint8_t* end, std::uint8_t* out, const EncodeVectors& c) {
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 32)),
                                                      _mm256_setr_epi32(2, 3, 4, 4, 5, 6, 7, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Encode24(bytes, c.spreadFirst, c));
}

BASE64_AVX2 void EncodeAvx2(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    std::size_t g = 0;
    std::uint8_t* o = out;
    if (length < 28) {
        EncodeSteps12(in, length, g, o);
        return base64portable::Encode(in + g, length - g, o);
    }
    const EncodeVectors c = LoadEncodeVectors();
    // Each step reads 28 bytes, from 4 before its group to 24 after it, and
    // consumes 24, so lane 0 finds its 12 bytes at 4..15 and lane 1 at 0..11
    // (`spread`). The first step has nothing before it and reads 16 + 16.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        Encode24(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), c.spreadFirst, c));
    g = 24;
    o += 32;
    for (; length - g >= 28; g += 24, o += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + g - 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), Encode24(bytes, c.spread, c));
    }
    const std::size_t whole = length / 3 * 3;
    if (whole >= 32) {
        // The last whole groups in one more step, over the 24 bytes that end
        // them (again over groups already written, the same characters), read
        // without passing the end; then the partial group.
        // Fewer than 28 bytes are left: at most one step more before it.
        if (whole - g > 24) EncodeEnding(in + g + 24, o, c);
        if (whole > g) EncodeEnding(in + whole, out + (whole - 24) / 3 * 4, c);
        if (length != whole) EncodePartial(in + whole, length - whole, out + whole / 3 * 4);
        return;
    }
    EncodeSteps12(in, length, g, o);
    base64portable::Encode(in + g, length - g, o);
}

// 24 decoded bytes at `out`, or 32 where the capacity allows; the 8 past
// the real ones are overwritten by what follows or lie past the result.
BASE64_AVX2_INLINE void StoreDecoded32(std::uint8_t* out, std::size_t k, std::size_t capacity, __m256i packed) {
    if (k + 32 <= capacity) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), packed);
    else Store24(out + k, packed);
}

// A block of text, loaded and classified.
struct Block32 {
    __m256i text;
    __m256i highNibbles;
    __m256i notDigits;
};

template <class Vectors = BuiltDecodeVectors>
BASE64_AVX2_INLINE Block32 Load32(const std::uint8_t* p, const Vectors& c = {}) {
    Block32 block;
    block.text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    block.notDigits = NotDigits32(block.text, block.highNibbles, c);
    return block;
}

BASE64_AVX2_INLINE bool IsClean(const Block32& block) { return _mm256_testz_si256(block.notDigits, block.notDigits); }

// Decodes clean 32-character blocks from text[j] on while they come and the
// buffer has room for wide stores, two at a time. Works on pointers, so that
// the loop keeps everything in registers even in 32-bit code. True when it
// stopped at a block that is not clean, left in `stop`.
BASE64_AVX2_INLINE bool DecodeClean32(const std::uint8_t* text, std::size_t length, std::size_t& j, std::uint8_t* out,
                                      std::size_t& k, std::size_t capacity, Block32& stop) {
    if (length - j < 32) return false;
    const std::uint8_t* p = text + j;
    const std::uint8_t* const last = text + length - 32;
    std::uint8_t* o = out + k;
    std::uint8_t* const outEnd = out + capacity;
    bool dirty = false;
    while (last - p >= 32 && outEnd - o >= 56) {
        const Block32 first = Load32(p);
        const Block32 second = Load32(p + 32);
        const __m256i notDigits = _mm256_or_si256(first.notDigits, second.notDigits);
        if (!_mm256_testz_si256(notDigits, notDigits)) {
            if (IsClean(first)) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), Pack32(Values32(first.text, first.highNibbles)));
                p += 32;
                o += 24;
                stop = second;
            } else {
                stop = first;
            }
            dirty = true;
            break;
        }
        StoreLanes(o, Values32(first.text, first.highNibbles));
        StoreLanes(o + 24, Values32(second.text, second.highNibbles));
        p += 64;
        o += 48;
    }
    while (!dirty && p <= last && outEnd - o >= 32) {
        const Block32 block = Load32(p);
        if (!IsClean(block)) {
            stop = block;
            dirty = true;
            break;
        }
        StoreLanes(o, Values32(block.text, block.highNibbles));
        p += 32;
        o += 24;
    }
    j = static_cast<std::size_t>(p - text);
    k = static_cast<std::size_t>(o - out);
    return dirty;
}

// Decodes 32 staged values to `o`: a wide store where the buffer has room.
BASE64_AVX2_INLINE void DrainBlock32(const std::uint8_t* from, std::uint8_t* o, const std::uint8_t* outEnd) {
    const __m256i packed = Pack32(_mm256_load_si256(reinterpret_cast<const __m256i*>(from)));
    if (outEnd - o >= 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), packed);
    else Store24(o, packed);
}

// Whether text[from, to), a whole number of blocks, is all digits.
BASE64_AVX2_INLINE bool IsCleanRun(const std::uint8_t* from, const std::uint8_t* to) {
    __m256i notDigits = _mm256_setzero_si256();
    for (; from != to; from += 32) notDigits = _mm256_or_si256(notDigits, Load32(from).notDigits);
    return _mm256_testz_si256(notDigits, notDigits);
}

// Gathers the digit values of 32-character blocks into the (empty) stage
// and decodes them 32 at a time once the stage is full: by then the narrow
// stores that wrote most of them are done, and loads need not wait on them.
// Returns when a long clean run has brought the stream back to a group
// boundary, with the stage empty, or when fewer than 32 characters are left,
// with what is staged at the stage's front.
BASE64_AVX2_INLINE void Gather32(const std::uint8_t* text, std::size_t length, std::size_t& j, std::uint8_t* out,
                                 std::size_t& k, std::size_t capacity, Stage& stage, std::size_t& staged) {
    if (length - j < 32) return;
    const std::uint8_t* p = text + j;
    const std::uint8_t* const last = text + length - 32;
    std::uint8_t* o = out + k;
    const std::uint8_t* const outEnd = out + capacity;
    std::uint8_t* const base = stage.values;
    std::uint8_t* end = base;
    while (p <= last) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i highNibbles;
        const __m256i notDigits = NotDigits32(block, highNibbles);
        const __m256i values = Values32(block, highNibbles);
        p += 32;
        // Without a branch on the content: a noisy text's clean and dirty
        // blocks follow no pattern a branch predictor could learn.
        const auto digits = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(notDigits, _mm256_setzero_si256())));
        // Each 8-byte quarter is compacted to its front; the four pieces are
        // stored one after the other, each overwriting what its neighbour
        // left past its kept bytes.
        const __m128i lowLane = CompactShuffle16(digits & 0xFF, digits >> 8 & 0xFF);
        const __m128i highLane = CompactShuffle16(digits >> 16 & 0xFF, digits >> 24);
        const __m256i kept =
            _mm256_shuffle_epi8(values, _mm256_inserti128_si256(_mm256_castsi128_si256(lowLane), highLane, 1));
        const __m128i keptLow = _mm256_castsi256_si128(kept);
        const __m128i keptHigh = _mm256_extracti128_si256(kept, 1);
        StoreLow8(end, keptLow);
        StoreHigh8(end + __builtin_popcount(digits & 0xFF), keptLow);
        StoreLow8(end + __builtin_popcount(digits & 0xFFFF), keptHigh);
        StoreHigh8(end + __builtin_popcount(digits & 0xFFFFFF), keptHigh);
        end += __builtin_popcount(digits);
        if (end - base <= static_cast<std::ptrdiff_t>(Stage::kSize) - 32) continue;
        // No room for another block: decode the whole blocks of values.
        const std::uint8_t* from = base;
        for (; end - from >= 32; from += 32, o += 24) DrainBlock32(from, o, outEnd);
        const auto rest = static_cast<std::size_t>(end - from);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(end), _mm256_setzero_si256());
        const __m256i left = _mm256_load_si256(reinterpret_cast<const __m256i*>(from));
        // (The stage is full only after far more than four blocks.)
        if (rest % 4 == 0 && IsCleanRun(p - 128, p)) {
            // Clean for a while, at a group boundary: decode the rest (past
            // it the stage holds leftovers; only whole groups are stored)
            // and go back to the straight path.
            StorePart32(o, Pack32(left), rest / 4 * 3);
            o += rest / 4 * 3;
            end = base;
            break;
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(base), left);
        end = base + rest;
    }
    j = static_cast<std::size_t>(p - text);
    k = static_cast<std::size_t>(o - out);
    staged = static_cast<std::size_t>(end - base);
}

// Bytes at and past 32 set: loaded from `pads` on, the last `pads` bytes.
alignas(64) constexpr std::uint8_t kTailMask[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The 8 bytes of `packed` that end `pads` (0 to 2) before its 24th.
BASE64_AVX2_INLINE __m128i Last8Of24(__m256i packed, std::size_t pads) {
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    if (pads == 0) return high;
    return pads == 1 ? _mm_alignr_epi8(high, low, 15) : _mm_alignr_epi8(high, low, 14);
}

// The 4 bytes of `packed` that end `pads` (0 to 2) before its 12th.
BASE64_AVX2_INLINE std::uint32_t Last4Of12(__m128i packed, std::size_t pads) {
    if (pads == 0) return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    return static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(pads == 1 ? _mm_srli_si128(packed, 7) : _mm_srli_si128(packed, 6)));
}

// Short text of 16 to 128 characters, a whole number of groups, all digits
// but for up to two "=" at its end: the blocks are read once, the last one
// overlapping its neighbour at a group boundary, and each writes exactly its
// own bytes (the last one's bytes up to the padding). Returns the count
// written, or 0 for text with anything else in it.
BASE64_AVX2_INLINE std::size_t DecodeShort(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    const std::size_t pads = (text[length - 1] == '=') + (text[length - 1] == '=' && text[length - 2] == '=');
    const std::size_t count = length / 4 * 3 - pads;
    if (length < 32) {
        __m128i highFirst, highLast;
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + length - 16));
        const __m128i padding = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailMask + 16 + pads));
        const __m128i notDigits =
            _mm_or_si128(NotDigits16(first, highFirst), _mm_andnot_si128(padding, NotDigits16(last, highLast)));
        if (!_mm_testz_si128(notDigits, notDigits)) return 0;
        Store12(out, Pack16(Values16(first, highFirst)));
        std::uint8_t* const to = out + (length - 16) / 4 * 3;
        // A digit value only, 0, where the padding stands: its sum with the
        // digit before it must not carry.
        const __m128i packed = Pack16(_mm_andnot_si128(padding, Values16(last, highLast)));
        StoreLow8(to, packed);
        const std::uint32_t tail = Last4Of12(packed, pads);
        std::memcpy(to + 8 - pads, &tail, 4);
        return count;
    }
    // Decoded as they are read; the buffer's capacity is `count`, and what
    // is written there before junk is found is scratch for the general path.
#if defined(__x86_64__)
    const LoadedDecodeVectors c = LoadDecodeVectors();
#else
    // (Eight vector registers cannot keep them.)
    const BuiltDecodeVectors c;
#endif
    __m256i notDigits = _mm256_setzero_si256();
    for (std::size_t i = 0; i + 32 < length; i += 32) {
        const Block32 block = Load32(text + i, c);
        notDigits = _mm256_or_si256(notDigits, block.notDigits);
        Store24(out + i / 4 * 3, Pack32(Values32(block.text, block.highNibbles, c), c));
    }
    const Block32 block = Load32(text + length - 32, c);
    const __m256i padding = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTailMask + pads));
    notDigits = _mm256_or_si256(notDigits, _mm256_andnot_si256(padding, block.notDigits));
    if (!_mm256_testz_si256(notDigits, notDigits)) return 0;
    const __m256i packed = Pack32(_mm256_andnot_si256(padding, Values32(block.text, block.highNibbles, c)), c);
    std::uint8_t* const lastOut = out + (length - 32) / 4 * 3;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lastOut), _mm256_castsi256_si128(packed));
    StoreLow8(lastOut + 16 - pads, Last8Of24(packed, pads));
    return count;
}

// See DecodeLines16; lines of at least 32 characters, in 32-byte blocks.
BASE64_AVX2_INLINE void DecodeLines(const std::uint8_t* text, std::size_t length, std::size_t& j, std::uint8_t* out,
                                    std::size_t& k, std::size_t capacity, const Lines& lines) {
    const std::size_t width = lines.width;
    const std::size_t step = width + lines.endLength;
    const std::size_t bytes = width / 4 * 3;
    if (length - j < step) return;
    const std::uint8_t* q = text + j;
    const std::uint8_t* const lastLine = text + length - step;
    std::uint8_t* o = out + k;
    const std::uint8_t* const outEnd = out + capacity;
    // The last block of a line stores 8 bytes past the line's.
    while (q <= lastLine && static_cast<std::size_t>(outEnd - o) >= bytes + 8) {
        __m256i notDigits = _mm256_setzero_si256();
        for (std::size_t i = 0; i + 32 < width; i += 32) {
            const Block32 block = Load32(q + i);
            notDigits = _mm256_or_si256(notDigits, block.notDigits);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i / 4 * 3), Pack32(Values32(block.text, block.highNibbles)));
        }
        const Block32 block = Load32(q + width - 32);
        notDigits = _mm256_or_si256(notDigits, block.notDigits);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + bytes - 24), Pack32(Values32(block.text, block.highNibbles)));
        // Written out rather than through LineEnds: so, this loop measured
        // about a tenth faster.
        const bool ended = q[width] == lines.end[0] && (lines.endLength == 1 || q[width + 1] == lines.end[1]);
        if (!ended || !_mm256_testz_si256(notDigits, notDigits)) break;
        q += step;
        o += bytes;
    }
    j = static_cast<std::size_t>(q - text);
    k = static_cast<std::size_t>(o - out);
}

// Clean blocks decode straight, two at a time. At the first block with
// anything else in it: where the clean run since `lineStart` is a line of a
// wrapped text, its end is decoded and the lines that follow are taken as
// such (see DecodeLines); otherwise the digits are gathered (see Gather32)
// until a long clean run allows the straight path again. The last 16-byte
// steps are those of the SSSE3 kernel.
__attribute__((target("avx2,popcnt"), noinline)) std::size_t DecodeLong(const std::uint8_t* text, std::size_t length,
                                                                        std::uint8_t* out) {
    const std::size_t capacity = base64portable::DecodeCapacity(text, length);
    Stage stage;
    std::size_t staged = 0;
    std::size_t j = 0;
    std::size_t k = 0;
    std::size_t lineStart = 0;
    while (length - j >= 32) {
        Block32 classified;
        if (!DecodeClean32(text, length, j, out, k, capacity, classified)) {
            if (length - j < 32) break;
            classified = Load32(text + j);
        }
        if (IsClean(classified)) {
            // Clean, but too near the end of the buffer for a wide store.
            StoreDecoded32(out, k, capacity, Pack32(Values32(classified.text, classified.highNibbles)));
            k += 24;
            j += 32;
            continue;
        }
        const auto digits = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(classified.notDigits, _mm256_setzero_si256())));
        const std::size_t junk = j + static_cast<unsigned>(__builtin_ctz(~digits));
        Lines lines{junk - lineStart, 1, {text[junk], 0}};
        if (lines.width >= 32 && lines.width % 4 == 0 && length - junk >= 3 && base64tables::kDecode[text[junk + 2]] >= 0) {
            if (base64tables::kDecode[text[junk + 1]] < 0) {
                lines.endLength = 2;
                lines.end[1] = text[junk + 1];
            }
            // The rest of this line: its last 32 characters decoded again,
            // over groups already written, then the lines that follow.
            if (junk != j) {
                const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + junk - 32));
                k += (junk - j) / 4 * 3;
                StoreDecoded32(out, k - 24, capacity, Pack32(Values32(tail, HighNibbles32(tail))));
            }
            j = junk + lines.endLength;
            DecodeLines(text, length, j, out, k, capacity, lines);
            lineStart = j;
            continue;
        }
        Gather32(text, length, j, out, k, capacity, stage, staged);
        if (staged != 0) break;
        lineStart = j;
    }
    std::size_t runStart = j;
    DecodeSteps16(text, length, j, runStart, out, k, capacity, stage, staged);
    return FinishDecode(text, length, j, out, k, capacity, stage, staged);
}

// Short text takes its own path, which needs no stage and saves the longer
// path's set-up. A line end after the text adds nothing to it and is left
// out of the short path's view; the capacity, reckoned from the whole
// length, is only larger.
BASE64_AVX2 std::size_t DecodeAvx2(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    std::size_t digits = length;
    if (digits >= 2 && text[digits - 1] == '\n') digits -= text[digits - 2] == '\r' ? 2 : 1;
    if (digits >= 16 && digits <= 128 && digits % 4 == 0) {
        if (const std::size_t count = DecodeShort(text, digits, out)) return count;
    }
    return DecodeLong(text, length, out);
}

}  // namespace

constinit const Base64Kernel kBase64Avx2Kernel = {"avx2", &HasAvx2, &EncodeAvx2, &DecodeAvx2};

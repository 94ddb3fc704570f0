// 128-bit steps shared by the SSSE3 and AVX2 kernels. Each is compiled for
// SSSE3 and inlined into its caller; nothing here runs unless the CPU has it.
#pragma once

#include <immintrin.h>

#include <cstring>

#include "base64/Kernels.h"
#include "base64/Tables.h"

#define BASE64_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

namespace base64simd {

// 6-bit values (one per byte) to their digit characters: each range of
// values gets its own offset, picked by a small index.
BASE64_SSSE3_INLINE __m128i Translate(__m128i indices) {
    // 0..25 -> 0, 26..51 -> 1, 52..61 -> 2..11, 62 -> 12, 63 -> 13
    const __m128i range = _mm_sub_epi8(_mm_subs_epu8(indices, _mm_set1_epi8(51)),
                                       _mm_cmpgt_epi8(indices, _mm_set1_epi8(25)));
    const __m128i offsets = _mm_setr_epi8('A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0);
    return _mm_add_epi8(_mm_shuffle_epi8(offsets, range), indices);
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

BASE64_SSSE3_INLINE __m128i HighNibbles16(__m128i text) {
    return _mm_and_si128(_mm_srli_epi32(text, 4), _mm_set1_epi8(0x0F));
}

// Classifies 16 text bytes: the result is zero exactly in the bytes that are
// digits (a digit's low- and high-nibble classes share no bit).
BASE64_SSSE3_INLINE __m128i NotDigits16(__m128i text, __m128i& highNibbles) {
    highNibbles = HighNibbles16(text);
    const __m128i lowNibbles = _mm_and_si128(text, _mm_set1_epi8(0x0F));
    const __m128i lowClass = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i highClass = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10);
    return _mm_and_si128(_mm_shuffle_epi8(lowClass, lowNibbles), _mm_shuffle_epi8(highClass, highNibbles));
}

// A bit for each byte that is a digit.
BASE64_SSSE3_INLINE unsigned DigitMask16(__m128i notDigits) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(notDigits, _mm_setzero_si128())));
}

// Each digit's value; garbage where there is no digit.
BASE64_SSSE3_INLINE __m128i Values16(__m128i text, __m128i highNibbles) {
    // Offset by high nibble; "/" shares its nibble with "+" and gets its own.
    const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i slash = _mm_cmpeq_epi8(text, _mm_set1_epi8('/'));
    return _mm_add_epi8(text, _mm_shuffle_epi8(offsets, _mm_add_epi8(slash, highNibbles)));
}

// 16 digit values to 12 bytes, in the first 12 bytes of the result.
BASE64_SSSE3_INLINE __m128i Pack16(__m128i values) {
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    return _mm_shuffle_epi8(quads, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// Stores exactly the 12 bytes that Pack16 leaves.
BASE64_SSSE3_INLINE void Store12(std::uint8_t* out, __m128i packed) {
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(packed));
    const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(out + 8, &last, 4);
}

// Stores the first `count` bytes of `bytes`, and nothing past them.
BASE64_SSSE3_INLINE void StorePart(std::uint8_t* out, __m128i bytes, std::size_t count) {
    alignas(16) std::uint8_t staged[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(staged), bytes);
    std::memcpy(out, staged, count);
}

// Encodes 12 bytes per step while 16 can be read; advances `g` and `out`.
BASE64_SSSE3_INLINE void EncodeSteps12(const std::uint8_t* in, std::size_t length, std::size_t& g, std::uint8_t*& out) {
    for (; length - g >= 16; g += 12, out += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Encode12(bytes));
    }
}

// 16 clean characters to 12 bytes at `out`, or 16 where the capacity
// allows; the 4 past the real ones are overwritten by what follows or lie
// past the result.
BASE64_SSSE3_INLINE void StoreDecoded16(std::uint8_t* out, std::size_t k, std::size_t capacity, __m128i packed) {
    if (k + 16 <= capacity) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), packed);
    else Store12(out + k, packed);
}

// Digit values gathered from text that was not clean, in order; the stream
// is at a group boundary before the first of them. They are decoded once
// enough have gathered, so the loads come well after the stores.
// Its count is kept by the caller, apart from the values: stores into the
// values could otherwise alias it and keep it in memory in the hot loops.
struct Stage {
    // 16-value blocks are drained from kDrainAt values on, 32-value ones
    // once there is no room for another 32 within kSize.
    static constexpr std::size_t kDrainAt = 960;
    static constexpr std::size_t kSize = 1024;
    // Drains read a whole block past the count; they clear what lies past
    // it first, so that no byte read is indeterminate.
    alignas(32) std::uint8_t values[kSize + 64];
};

// The shuffle that moves the bytes of a 16-byte lane whose bits are set in
// `low` (first 8) and `high` (last 8) to the front of each half.
BASE64_SSSE3_INLINE __m128i CompactShuffle16(unsigned low, unsigned high) {
    using base64tables::kCompactShuffles;
    using base64tables::kCompactShufflesHigh;
    const __m128i lowShuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kCompactShuffles[low * 8]));
    return _mm_castps_si128(
        _mm_loadh_pi(_mm_castsi128_ps(lowShuffle), reinterpret_cast<const __m64*>(&kCompactShufflesHigh[high * 8])));
}

// The low and the high 8 bytes, each in one store at any address (a 64-bit
// store of an integer vector is split in two in 32-bit code).
BASE64_SSSE3_INLINE void StoreLow8(std::uint8_t* out, __m128i bytes) {
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(bytes));
}

BASE64_SSSE3_INLINE void StoreHigh8(std::uint8_t* out, __m128i bytes) {
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(bytes));
}

// Appends the values whose bit is set in `keep` to the stage at `end`, in
// order, and moves `end` past them. Writes up to 16 bytes past `end`.
BASE64_SSSE3_INLINE void Compact16(std::uint8_t*& end, __m128i values, unsigned keep) {
    using base64tables::kBitCounts;
    const unsigned low = keep & 0xFF;
    const unsigned high = keep >> 8 & 0xFF;
    const __m128i kept = _mm_shuffle_epi8(values, CompactShuffle16(low, high));
    StoreLow8(end, kept);
    StoreHigh8(end + kBitCounts[low], kept);
    end += kBitCounts[low] + kBitCounts[high];
}

// Decodes the stage's whole blocks of 16 values, and with `all` (when the
// count is a multiple of 4) the rest too; what is left moves to the front.
BASE64_SSSE3_INLINE void DrainStage(Stage& stage, std::size_t& count, std::uint8_t* out, std::size_t& k,
                                    std::size_t capacity, bool all) {
    std::size_t i = 0;
    for (; count - i >= 16; i += 16, k += 12)
        StoreDecoded16(out, k, capacity, Pack16(_mm_load_si128(reinterpret_cast<const __m128i*>(stage.values + i))));
    const std::size_t rest = count - i;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(stage.values + count), _mm_setzero_si128());
    const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(stage.values + i));
    if (all) {
        // Past the count the stage holds leftovers of earlier blocks; only
        // the bytes of whole groups are stored.
        StorePart(out + k, Pack16(last), rest / 4 * 3);
        k += rest / 4 * 3;
        count = 0;
    } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(stage.values), last);
        count = rest;
    }
}

// Decodes clean 16-character blocks from text[j] on while they come and the
// buffer has room for wide stores, on pointers so that the loop keeps to
// registers in 32-bit code. True when it stopped at a block that is not
// clean, handed back loaded and classified.
BASE64_SSSE3_INLINE bool DecodeClean16(const std::uint8_t* text, std::size_t length, std::size_t& j, std::uint8_t* out,
                                      std::size_t& k, std::size_t capacity, __m128i& block, __m128i& highNibbles,
                                      unsigned& digits) {
    if (length - j < 16) return false;
    const std::uint8_t* p = text + j;
    const std::uint8_t* const last = text + length - 16;
    std::uint8_t* o = out + k;
    std::uint8_t* const outEnd = out + capacity;
    bool dirty = false;
    while (p <= last && outEnd - o >= 16) {
        block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        digits = DigitMask16(NotDigits16(block, highNibbles));
        if (digits != 0xFFFF) {
            dirty = true;
            break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), Pack16(Values16(block, highNibbles)));
        p += 16;
        o += 12;
    }
    j = static_cast<std::size_t>(p - text);
    k = static_cast<std::size_t>(o - out);
    return dirty;
}

// Gathers the digit values of 16-character blocks into the stage after those
// it holds, without a branch on their content, draining it once it is full.
// Works on pointers, so that the loop keeps to registers in 32-bit code.
// Returns when a drain has emptied the stage at a group boundary, or fewer
// than 16 characters are left.
BASE64_SSSE3_INLINE void Gather16(const std::uint8_t* text, std::size_t length, std::size_t& j, std::uint8_t* out,
                                 std::size_t& k, std::size_t capacity, Stage& stage, std::size_t& staged) {
    if (length - j < 16) return;
    const std::uint8_t* p = text + j;
    const std::uint8_t* const last = text + length - 16;
    std::uint8_t* const base = stage.values;
    std::uint8_t* end = base + staged;
    while (p <= last) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i highNibbles;
        const unsigned digits = DigitMask16(NotDigits16(block, highNibbles));
        Compact16(end, Values16(block, highNibbles), digits);
        p += 16;
        if (static_cast<std::size_t>(end - base) < Stage::kDrainAt) continue;
        // Whole groups staged: drain them all and go back to the straight path.
        staged = static_cast<std::size_t>(end - base);
        DrainStage(stage, staged, out, k, capacity, staged % 4 == 0);
        end = base + staged;
        if (staged == 0) break;
    }
    j = static_cast<std::size_t>(p - text);
    staged = static_cast<std::size_t>(end - base);
}

// Text wrapped in lines of one width, a whole number of groups, each ended by
// the same one or two bytes that are not digits: each line's blocks decode
// straight and the next line is taken at a fixed distance, so that no load
// waits on where the junk was found. A line that does not fit the layout
// stops it, its stores being scratch that the general path writes again.
struct Lines {
    std::size_t width;
    std::size_t endLength;  // 1 or 2
    std::uint8_t end[2];
};

// Whether the line at `q`, `width` long, ends as `lines` says.
BASE64_SSSE3_INLINE bool LineEnds(const std::uint8_t* q, std::size_t width, const Lines& lines) {
    return q[width] == lines.end[0] && (lines.endLength == 1 || q[width + 1] == lines.end[1]);
}

// Lines of at least 16 characters, in 16-byte blocks.
BASE64_SSSE3_INLINE void DecodeLines16(const std::uint8_t* text, std::size_t length, std::size_t& j, std::uint8_t* out,
                                      std::size_t& k, std::size_t capacity, const Lines& lines) {
    const std::size_t width = lines.width;
    const std::size_t step = width + lines.endLength;
    const std::size_t bytes = width / 4 * 3;
    if (length - j < step) return;
    const std::uint8_t* q = text + j;
    const std::uint8_t* const lastLine = text + length - step;
    std::uint8_t* o = out + k;
    const std::uint8_t* const outEnd = out + capacity;
    // The last block of a line stores 4 bytes past the line's.
    while (q <= lastLine && static_cast<std::size_t>(outEnd - o) >= bytes + 4) {
        __m128i notDigits = _mm_setzero_si128();
        __m128i highNibbles;
        for (std::size_t i = 0; i + 16 < width; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
            notDigits = _mm_or_si128(notDigits, NotDigits16(block, highNibbles));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i / 4 * 3), Pack16(Values16(block, highNibbles)));
        }
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + width - 16));
        notDigits = _mm_or_si128(notDigits, NotDigits16(block, highNibbles));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + bytes - 12), Pack16(Values16(block, highNibbles)));
        if (!LineEnds(q, width, lines) || DigitMask16(notDigits) != 0xFFFF) break;
        q += step;
        o += bytes;
    }
    j = static_cast<std::size_t>(q - text);
    k = static_cast<std::size_t>(o - out);
}

// Decodes 16 characters per step. Clean blocks decode straight through. A
// block with anything else is decoded straight too when what is not a digit
// stands at a group boundary: the whole groups before it are written (a run
// ending there is decoded again as a whole block over groups already written,
// since text[runStart, j) is clean and began at a boundary) and the rest is
// skipped by mask; where that looks like a line end, the lines that follow
// are taken as such (see DecodeLines16). Otherwise the digits of this and the
// following blocks are gathered in the stage, without a branch on their
// content, until the stage is drained at a group boundary.
BASE64_SSSE3_INLINE void DecodeSteps16(const std::uint8_t* text, std::size_t length, std::size_t& j, std::size_t& runStart,
                                      std::uint8_t* out, std::size_t& k, std::size_t capacity, Stage& stage,
                                      std::size_t& staged) {
    while (length - j >= 16) {
        while (staged == 0 && length - j >= 16) {
            __m128i block, highNibbles;
            unsigned digits;
            if (!DecodeClean16(text, length, j, out, k, capacity, block, highNibbles, digits)) {
                if (length - j < 16) break;
                block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + j));
                digits = DigitMask16(NotDigits16(block, highNibbles));
            }
            const __m128i values = Values16(block, highNibbles);
            if (digits == 0xFFFF) {
                // Clean, but too near the end of the buffer for a wide store.
                StoreDecoded16(out, k, capacity, Pack16(values));
                k += 12;
                j += 16;
                continue;
            }
            const auto clean = static_cast<unsigned>(__builtin_ctz(~digits)) / 4 * 4;
            const unsigned rest = digits >> clean;
            if (rest & 1) {
                std::uint8_t* end = stage.values;
                Compact16(end, values, digits);
                staged = static_cast<std::size_t>(end - stage.values);
                j += 16;
                break;
            }
            if (clean != 0) {
                const std::size_t end = j + clean;
                if (end - runStart >= 16) {
                    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + end - 16));
                    StoreDecoded16(out, k + clean / 4 * 3 - 12, capacity, Pack16(Values16(tail, HighNibbles16(tail))));
                } else {
                    StorePart(out + k, Pack16(values), clean / 4 * 3);
                }
                k += clean / 4 * 3;
            }
            const std::size_t junk = j + clean;
            j = junk + (rest != 0 ? static_cast<unsigned>(__builtin_ctz(rest)) : 16 - clean);
            // One or two bytes after a run of whole groups: perhaps a line end.
            if (rest != 0 && j - junk <= 2 && junk - runStart >= 16) {
                const Lines lines{junk - runStart, j - junk, {text[junk], text[j - 1]}};
                DecodeLines16(text, length, j, out, k, capacity, lines);
            }
            runStart = j;
        }
        if (staged != 0) {
            Gather16(text, length, j, out, k, capacity, stage, staged);
            runStart = j;
        }
    }
}

// Decodes what the wide steps leave: the stage, then the rest of the text
// through the bit stream. Returns the total written.
BASE64_SSSE3_INLINE std::size_t FinishDecode(const std::uint8_t* text, std::size_t length, std::size_t j, std::uint8_t* out,
                                            std::size_t k, std::size_t capacity, Stage& stage, std::size_t staged) {
    if (staged >= 16) DrainStage(stage, staged, out, k, capacity, staged % 4 == 0);
    base64portable::Stream stream;
    k += base64portable::DecodeValues(stream, stage.values, staged, out + k);
    return k + base64portable::Decode(stream, text + j, length - j, out + k, capacity - k);
}

}  // namespace base64simd

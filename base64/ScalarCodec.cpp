// The scalar codec: plain C++ for any CPU. Encodes half a group per table
// lookup, and decodes whole groups of four digits with one lookup per digit
// while the stream is at a group boundary, falling back to the bit stream
// one byte at a time around anything that is not a digit.
#include "base64/ScalarCodec.h"

#include <bit>
#include <cstring>

#include "base64/Tables.h"

namespace base64scalar {

using namespace base64tables;

namespace {

std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Four characters for the 24-bit group value v, in text order in memory.
std::uint32_t EncodeGroup(std::uint32_t v) {
    return std::uint32_t{kEncodePairs16[v >> 12]} | std::uint32_t{kEncodePairs16[v & 0xFFF]} << 16;
}

// The three bytes of the four digits at p, and the fourth byte in memory
// set if any of them is not a digit.
inline std::uint32_t DecodeGroup(const std::uint8_t* p) {
    return kGroup0[p[0]] | kGroup1[p[1]] | kGroup2[p[2]] | kGroup3[p[3]];
}

// The same, the digits read in one load and parted by shifts: a group read
// byte by byte takes eight loads, and the CPU has more arithmetic units
// than load ports.
inline std::uint32_t DecodeGroupWord(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return kGroup0[w & 0xFF] | kGroup1[w >> 8 & 0xFF] | kGroup2[w >> 16 & 0xFF] | kGroup3[w >> 24];
}

// Groups that share one test for a non-digit: four where there are
// registers enough; in 32-bit code four cost the byte loop around them more
// on noisy text than clean text gained.
constexpr int kGroupsPerTest = sizeof(void*) >= 8 ? 4 : 2;

// Whole groups, kGroups at a time with one test for a non-digit, while
// there is room for their words; returns whether it stopped at a non-digit.
// Every other group is read in one load, so that loads and arithmetic
// share the work (clean decode 7-11 % faster so than all by bytes, and
// 3-11 % slower all by words).
// The clean groups before the first non-digit stand; words stored for the
// others lie past the bytes counted, in room checked, and later bytes
// overwrite them.
template <int kGroups>
inline bool DecodeCleanGroups(const std::uint8_t*& p, std::uint8_t*& o, const std::uint8_t* end,
                              const std::uint8_t* outEnd) {
    while (end - p >= 4 * kGroups && outEnd - o >= 3 * kGroups + 1) {
        std::uint32_t g[kGroups];
        std::uint32_t any = 0;
        for (int i = 0; i < kGroups; ++i) {
            g[i] = i % 2 == 0 ? DecodeGroup(p + 4 * i) : DecodeGroupWord(p + 4 * i);
            any |= g[i];
        }
        for (int i = 0; i + 1 < kGroups; ++i) std::memcpy(o + 3 * i, &g[i], 4);
        if (any & kNotDigit) {
            int clean = 0;
            while (clean + 1 < kGroups && !(g[clean] & kNotDigit)) ++clean;
            p += 4 * clean;
            o += 3 * clean;
            return true;
        }
        std::memcpy(o + 3 * (kGroups - 1), &g[kGroups - 1], 4);
        p += 4 * kGroups;
        o += 3 * kGroups;
    }
    return false;
}

// Two groups of three bytes from the 8 at `in`, as 8 characters at `out`:
// in one 64-bit word where the CPU has them, else in two 32-bit halves.
inline void EncodeTwoGroups(const std::uint8_t* in, std::uint8_t* out) {
    if constexpr (sizeof(void*) >= 8 && std::endian::native == std::endian::little) {
        std::uint64_t word;
        std::memcpy(&word, in, 8);
        word = __builtin_bswap64(word);
        std::memcpy(out, &kEncodePairs16[word >> 52], 2);
        std::memcpy(out + 2, &kEncodePairs16[word >> 40 & 0xFFF], 2);
        std::memcpy(out + 4, &kEncodePairs16[word >> 28 & 0xFFF], 2);
        std::memcpy(out + 6, &kEncodePairs16[word >> 16 & 0xFFF], 2);
    } else {
        const std::uint32_t first = LoadBigEndian32(in);
        const std::uint32_t second = LoadBigEndian32(in + 3);
        std::memcpy(out, &kEncodePairs16[first >> 20], 2);
        std::memcpy(out + 2, &kEncodePairs16[first >> 8 & 0xFFF], 2);
        std::memcpy(out + 4, &kEncodePairs16[second >> 20], 2);
        std::memcpy(out + 6, &kEncodePairs16[second >> 8 & 0xFFF], 2);
    }
}

}  // namespace

void Encode(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    std::size_t done = 0;
    // Steps of two groups read 8 bytes for 6, so they run while 8 are there;
    // counted up front and taken four at a time, the loop is the lookups.
    if (length >= 8) {
        std::size_t steps = (length - 2) / 6;
        for (; steps >= 8; steps -= 8, done += 48, out += 64) {
            for (std::size_t i = 0; i < 8; ++i) EncodeTwoGroups(in + done + 6 * i, out + 8 * i);
        }
        for (; steps > 0; --steps, done += 6, out += 8) EncodeTwoGroups(in + done, out);
    }
    for (; length - done >= 4; done += 3, out += 4) {
        const std::uint32_t chars = EncodeGroup(LoadBigEndian32(in + done) >> 8);
        std::memcpy(out, &chars, 4);
    }
    if (length - done == 3) {
        const std::uint32_t chars = EncodeGroup(std::uint32_t{in[done]} << 16 | std::uint32_t{in[done + 1]} << 8 | in[done + 2]);
        std::memcpy(out, &chars, 4);
        return;
    }
    if (length - done == 0) return;
    const bool second = length - done == 2;
    const std::uint32_t v = std::uint32_t{in[done]} << 16 | (second ? std::uint32_t{in[done + 1]} << 8 : 0u);
    out[0] = static_cast<std::uint8_t>(kBase64Alphabet[v >> 18]);
    out[1] = static_cast<std::uint8_t>(kBase64Alphabet[v >> 12 & 63]);
    out[2] = static_cast<std::uint8_t>(kBase64Alphabet[second ? v >> 6 & 63 : 64]);
    out[3] = static_cast<std::uint8_t>(kBase64Alphabet[64]);
}

std::size_t Decode(Stream& stream, const std::uint8_t* text, std::size_t length, std::uint8_t* out,
                   std::size_t capacity) {
    std::size_t read = 0;
    std::size_t written = 0;
    std::uint32_t acc = stream.acc;
    unsigned n = stream.n;
    while (read < length) {
        if (n == 0) {
            // Whole groups while they are clean, several a test while there
            // is room for their words, then one at a time, the last on three
            // bytes.
            const std::uint8_t* p = text + read;
            std::uint8_t* o = out + written;
            const std::uint8_t* const end = text + length;
            std::uint8_t* const outEnd = out + capacity;
            // The first group alone decides whether to start: next to a
            // non-digit (a line end, a stray byte) the rest would be wasted.
            bool stopped = false;
            if (end - p >= 4 * kGroupsPerTest && !(DecodeGroup(p) & kNotDigit))
                stopped = DecodeCleanGroups<kGroupsPerTest>(p, o, end, outEnd);
            for (; !stopped && end - p >= 4; p += 4, o += 3) {
                const std::uint32_t g = DecodeGroup(p);
                if (g & kNotDigit) break;
                std::memcpy(o, &g, outEnd - o >= 4 ? 4 : 3);
            }
            read = static_cast<std::size_t>(p - text);
            written = static_cast<std::size_t>(o - out);
            if (read == length) break;
        }
        const int v = kDecode[text[read++]];
        if (v < 0) continue;
        acc = acc << 6 | static_cast<std::uint32_t>(v);
        n += 6;
        if (n >= 8) {
            n -= 8;
            out[written++] = static_cast<std::uint8_t>(acc >> n);
        }
    }
    stream.acc = acc;
    stream.n = n;
    return written;
}

std::size_t DecodeText(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    Stream stream;
    return Decode(stream, text, length, out, DecodeCapacity(text, length));
}

std::size_t DecodeValues(Stream& stream, const std::uint8_t* values, std::size_t count, std::uint8_t* out) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        stream.acc = stream.acc << 6 | values[i];
        stream.n += 6;
        if (stream.n >= 8) {
            stream.n -= 8;
            out[written++] = static_cast<std::uint8_t>(stream.acc >> stream.n);
        }
    }
    return written;
}

std::size_t DecodeCapacity(const std::uint8_t* text, std::size_t length) {
    if (length == 0) return 0;
    std::size_t capacity = (length + 3) / 4 * 3;
    if (text[length - 1] == '=') --capacity;
    if (length > 1 && text[length - 2] == '=') --capacity;
    return capacity;
}

}  // namespace base64scalar

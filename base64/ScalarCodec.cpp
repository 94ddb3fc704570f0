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

// Three decoded bytes in text order in memory, and a fourth that is not
// part of them.
std::uint32_t BytesOfGroup(std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(v << 8);
    return v << 8;
}

}  // namespace

void Encode(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    std::size_t done = 0;
    // Two groups of 3 per step, from 8 bytes read while 8 are there, then
    // one group from 4 read: in 64-bit words where the CPU has them.
    if constexpr (sizeof(void*) >= 8 && std::endian::native == std::endian::little) {
        for (; length - done >= 8; done += 6, out += 8) {
            std::uint64_t word;
            std::memcpy(&word, in + done, 8);
            word = __builtin_bswap64(word);
            const std::uint64_t chars = std::uint64_t{kEncodePairs16[word >> 52]} |
                                        std::uint64_t{kEncodePairs16[word >> 40 & 0xFFF]} << 16 |
                                        std::uint64_t{kEncodePairs16[word >> 28 & 0xFFF]} << 32 |
                                        std::uint64_t{kEncodePairs16[word >> 16 & 0xFFF]} << 48;
            std::memcpy(out, &chars, 8);
        }
    } else {
        for (; length - done >= 8; done += 6, out += 8) {
            const std::uint32_t high = LoadBigEndian32(in + done);
            const std::uint32_t low = LoadBigEndian32(in + done + 4);
            const std::uint32_t first = EncodeGroup(high >> 8);
            const std::uint32_t second = EncodeGroup((high << 16 | low >> 16) & 0xFFFFFF);
            std::memcpy(out, &first, 4);
            std::memcpy(out + 4, &second, 4);
        }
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
            // Two groups per step while both are clean and the buffer has
            // room for whole words, where there are registers enough.
            if constexpr (sizeof(void*) >= 8) {
                const std::uint8_t* p = text + read;
                std::uint8_t* o = out + written;
                const std::uint8_t* const end = text + length;
                std::uint8_t* const outEnd = out + capacity;
                while (end - p >= 8 && outEnd - o >= 8) {
                    const std::uint32_t first = kGroup0[p[0]] | kGroup1[p[1]] | kGroup2[p[2]] | kGroup3[p[3]];
                    const std::uint32_t second = kGroup0[p[4]] | kGroup1[p[5]] | kGroup2[p[6]] | kGroup3[p[7]];
                    if ((first | second) & kNotDigit) break;
                    const std::uint32_t firstBytes = BytesOfGroup(first);
                    const std::uint32_t secondBytes = BytesOfGroup(second);
                    std::memcpy(o, &firstBytes, 4);
                    std::memcpy(o + 3, &secondBytes, 4);
                    p += 8;
                    o += 6;
                }
                read = static_cast<std::size_t>(p - text);
                written = static_cast<std::size_t>(o - out);
            }
            {
                const std::uint8_t* p = text + read;
                std::uint8_t* o = out + written;
                const std::uint8_t* const end = text + length;
                std::uint8_t* const outEnd = out + capacity;
                while (end - p >= 4) {
                    const std::uint32_t v = kGroup0[p[0]] | kGroup1[p[1]] | kGroup2[p[2]] | kGroup3[p[3]];
                    if (v & kNotDigit) break;
                    if (outEnd - o >= 4) {
                        const std::uint32_t bytes = BytesOfGroup(v);
                        std::memcpy(o, &bytes, 4);
                    } else {
                        o[0] = static_cast<std::uint8_t>(v >> 16);
                        o[1] = static_cast<std::uint8_t>(v >> 8);
                        o[2] = static_cast<std::uint8_t>(v);
                    }
                    p += 4;
                    o += 3;
                }
                read = static_cast<std::size_t>(p - text);
                written = static_cast<std::size_t>(o - out);
            }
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

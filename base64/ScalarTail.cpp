// The scalar tail and encoder: plain C++ for any CPU. Encodes half a group
// per table lookup; decodes a group per four lookups at a group boundary,
// else a byte at a time.
#include "base64/ScalarTail.h"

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

// Two groups of three bytes from the 8 at `in`, as 8 characters at `out`:
// in one 64-bit word where the CPU has them, else in two 32-bit halves.
inline void EncodeTwoGroups(const std::uint8_t* in, std::uint8_t* out) {
    if constexpr (sizeof(void*) >= 8 && kLittle) {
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

BASE64_KERNEL_CALL void Encode(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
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
    EncodePartial(in, done, length - done, out);
}

std::size_t DecodeTail(Stream& stream, const std::uint8_t* text, std::size_t length, std::uint8_t* out,
                       std::size_t capacity) {
    std::size_t read = 0;
    std::size_t written = 0;
    std::uint32_t acc = stream.acc;
    unsigned n = stream.n;
    while (read < length) {
        if (n == 0) {
            const std::uint8_t* p = text + read;
            std::uint8_t* o = out + written;
            DecodeWholeGroups(p, o, text + length, out + capacity);
            read = static_cast<std::size_t>(p - text);
            written = static_cast<std::size_t>(o - out);
            if (read == length) break;
        }
        TakeByte(acc, n, text[read++], out, written);
    }
    stream.acc = acc;
    stream.n = n;
    return written;
}

BASE64_KERNEL_CALL std::uint32_t DecodeShortText(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    Stream stream;
    return static_cast<std::uint32_t>(DecodeTail(stream, text, length, out, DecodeCapacity(text, length)));
}

std::size_t DecodeValues(Stream& stream, const std::uint8_t* values, std::size_t count, std::uint8_t* out) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) TakeValue(stream.acc, stream.n, values[i], out, written);
    return written;
}

}  // namespace base64scalar

// The portable kernel: plain C++ for any CPU. Encodes half a group per table
// lookup, and decodes whole groups of four digits with one lookup per digit
// while the stream is at a group boundary, falling back to the bit stream
// one byte at a time around anything that is not a digit.
#include <cstring>

#include "base64/Kernels.h"
#include "base64/Tables.h"

namespace base64portable {

using namespace base64tables;

void Encode(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    std::size_t g = 0;
    for (; length - g >= 3; g += 3, out += 4) {
        const std::uint32_t v = std::uint32_t{in[g]} << 16 | std::uint32_t{in[g + 1]} << 8 | in[g + 2];
        std::memcpy(out, &kEncodePairs[2 * (v >> 12)], 2);
        std::memcpy(out + 2, &kEncodePairs[2 * (v & 0xFFF)], 2);
    }
    if (length - g == 0) return;
    const bool second = length - g == 2;
    const std::uint32_t v = std::uint32_t{in[g]} << 16 | (second ? std::uint32_t{in[g + 1]} << 8 : 0u);
    out[0] = static_cast<std::uint8_t>(kDigits[v >> 18]);
    out[1] = static_cast<std::uint8_t>(kDigits[v >> 12 & 63]);
    out[2] = second ? static_cast<std::uint8_t>(kDigits[v >> 6 & 63]) : std::uint8_t{'='};
    out[3] = '=';
}

std::size_t Decode(Stream& stream, const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    std::size_t j = 0;
    std::size_t k = 0;
    std::uint32_t acc = stream.acc;
    unsigned n = stream.n;
    while (j < length) {
        if (n == 0) {
            while (length - j >= 4) {
                const std::uint32_t v = kGroup0[text[j]] | kGroup1[text[j + 1]] | kGroup2[text[j + 2]] |
                                        kGroup3[text[j + 3]];
                if (v & kNotDigit) break;
                out[k] = static_cast<std::uint8_t>(v >> 16);
                out[k + 1] = static_cast<std::uint8_t>(v >> 8);
                out[k + 2] = static_cast<std::uint8_t>(v);
                k += 3;
                j += 4;
            }
            if (j == length) break;
        }
        const int v = kDecode[text[j++]];
        if (v < 0) continue;
        acc = acc << 6 | static_cast<std::uint32_t>(v);
        n += 6;
        if (n >= 8) {
            n -= 8;
            out[k++] = static_cast<std::uint8_t>(acc >> n);
        }
    }
    stream.acc = acc;
    stream.n = n;
    return k;
}

std::size_t DecodeValues(Stream& stream, const std::uint8_t* values, std::size_t count, std::uint8_t* out) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) {
        stream.acc = stream.acc << 6 | values[i];
        stream.n += 6;
        if (stream.n >= 8) {
            stream.n -= 8;
            out[k++] = static_cast<std::uint8_t>(stream.acc >> stream.n);
        }
    }
    return k;
}

}  // namespace base64portable

namespace {

bool Always() { return true; }

std::size_t DecodePortable(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    base64portable::Stream stream;
    return base64portable::Decode(stream, text, length, out);
}

}  // namespace

constinit const Base64Kernel kBase64PortableKernel = {"portable", &Always, &base64portable::Encode, &DecodePortable};

// The reference codec: one byte at a time, exactly as the rules read.
#include "base64/Base64.h"

#include "base64/DecodeTable.h"

std::int64_t Base64EncodedLength(std::int32_t length) {
    if (length <= 0) return 0;
    return 4 * ((std::int64_t{length} + 2) / 3);
}

std::int32_t Base64DecodeCapacity(const std::uint8_t* text, std::int32_t length) {
    if (length <= 0) return 0;
    auto capacity = static_cast<std::int32_t>(3 * ((std::int64_t{length} + 3) / 4));
    if (text[length - 1] == '=') --capacity;
    if (length > 1 && text[length - 2] == '=') --capacity;
    return capacity;
}

void Base64EncodeBytes(const std::uint8_t* in, std::int32_t length, std::uint8_t* out) {
    for (std::int32_t g = 0; g < length; g += 3, out += 4) {
        const bool second = g + 1 < length;
        const bool third = g + 2 < length;
        const std::uint32_t v = std::uint32_t{in[g]} << 16 |
                                (second ? std::uint32_t{in[g + 1]} << 8 : 0u) |
                                (third ? std::uint32_t{in[g + 2]} : 0u);
        out[0] = static_cast<std::uint8_t>(kBase64Alphabet[v >> 18]);
        out[1] = static_cast<std::uint8_t>(kBase64Alphabet[v >> 12 & 63]);
        out[2] = static_cast<std::uint8_t>(kBase64Alphabet[second ? v >> 6 & 63 : 64]);
        out[3] = static_cast<std::uint8_t>(kBase64Alphabet[third ? v & 63 : 64]);
    }
}

std::int32_t Base64DecodeBytes(const std::uint8_t* text, std::int32_t length, std::uint8_t* out) {
    std::uint32_t acc = 0;
    int n = 0;
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < length; ++j) {
        const int v = kDecodeTable[text[j]];
        if (v < 0) continue;
        acc = acc << 6 | static_cast<std::uint32_t>(v);
        n += 6;
        if (n >= 8) {
            n -= 8;
            out[k++] = static_cast<std::uint8_t>(acc >> n);
        }
    }
    return k;
}

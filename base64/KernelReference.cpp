// The reference kernel: one byte at a time, exactly as the rules read. Every
// faster kernel is tested against it.
#include "base64/Base64.h"
#include "base64/Kernels.h"
#include "base64/Tables.h"

namespace {

bool Always() { return true; }

// g is the position in the input, j in the text, k the count of bytes
// written, acc and n the bits held and how many: the names of the rules.
BASE64_KERNEL_CALL void EncodeReference(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    for (std::size_t g = 0; g < length; g += 3, out += 4) {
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

BASE64_KERNEL_CALL std::uint32_t DecodeReference(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    std::uint32_t acc = 0;
    unsigned n = 0;
    std::size_t k = 0;
    for (std::size_t j = 0; j < length; ++j) {
        const int v = base64tables::kDecode[text[j]];
        if (v < 0) continue;
        acc = acc << 6 | static_cast<std::uint32_t>(v);
        n += 6;
        if (n >= 8) {
            n -= 8;
            out[k++] = static_cast<std::uint8_t>(acc >> n);
        }
    }
    return static_cast<std::uint32_t>(k);
}

}  // namespace

constinit const Base64Kernel kBase64ReferenceKernel = {"reference", &Always, &EncodeReference, &DecodeReference};

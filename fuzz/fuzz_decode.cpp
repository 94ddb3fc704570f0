// The lenient decoder on arbitrary bytes against a bit stream written as
// plainly as possible: every digit adds six bits, everything else is skipped.
#include <cstdint>
#include <vector>

#include "base64/Base64.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Decodes the fuzzer's bytes twice, through the library and through a slow bit-by-bit model, and
// aborts when the counts or any byte differ. DigitValue sorts digits from bytes to skip,
// SimpleDecode strings their values into bits, and the entry point compares that with
// Base64DecodeBytes, whose output block is exactly as large as Base64DecodeCapacity promised.
int DigitValue(std::uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::vector<std::uint8_t> SimpleDecode(const std::uint8_t* text, std::size_t size) {
    std::vector<bool> bits;
    for (std::size_t i = 0; i < size; ++i) {
        const int v = DigitValue(text[i]);
        if (v < 0) continue;
        for (int b = 5; b >= 0; --b) bits.push_back((v >> b & 1) != 0);
    }
    std::vector<std::uint8_t> out;
    // Only whole bytes come out: three digits give 18 bits, so two bytes with 2 bits dropped, and
    // a lone digit's 6 bits give none.
    for (std::size_t i = 0; i + 8 <= bits.size(); i += 8) {
        unsigned byte = 0;
        for (std::size_t b = 0; b < 8; ++b) byte = byte << 1 | (bits[i + b] ? 1u : 0u);
        out.push_back(static_cast<std::uint8_t>(byte));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::Block text = fuzzsupport::CopyAt(data, size, 0);
    const auto length = static_cast<std::int32_t>(size);
    const std::int32_t capacity = Base64DecodeCapacity(text.bytes.get(), length);
    fuzzsupport::Block out(static_cast<std::size_t>(capacity));
    const std::int32_t count = Base64DecodeBytes(text.bytes.get(), length, out.bytes.get());
    const std::vector<std::uint8_t> expected = SimpleDecode(data, size);
    // The capacity is an upper bound, while the count must match the model exactly.
    if (count < 0 || count > capacity || static_cast<std::size_t>(count) != expected.size()) fuzzsupport::Fail();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (out.bytes[i] != expected[i]) fuzzsupport::Fail();
    return 0;
}

// Encoding arbitrary bytes and decoding the text gives them back, and the
// text is exactly the encoded length, of digits and trailing pads only.
#include <cstdint>

#include "base64/Base64.h"
#include "fuzz/FuzzSupport.h"

// Sends the input through Base64EncodeBytes and back through Base64DecodeBytes, aborting at the
// first broken expectation. The text is checked before it is decoded, so a wrong length, character
// or pad count is caught even if the decoder would tolerate it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::Block plain = fuzzsupport::CopyAt(data, size, 0);
    const auto length = static_cast<std::int32_t>(size);
    const auto encoded = static_cast<std::size_t>(Base64EncodedLength(length));
    if (encoded != (size + 2) / 3 * 4) fuzzsupport::Fail();
    fuzzsupport::Block text(encoded);
    Base64EncodeBytes(plain.bytes.get(), length, text.bytes.get());
    std::size_t pads = 0;
    for (std::size_t i = 0; i < encoded; ++i) {
        const std::uint8_t c = text.bytes[i];
        if (c == '=') {
            // Once a pad is counted, a digit after it fails in the branch below.
            ++pads;
        } else if (pads != 0 || !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                  c == '+' || c == '/')) {
            fuzzsupport::Fail();
        }
    }
    // Four bytes leave a remainder of 1, so two pads; the outer remainder turns 3 into 0 when the
    // size divides evenly.
    if (pads != (3 - size % 3) % 3) fuzzsupport::Fail();
    const std::int32_t capacity = Base64DecodeCapacity(text.bytes.get(), static_cast<std::int32_t>(encoded));
    fuzzsupport::Block back(static_cast<std::size_t>(capacity));
    const std::int32_t count = Base64DecodeBytes(text.bytes.get(), static_cast<std::int32_t>(encoded), back.bytes.get());
    if (count != length) fuzzsupport::Fail();
    for (std::size_t i = 0; i < size; ++i)
        if (back.bytes[i] != data[i]) fuzzsupport::Fail();
    return 0;
}

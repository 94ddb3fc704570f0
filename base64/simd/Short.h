// Short clean text (16 to 128 characters, padding and a closing line end
// allowed): a path with no stage, at the widest block the text fills; it
// also takes the clean rest that a wide kernel's blocks leave. Arch-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/Tables.h"
#include "base64/simd/Block.h"
#include "base64/simd/Inline.h"
#include "base64/simd/Steps.h"

namespace base64simd {
namespace {

// The constants a short decode loads: the block's ShortConstants where it
// names them, else its Constants.
template <class B>
struct ShortConstantsFor {
    using Type = typename B::Constants;
};
template <class B>
    requires requires { typename B::ShortConstants; }
struct ShortConstantsFor<B> {
    using Type = typename B::ShortConstants;
};
template <class B>
using ShortConstantsOf = typename ShortConstantsFor<B>::Type;

// The "=" that end a whole number of groups: 0, 1 or 2.
BASE64_INLINE std::size_t PadsAtEnd(const std::uint8_t* text, std::size_t length) {
    return (text[length - 1] == '=') + (text[length - 1] == '=' && text[length - 2] == '=');
}

// Short text of one to eight blocks of B's width (or less than one, where
// B has byte masks), a whole number of groups, all digits but for up to two
// "=" at its end: the blocks are read once, the last one exactly (see
// LoadEnding in Block.h), and each writes exactly its own bytes (the last
// one's up to the padding). Returns the count written, or 0 for text with
// anything else in it; what is written before junk is found is scratch for
// the general path.
template <class B, class C = ShortConstantsOf<B>>
BASE64_INLINE std::size_t DecodeShort(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    const std::size_t pads = PadsAtEnd(text, length);
    const auto constants = C::Load();
    auto notDigits = B::Zero();
    for (std::size_t i = 0; i + B::kWidth < length; i += B::kWidth) {
        const auto block = Classify<B>(text + i, constants);
        notDigits = B::Or(notDigits, block.NotDigits());
        B::StoreBytes(out + i / 4 * 3, Decode<B>(block, constants));
    }
    const std::size_t start = length > B::kWidth ? length - B::kWidth : 0;
    const std::size_t n = length - start;
    const auto last = Classify<B>(B::LoadEnding(text + start, n), constants);
    // Set from the padding on: 64 bytes loaded from 64 - n + pads.
    const auto padding = B::Load(base64tables::kBytesFrom64.bytes + 64 - n + pads);
    notDigits = B::Or(notDigits, B::AndNot(padding, last.NotDigits()));
    if (!B::AllDigits(notDigits)) return 0;
    // A digit value only, 0, where the padding stands: its sum with the
    // digit before it must not carry.
    const auto packed = Pack<B>(B::AndNot(padding, Values<B>(last, constants)), constants);
    B::StoreEnding(out + start / 4 * 3, packed, n, pads);
    return length / 4 * 3 - pads;
}

// How many characters of `text` a short path decodes: all but a line end
// that closes it (which adds nothing), if they are 16 to 128, a whole
// number of groups; else 0, and the short path does not apply.
BASE64_INLINE std::size_t ShortTextDigits(const std::uint8_t* text, std::size_t length) {
    std::size_t digits = length;
    if (length >= 2 && text[length - 1] == '\n') digits -= text[length - 2] == '\r' ? 2 : 1;
    return digits >= base64scalar::kScalarBelow && digits <= 128 && digits % 4 == 0 ? digits : 0;
}

// A kernel's short path: at B's width, or where B has no byte masks, at
// Narrow's for text narrower than B.
template <class B, class Narrow = B>
struct ShortPath {
    static BASE64_INLINE std::size_t Decode(const std::uint8_t* text, std::size_t digits, std::uint8_t* out) {
        return digits >= B::kWidth ? DecodeShort<B>(text, digits, out) : DecodeShort<Narrow>(text, digits, out);
    }
};
template <class B>
struct ShortPath<B, B> {
    static BASE64_INLINE std::size_t Decode(const std::uint8_t* text, std::size_t digits, std::uint8_t* out) {
        return DecodeShort<B>(text, digits, out);
    }
};

}  // namespace
}  // namespace base64simd

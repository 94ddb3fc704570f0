// The x86 kernels' encoding loops, written once against a block type:
// turns of kEncodeSteps<B> steps (see Choices.h), and the whole 16-wide
// encode that the SSSE3 kernel runs and the AVX2 kernel ends on. Compiled
// for the instruction set of the kernel that includes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/ScalarCodec.h"
#include "base64/x86/Block16.h"
#include "base64/x86/Choices.h"
#include "base64/x86/Steps.h"

namespace base64x86 {
namespace {

// The kEncodeSteps<B> steps of one turn of an encoding loop, each encoding
// the vector read at `in` plus kStride times its number. Where
// kEncodeLoadsAhead<B>, all are read before the work: the compiler may not
// move a read past a store, which could alias it.
template <class B, std::size_t kStride, class C>
BASE64_INLINE void EncodeTurn(const std::uint8_t* in, std::uint8_t* out, typename B::Vector spread, const C& constants) {
    constexpr std::size_t kSteps = kEncodeSteps<B>;
    if constexpr (kEncodeLoadsAhead<B>) {
        typename B::Vector loaded[kSteps];
        for (std::size_t i = 0; i < kSteps; ++i) loaded[i] = B::Load(in + kStride * i);
        for (std::size_t i = 0; i < kSteps; ++i) B::Store(out + B::kWidth * i, EncodeBlock<B>(loaded[i], spread, constants));
    } else {
        for (std::size_t i = 0; i < kSteps; ++i)
            B::Store(out + B::kWidth * i, EncodeBlock<B>(B::Load(in + kStride * i), spread, constants));
    }
}

// Encodes 12 bytes per 16-byte step while 16 can be read; advances `done`
// and `out`.
BASE64_INLINE void EncodeSteps12(const std::uint8_t* in, std::size_t length, std::size_t& done, std::uint8_t*& out) {
    constexpr std::size_t kSteps = kEncodeSteps<Block16>;
    const auto spread = BuiltConstants<Block16>{}[kSpread];
    for (; length - done >= 16 + (kSteps - 1) * 12; done += 12 * kSteps, out += 16 * kSteps)
        EncodeTurn<Block16, 12>(in + done, out, spread, BuiltConstants<Block16>{});
    for (; length - done >= 16; done += 12, out += 16)
        Block16::Store(out, EncodeBlock<Block16>(Block16::Load(in + done), spread));
}

// A whole encode in 16-byte steps, then the scalar codec for the rest.
BASE64_INLINE void EncodeBy12(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    std::size_t done = 0;
    EncodeSteps12(in, length, done, out);
    base64scalar::Encode(in + done, length - done, out);
}

}  // namespace
}  // namespace base64x86

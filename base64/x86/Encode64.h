// The 64-byte block's encoding step and its masked ending (simd/Encode.h):
// 48 bytes to 64 characters a step, the last 1 to 63 bytes in one or two
// masked steps. Only a kernel compiled for AVX-512 may include it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "base64/simd/Encode.h"
#include "base64/simd/Inline.h"
#include "base64/x86/Block64.h"

namespace base64x86 {
namespace {

// The step is the block's own (simd/Encode.h's BlockStep<Block64>): 48
// bytes to 64 characters, read by loads of all 64 bytes, so the steps stop
// where fewer than 64 are left and the ending below takes them. Loads
// masked to the 48 a step uses run no faster from the caches and far
// slower from memory, where a large call's input mostly comes from.
using Step64 = base64simd::BlockStep<Block64>;

// What the steps leave, 1 to 63 bytes: a masked step of 48 where more than
// 48 are left, then the last 1 to 48, read exactly, as their characters
// with the padding.
struct MaskedEnding {
    template <class S>
    static BASE64_INLINE void Close(const S&, const std::uint8_t* in, std::size_t length, std::size_t done,
                                    std::uint8_t* out) {
        if (length - done > 48) {
            Block64::Store(out, Block64::Encode(Block64::LoadFirst(in + done, 48)));
            done += 48;
            out += 64;
        }
        if (length == done) return;
        const std::size_t rest = length - done;
        const std::size_t characters = (rest + 2) / 3 * 4;
        const std::size_t digits = (4 * rest + 2) / 3;
        const __m512i encoded = Block64::Encode(Block64::LoadFirst(in + done, rest));
        const __mmask64 pads = _kandn_mask64(Block64::Below(digits), Block64::Below(characters));
        Block64::StorePart(out, _mm512_mask_mov_epi8(encoded, pads, LoadRow64(kPad)), characters);
    }
};

}  // namespace
}  // namespace base64x86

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

// The step: 48 bytes to 64 characters, read by loads of all 64 bytes, so
// the steps stop where fewer than 64 are left (the ending takes them).
// Loads masked to the 48 a step uses run no faster from the caches and
// far slower from memory, where a large call's input mostly comes from.
// Four a turn in every build: with the step's three constants, eight
// registers hold them.
struct Step64 {
    using Vector = __m512i;
    static constexpr std::size_t kIn = 48;
    static constexpr std::size_t kOut = 64;
    static constexpr std::size_t kReach = 64;
    static constexpr std::size_t kTurn = Block64::kEncodeTurn;
    static constexpr bool kLoadsAhead = Block64::kEncodeLoadsAhead;

    using Constants = base64simd::NoConstants;

    static BASE64_INLINE Step64 Open(const Constants&, const std::uint8_t*, std::size_t, std::size_t&,
                                     std::uint8_t*&) {
        return {};
    }
    // Whole steps while all 64 bytes under a step's load are input.
    static BASE64_INLINE void Steps(const Step64& step, const std::uint8_t* in, std::size_t length, std::size_t& done,
                                    std::uint8_t*& out) {
        base64simd::EncodeSteps(step, in, length, done, out);
    }
    static BASE64_INLINE Vector Load(const std::uint8_t* p) { return Block64::Load(p); }
    static BASE64_INLINE Vector Encode(Vector in) { return Block64::Encode(in); }
    static BASE64_INLINE void Store(std::uint8_t* p, Vector characters) { Block64::Store(p, characters); }
};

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

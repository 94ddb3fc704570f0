// The 64-byte block's encoding step and its masked ending (simd/Encode.h):
// 48 bytes to 64 characters a step, the last 1 to 63 bytes in one or two
// masked steps; from 12 MiB on, the steps store by streaming
// (EncodeStreaming). Only a kernel compiled for AVX-512 may include it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "base64/simd/Encode.h"
#include "base64/simd/Inline.h"
#include "base64/x86/Block64.h"

namespace base64x86 {
namespace {

// Inputs this long and longer are encoded with streaming stores: with the
// output they pass what a last-level cache holds, and a cached store first
// reads its line from memory, the output's size again in traffic. Below,
// the output is better left in the cache for whoever reads it next.
inline constexpr std::size_t kStreamFrom = std::size_t{12} << 20;

// The steps of a long input with streaming stores, which write whole lines:
// each line of the output is joined from the characters of two steps. The
// first step's characters before the first line and the last step's after
// the last go by cached stores. At least two steps are left. Four steps a
// turn, loaded ahead: from memory the loads are what the steps wait on.
BASE64_INLINE void StreamSteps(const std::uint8_t* in, std::size_t length, std::size_t& done, std::uint8_t*& out) {
    constexpr std::size_t kTurn = 4;
    // The characters from the first line on: a step's from `ahead`, then
    // the next step's.
    const std::size_t ahead = (0 - reinterpret_cast<std::uintptr_t>(out)) % 64;
    const __m512i join = _mm512_add_epi8(LoadRow64(kIota), _mm512_set1_epi8(static_cast<char>(ahead)));
    __m512i last = Block64::Encode(Block64::Load(in + done));
    Block64::Store(out, last);
    done += 48;
    out += 64;
    // The characters of the step whose own place is `at` complete the line
    // that starts `ahead` bytes into the last step's place.
    const auto stream = [&](std::uint8_t* at, __m512i next) BASE64_LAMBDA_INLINE {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(at - 64 + ahead), _mm512_permutex2var_epi8(last, join, next));
        last = next;
    };
    for (; length - done >= 64 + (kTurn - 1) * 48; done += kTurn * 48, out += kTurn * 64) {
        __m512i loaded[kTurn];
        for (std::size_t i = 0; i < kTurn; ++i) loaded[i] = Block64::Load(in + done + 48 * i);
        for (std::size_t i = 0; i < kTurn; ++i) stream(out + 64 * i, Block64::Encode(loaded[i]));
    }
    for (; length - done >= 64; done += 48, out += 64) stream(out, Block64::Encode(Block64::Load(in + done)));
    Block64::Store(out - 64, last);
    // Streaming stores are ordered by a fence only: the result may be read
    // by another thread once handed on.
    _mm_sfence();
}

// The steps are the block's own (simd/Encode.h's BlockStep<Block64>): 48
// bytes to 64 characters, read by loads of all 64 bytes, so the steps stop
// where fewer than 64 are left and the ending below takes them. Loads
// masked to the 48 a step uses run no faster from the caches and far
// slower from memory, where a large call's input mostly comes from. Eight
// steps a turn, each loading, encoding and storing in turn: with no loads
// held ahead, eight registers serve eight steps as well as 32 do.
using Step64 = base64simd::BlockStep<Block64, base64simd::EachInTurn<8>>;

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

// A whole encode of kStreamFrom bytes or more: the streaming steps, then
// K's ending. The kernel's encode jumps here, so that the encodes that
// stream nothing pay no frame for this call.
template <class K>
BASE64_NOINLINE void EncodeStreaming(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    std::size_t done = 0;
    StreamSteps(in, length, done, out);
    const base64simd::NoConstants constants;
    K::EncodeEnding::Close(Step64{constants}, in, length, done, out);
}

}  // namespace
}  // namespace base64x86

// The 32-byte block's encoding step and its overlapping ending
// (simd/Encode.h): 24 bytes to 32 characters a step, read from 4 bytes
// before its group, and the last whole groups in one more step over the 24
// bytes that end them. Only a kernel compiled for AVX2 may include it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/ScalarTail.h"
#include "base64/simd/Encode.h"
#include "base64/simd/Inline.h"
#include "base64/x86/Block16.h"
#include "base64/x86/Block32.h"
#include "base64/x86/Constants.h"
#include "base64/x86/Registers.h"

namespace base64x86 {
namespace {

// The step keeps every constant in a register, loaded once, where there
// are registers for them all; with eight, each is built where it is used,
// since a loaded set would only be spilled.
using Step32Constants = std::conditional_t<kManyRegisters, LoadedConstants<Block32>, BuiltConstants<Block32>>;

// Each step reads 28 bytes, from 4 before its group to 24 after it, and
// consumes 24, so lane 0 finds its 12 bytes at 4..15 and lane 1 at 0..11
// (kStepSpread).
struct Step32 {
    using Vector = __m256i;
    static constexpr std::size_t kIn = 24;
    static constexpr std::size_t kOut = 32;
    static constexpr std::size_t kReach = 28;
    // Four steps a turn, loaded ahead where registers allow; with eight,
    // each loads as it goes, so that more of the constants stay in
    // registers.
    using Turn = std::conditional_t<kManyRegisters, base64simd::LoadsAhead<4>, base64simd::EachInTurn<4>>;

    using Constants = Step32Constants;
    Vector spread;
    const Step32Constants& constants;

    // The step's spread, and the first step, which has nothing before it and
    // reads 16 + 16.
    static BASE64_INLINE Step32 Open(const Step32Constants& constants, const std::uint8_t* in, std::size_t,
                                     std::size_t& done, std::uint8_t*& out) {
        const Pattern<32>* hidden = kPatterns<32>.rows + kStepSpread;
        asm("" : "+r"(hidden));
        const __m256i stepSpread = Block32::LoadAligned(Bytes(hidden->bytes));
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
        Block32::Store(out, Block32::Encode(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), constants));
        done = 24;
        out += 32;
        return {stepSpread, constants};
    }
    static BASE64_INLINE void Steps(const Step32& step, const std::uint8_t* in, std::size_t length, std::size_t& done,
                                    std::uint8_t*& out) {
        base64simd::EncodeSteps(step, in, length, done, out);
    }
    static BASE64_INLINE Vector Load(const std::uint8_t* p) { return Block32::Load(p - 4); }
    BASE64_INLINE Vector Encode(Vector in) const { return Block32::EncodeLanes(in, spread, constants); }
    static BASE64_INLINE void Store(std::uint8_t* p, Vector characters) { Block32::Store(p, characters); }
};

// What the steps leave, fewer than 28 bytes. Where the input holds 32
// bytes of whole groups, the last of them in one more step, over the 24
// bytes that end them (again over groups already written, the same
// characters), read without passing the end: at most one step before it.
// Then the partial group. Shorter input ends on the narrow steps.
struct OverlapEnding {
    // The 24 bytes that end at `end`, read from 32 before it (dwords moved
    // to where the step wants them, 12 bytes at the start of each lane).
    static BASE64_INLINE void EncodeEnd(const std::uint8_t* end, std::uint8_t* out, const Step32Constants& constants) {
        // (Built where it is used: loaded with the others, it would take a
        // register the steps need.)
        const __m256i words = BuiltConstants<Block32>{}[kEndingWords];
        const __m256i bytes = _mm256_permutevar8x32_epi32(Block32::Load(end - 32), words);
        Block32::Store(out, Block32::Encode(bytes, constants));
    }

    static BASE64_INLINE void Close(const Step32& step, const std::uint8_t* in, std::size_t length, std::size_t done,
                                    std::uint8_t* out) {
        const std::size_t whole = length / 3 * 3;
        if (whole < 32) return base64simd::EncodeNarrow<Block16Avx>(in, length, done, out);
        if (whole - done > 24) EncodeEnd(in + done + 24, out, step.constants);
        std::uint8_t* const start = out - done / 3 * 4;
        if (whole > done) EncodeEnd(in + whole, start + (whole - 24) / 3 * 4, step.constants);
        if (length != whole) base64scalar::EncodePartial(in, whole, length - whole, start + whole / 3 * 4);
    }
};

}  // namespace
}  // namespace base64x86

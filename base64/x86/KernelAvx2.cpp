// The AVX2 kernel: 24 bytes to 32 characters per step, and the decoding
// driver at 32 characters per block, then at 16 (see Driver.h). Text of 16
// to 128 characters, clean but for its padding, takes the short path at 32
// characters a block, or at 16 below 32. Shorter remainders take 128-bit
// steps, then the scalar codec.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/Base64.h"
#include "base64/Kernels.h"
#include "base64/ScalarCodec.h"
#include "base64/Tables.h"
#include "base64/x86/Target.h"

BASE64_PAD_KERNEL()

// Everything the driver's headers define is compiled for this kernel's
// instruction set (see Target.h).
#define BASE64_AVX2_ISA "avx2,popcnt"
BASE64_X86_TARGET_BEGIN(BASE64_AVX2_ISA)
#include "base64/x86/Block32.h"
#include "base64/x86/Driver.h"
#include "base64/x86/Encode.h"
BASE64_X86_TARGET_END

#define BASE64_AVX2 __attribute__((target(BASE64_AVX2_ISA)))
#define BASE64_AVX2_INLINE __attribute__((target(BASE64_AVX2_ISA), always_inline)) inline

namespace {

using namespace base64x86;

// Each encoding step reads 28 bytes, from 4 before its group to 24 after it,
// and consumes 24, so lane 0 finds its 12 bytes at 4..15 and lane 1 at 0..11.
struct alignas(32) StepSpread {
    std::int8_t bytes[32];
};

consteval StepSpread MakeStepSpread() {
    StepSpread spread{};
    for (int i = 0; i < 16; ++i) {
        spread.bytes[i] = static_cast<std::int8_t>(kPatterns[kSpread].bytes[i] + 4);
        spread.bytes[16 + i] = kPatterns[kSpread].bytes[i];
    }
    return spread;
}

constexpr StepSpread kStepSpread = MakeStepSpread();

using Encode32Constants = EncodeLoopConstants<Block32>;

// The last one or two bytes as a padded group of four characters.
BASE64_AVX2_INLINE void EncodePartial(const std::uint8_t* in, std::size_t rest, std::uint8_t* out) {
    const std::uint32_t v = std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0u);
    const std::uint32_t third = rest == 2 ? static_cast<std::uint8_t>(kBase64Alphabet[v >> 6 & 63]) : '=';
    const std::uint32_t chars = static_cast<std::uint8_t>(kBase64Alphabet[v >> 18]) |
                                std::uint32_t{static_cast<std::uint8_t>(kBase64Alphabet[v >> 12 & 63])} << 8 |
                                third << 16 | std::uint32_t{'='} << 24;
    std::memcpy(out, &chars, 4);
}

// The 24 bytes that end at `end`, read from 32 before it (dwords moved to
// where EncodeBlock wants them, 12 bytes at the start of each lane).
BASE64_AVX2_INLINE void EncodeEnding(const std::uint8_t* end, std::uint8_t* out, const Encode32Constants& constants) {
    const __m256i bytes = _mm256_permutevar8x32_epi32(Block32::Load(end - 32), _mm256_setr_epi32(2, 3, 4, 4, 5, 6, 7, 7));
    Block32::Store(out, EncodeBlock<Block32>(bytes, constants[kSpread], constants));
}

// 28 bytes and more. In 32-bit code out of line, so that a short call does
// not pay for its frame, realigned for the 32-byte vectors it spills.
__attribute__((target(BASE64_AVX2_ISA))) BASE64_ENCODE_LONG_INLINE void EncodeLong(const std::uint8_t* in,
                                                                                 std::size_t length, std::uint8_t* out) {
    std::size_t done = 0;
    std::uint8_t* o = out;
    const Encode32Constants constants = Encode32Constants::Load();
    const StepSpread* hidden = &kStepSpread;
    asm("" : "+r"(hidden));
    const __m256i stepSpread = Block32::LoadAligned(reinterpret_cast<const std::uint8_t*>(hidden->bytes));
    // The first step has nothing before it and reads 16 + 16.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    Block32::Store(out, EncodeBlock<Block32>(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), constants[kSpread], constants));
    done = 24;
    o += 32;
    EncodeSteps(BlockStep<Block32, 4, Encode32Constants>{stepSpread, constants}, in, length, done, o);
    const std::size_t whole = length / 3 * 3;
    if (whole >= 32) {
        // The last whole groups in one more step, over the 24 bytes that end
        // them (again over groups already written, the same characters), read
        // without passing the end; then the partial group.
        // Fewer than 28 bytes are left: at most one step more before it.
        if (whole - done > 24) EncodeEnding(in + done + 24, o, constants);
        if (whole > done) EncodeEnding(in + whole, out + (whole - 24) / 3 * 4, constants);
        if (length != whole) EncodePartial(in + whole, length - whole, out + whole / 3 * 4);
        return;
    }
    EncodeSteps12(in, length, done, o);
    base64scalar::Encode(in + done, length - done, o);
}

// 28 to 39 bytes where kEncodeTwoStepsApart: two 16-byte steps, then the
// scalar codec, out of line like the long path; written out, since
// EncodeBy12's loops cost more set-up than two steps.
__attribute__((target(BASE64_AVX2_ISA), noinline)) void EncodeTwoSteps(const std::uint8_t* in, std::size_t length,
                                                                      std::uint8_t* out) {
    const auto spread = BuiltConstants<Block16>{}[kSpread];
    const __m128i first = Block16::Load(in);
    const __m128i second = Block16::Load(in + 12);
    Block16::Store(out, EncodeBlock<Block16>(first, spread));
    Block16::Store(out + 16, EncodeBlock<Block16>(second, spread));
    base64scalar::Encode(in + 24, length - 24, out + 32);
}

BASE64_AVX2 BASE64_KERNEL_CALL void EncodeAvx2(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    if (kEncodeTwoStepsApart && length >= 28 && length < 40) return EncodeTwoSteps(in, length, out);
    if (length >= 28) return EncodeLong(in, length, out);
    EncodeBy12(in, length, out);
}

// Short text takes its own path, which needs no stage and saves the longer
// path's set-up. A line end after the text adds nothing to it and is left
// out of the short path's view; the capacity, reckoned from the whole
// length, is only larger.
BASE64_AVX2 BASE64_KERNEL_CALL std::uint32_t DecodeAvx2(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    // Less than a block is the scalar codec's, without the kernel's set-up.
    if (length < kBase64ScalarBelow) return base64scalar::DecodeText(text, length, out);
    if (const std::size_t digits = ShortTextDigits(text, length)) {
        const std::size_t count = digits >= Block32::kWidth
                                      ? DecodeShort<Block32, ShortDecodeConstants<Block32>>(text, digits, out)
                                      : DecodeShort<Block16Avx>(text, digits, out);
        if (count != 0) return static_cast<std::uint32_t>(count);
    }
    return DecodeByBlocks<Block32, Block16Avx, Block16Avx, 32>(text, length, out);
}

}  // namespace

constinit const Base64Kernel kBase64Avx2Kernel = {"avx2", &base64x86::CpuHasAvx2, &EncodeAvx2, &DecodeAvx2};

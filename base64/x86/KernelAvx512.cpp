// The AVX-512 kernel (F, BW, VBMI, VBMI2): 48 bytes to 64 characters per
// step, the last step masked to the bytes that are left; and the decoding
// driver at 64 characters per block (see Driver.h), masked for short text,
// then at 16 for what is left.

// GCC 12 warns in its own AVX-512 intrinsics, whose results start from an
// undefined vector.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base64/Kernels.h"
#include "base64/ScalarCodec.h"
#include "base64/x86/Target.h"

BASE64_PAD_KERNEL()

// Everything the driver's headers define is compiled for this kernel's
// instruction set (see Target.h).
#define BASE64_AVX512_ISA "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"
BASE64_X86_TARGET_BEGIN(BASE64_AVX512_ISA)
#include "base64/x86/Block32.h"
#include "base64/x86/Block64.h"
#include "base64/x86/Driver.h"
#include "base64/x86/Encode.h"
BASE64_X86_TARGET_END

#define BASE64_AVX512 __attribute__((target(BASE64_AVX512_ISA)))

namespace {

using namespace base64x86;

// The last 1 to 48 bytes at `in`, read exactly, as their characters with
// the padding.
BASE64_AVX512 BASE64_INLINE std::size_t EncodeLast(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    const std::size_t characters = (length + 2) / 3 * 4;
    const std::size_t digits = (4 * length + 2) / 3;
    const __m512i encoded = Block64::Encode(Block64::LoadFirst(in, length));
    const __mmask64 pads = _kandn_mask64(Block64::Below(digits), Block64::Below(characters));
    Block64::StorePart(out, _mm512_mask_mov_epi8(encoded, pads, _mm512_set1_epi8('=')), characters);
    return characters;
}

// From this length on the input streams from memory, where the encoder's
// loads take all 64 bytes: masked to the 48 a step uses, they are faster
// from the caches and slower from memory.
inline constexpr std::size_t kEncodeStreamFrom = std::size_t{4} << 20;

// The encoding step (see EncodeSteps): 48 bytes to 64 characters, read by
// loads of exactly those 48 where kMasked, else of all 64. Four a turn in
// every build: with the step's three constants, eight registers hold them.
template <bool kMasked>
struct Step64 {
    using Vector = __m512i;
    static constexpr std::size_t kIn = 48;
    static constexpr std::size_t kOut = 64;
    static constexpr std::size_t kReach = 64;
    static constexpr std::size_t kTurn = 4;
    static constexpr bool kLoadsAhead = true;

    __mmask64 used = Block64::Below(48);

    BASE64_AVX512 BASE64_INLINE Vector Load(const std::uint8_t* p) const {
        if constexpr (kMasked) return _mm512_maskz_loadu_epi8(used, p);
        else return Block64::Load(p);
    }
    BASE64_AVX512 BASE64_INLINE static Vector Encode(Vector in) { return Block64::Encode(in); }
    BASE64_AVX512 BASE64_INLINE static void Store(std::uint8_t* p, Vector characters) { Block64::Store(p, characters); }
};

BASE64_AVX512 BASE64_KERNEL_CALL void EncodeAvx512(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    if constexpr (!kWholeMasks) {
        if (length < 64) return EncodeBy12(in, length, out);
    }
    std::size_t done = 0;
    // Whole steps while all 64 bytes under a step's load are input; then
    // the last 1 to 63 bytes, in one or two steps.
    if (length >= kEncodeStreamFrom) EncodeSteps(Step64<false>{}, in, length, done, out);
    else EncodeSteps(Step64<true>{}, in, length, done, out);
    if constexpr (!kWholeMasks) return EncodeBy12(in + done, length - done, out);
    if (length - done > 48) {
        Block64::Store(out, Block64::Encode(Block64::LoadFirst(in + done, 48)));
        done += 48;
        out += 64;
    }
    if (length != done) EncodeLast(in + done, length - done, out);
}

// Short text takes the short path, which needs no stage and saves the
// longer path's set-up: one or two masked 64-byte blocks, or where masks do
// not fit a register, 32- or 16-byte ones. Other text takes the driver at
// 64 characters a block, its clean rest one masked block where masks fit a
// register.
BASE64_AVX512 BASE64_KERNEL_CALL std::uint32_t DecodeAvx512(const std::uint8_t* text, std::size_t length,
                                                            std::uint8_t* out) {
    if (length < kBase64ScalarBelow) return base64scalar::DecodeText(text, length, out);
    if (const std::size_t digits = ShortTextDigits(text, length)) {
        std::size_t count = 0;
        if constexpr (kWholeMasks) count = DecodeShort<Block64>(text, digits, out);
        else if (digits >= Block32::kWidth) count = DecodeShort<Block32>(text, digits, out);
        else count = DecodeShort<Block16Avx>(text, digits, out);
        if (count != 0) return static_cast<std::uint32_t>(count);
    }
    using Rest = std::conditional_t<kWholeMasks, Block64, Block16Avx>;
    return DecodeByBlocks<Block64, Rest, Block16Avx, 64>(text, length, out);
}

}  // namespace

constinit const Base64Kernel kBase64Avx512Kernel = {"avx512", &base64x86::CpuHasAvx512, &EncodeAvx512,
                                                    &DecodeAvx512};

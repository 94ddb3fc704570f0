// What the x86 blocks' choices go by, and how a vector is held in a
// register. x86-64 has 16 vector registers, i386 has 8: what keeps a loop's
// constants in registers in one build spills them in the other.
#pragma once

#include "base64/simd/Defaults.h"
#include "base64/simd/Inline.h"

namespace base64x86 {
namespace {

#if defined(__x86_64__)
inline constexpr int kVectorRegisters = 16;
#else
inline constexpr int kVectorRegisters = 8;
#endif

// Whether a step's work and a loop's constants fit the registers together.
inline constexpr bool kManyRegisters = base64simd::ManyRegisters(kVectorRegisters);

// The shapes of the x86 blocks, keyed on this build's registers.
using BlockDefaults = base64simd::BlockDefaults<kVectorRegisters>;

// A vector the optimizer must keep in a register as it stands here: neither
// read again from memory where it was loaded from, nor made later from its
// parts.
template <class V>
BASE64_INLINE V HoldInRegister(V v) {
    asm("" : "+x"(v));
    return v;
}

}  // namespace
}  // namespace base64x86

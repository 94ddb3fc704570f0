// The choices of the x86 kernels that differ by build or by width, all here,
// each with its reason. x86-64 has 16 vector registers, i386 has 8: what
// keeps a loop's constants in registers in one build spills them in the
// other. Compiled for the instruction set of the kernel that includes it.
#pragma once

#include <cstddef>
#include <type_traits>

#include "base64/x86/Constants.h"
#include "base64/x86/Inline.h"

namespace base64x86 {
namespace {

#if defined(__x86_64__)
inline constexpr bool kManyRegisters = true;
#else
inline constexpr bool kManyRegisters = false;
#endif

// The AVX2 encoder and a short decode keep every constant in a register,
// loaded once, where there are registers for them all; with eight, each is
// built where it is used, since a loaded set would only be spilled.
template <class B>
using EncodeLoopConstants = std::conditional_t<kManyRegisters, LoadedConstants<B>, BuiltConstants<B>>;
template <class B>
using ShortDecodeConstants = std::conditional_t<kManyRegisters, LoadedConstants<B, kNibbleMask>, BuiltConstants<B>>;

// The blocks of a step of the clean loop, and how the step tests them. A
// step is four 16-byte blocks, two 32-byte or four 64-byte ones: the most
// whose text and work stay in registers beside the constants.
// - Two 32-byte blocks are both tested before either is stored, where
//   registers hold both; with eight, each is tested and stored in turn,
//   which leaves registers for four constants.
// - Four 16-byte blocks are each stored as they go and tested once at the
//   end: fewer operations than a test each, with one block's work live at
//   a time.
// - Four 64-byte blocks have their flags joined and tested once before any
//   is stored, since a 64-byte block's test takes two instructions; with
//   eight registers, each is tested and stored in turn.
enum class CleanStep { kTestFirst, kTestJoined, kTestEach, kStoreFirst };
template <class B>
inline constexpr std::size_t kCleanStepVectors = B::kWidth == 32 ? 2 : 4;
template <class B>
inline constexpr CleanStep kCleanStep = B::kWidth == 16 ? CleanStep::kStoreFirst
                                        : !kManyRegisters ? CleanStep::kTestEach
                                        : B::kWidth == 32 ? CleanStep::kTestFirst
                                                          : CleanStep::kTestJoined;

// The encoders' steps a turn, and whether a turn reads all its input before
// the work (the compiler may not move a read past a store, which could
// alias it). Four loaded ahead where registers allow; with eight, SSSE3
// takes two loaded ahead, and AVX2 four that each load as they go, so that
// more of its nine constants stay in registers.
template <class B>
inline constexpr std::size_t kEncodeSteps = kManyRegisters || B::kWidth == 32 ? 4 : 2;
template <class B>
inline constexpr bool kEncodeLoadsAhead = kManyRegisters || B::kWidth == 16;

// With eight registers, 28 to 39 bytes take two 16-byte steps, out of line:
// faster there than the 32-byte step and its frame. With sixteen, the
// 32-byte step is the faster.
inline constexpr bool kEncodeTwoStepsApart = !kManyRegisters;

// Whether a 64-byte block's byte mask fits a general register. In 32-bit
// code it does not: the masks of the AVX-512 kernel's short and gathering
// paths travel in halves and through memory, and those paths run slower
// than the 32- and 16-byte blocks' do. There the kernel takes short text,
// encoding tails and gathering as the AVX2 kernel does (see Block64's
// GatherBlock).
inline constexpr bool kWholeMasks = kManyRegisters;

// Whether wrapped lines are taken a lane each, as many a turn as a block
// has lanes: two 32-byte lines in every build, four 64-byte ones only where
// registers hold their work; with eight, a 64-byte block's lines go one at
// a time.
template <class B>
inline constexpr bool kLinesALane = kManyRegisters || B::kWidth == 32;

// The gathering loop's drain of a full stage: inline where the loop keeps
// its constants in registers, which a call would clobber; out of line with
// eight registers, where an inline drain crowds the loop with its own.
// The AVX2 encoder's path for 28 bytes and more: inline where it needs no
// frame; out of line with eight registers, so that a short call does not pay
// for the frame realigned for its spills.
#if defined(__x86_64__)
#define BASE64_DRAIN_INLINE BASE64_INLINE
#define BASE64_ENCODE_LONG_INLINE BASE64_INLINE
#else
#define BASE64_DRAIN_INLINE __attribute__((noinline))
#define BASE64_ENCODE_LONG_INLINE __attribute__((noinline))
#endif

}  // namespace
}  // namespace base64x86

// The block: what the SIMD core asks of a vector of text, in one place.
// A block type of an instruction set (base64/x86/, ...) offers these
// operations at its own width, and the core's driver and steps ask for
// nothing else; Contract.md has them as a table, with who reads each.
// Arch-neutral: names no instruction set.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "base64/ScalarTail.h"
#include "base64/simd/Inline.h"

namespace base64simd {
namespace {

// The constants of a block that needs none, or that a caller leaves to it.
struct NoConstants {
    static BASE64_INLINE NoConstants Load() { return {}; }
};

// B::Vector holds kWidth characters of text (a multiple of 16), or their
// digit values, or the kBytes = kWidth / 4 * 3 bytes they decode to.
//
// Memory, each access unaligned unless it says so:
// - Load, LoadAligned, Store, StoreAligned: a whole vector.
// - StoreBytes: exactly kBytes, the bytes a block of digits decodes to.
// - StorePart(p, v, n): exactly the first n bytes (n at most kBytes).
// - LoadEnding(p, n) and StoreEnding(p, v, n, pads): the last block of
//   short text, its n characters at p ending with `pads` "=" (0 to 2):
//   reads nothing past them, and stores exactly their n / 4 * 3 - pads
//   bytes. A block with byte masks takes any n up to kWidth (and is zero
//   past it); one without takes n == kWidth, the text's last block
//   overlapping its neighbour.
// A block whose lines go a lane each brings LoadLanes, StoreLanesApart and
// PackLanes too (LinesALane in Lines.h).
//
// Work:
// - Zero, Or, AndNot; Hold(v), which keeps v in a register as it stands
//   (neither read again from memory nor made again from its parts).
// - Classify(text, constants): a Classified, whose NotDigits() flags each
//   byte that is not a digit (an Or of such stays one) and Clean() tells
//   that none is; Values(classified, constants), each digit's 6-bit value
//   (garbage elsewhere); Pack(values, constants), the kBytes they decode
//   to at the front; Encode(bytes, constants), the kBytes of a step's
//   input (12 at the front of each lane, or kBytes at the front) as kWidth
//   characters.
// - AllDigits(notDigits), and DigitMask(notDigits): a Mask with a bit for
//   each byte that is a digit; LowestSet(mask) for a mask with a bit set.
// - Compact(end, values, mask): appends the values whose bit is set at
//   `end` and returns the end past them, writing up to kWidth bytes past.
//
// Shapes, each a type the block names, with a default in BlockDefaults
// (Defaults.h) that a block overrides only where it differs, each with its
// reason there or in the block: CleanStep and CleanStart, the clean loop's
// step and how it starts (Clean.h); WrappedLines and LineEnding, how lines
// go a turn and how each ends (Lines.h); GatherLoop, GatherDrain and
// GatherEnd, how the gathering loop starts, calls its drain and ends
// (Gather.h); EncodeTurn, the turn of the block's own encoding steps
// (Encode.h); ShortConstants, the constants a short decode loads, where
// they are not Constants (Short.h). Constants::Load() gives the constants a
// loop loads once.
template <class B>
concept Block = requires(const std::uint8_t* p, std::uint8_t* o, typename B::Vector v, typename B::Mask mask,
                         const typename B::Classified& block, const typename B::Constants& constants,
                         std::size_t n) {
    requires B::kWidth % 16 == 0 && B::kBytes == B::kWidth / 4 * 3;
    { B::Constants::Load() } -> std::same_as<typename B::Constants>;
    { B::CleanStep::kVectors } -> std::convertible_to<std::size_t>;
    typename B::CleanStart;
    typename B::WrappedLines;
    typename B::LineEnding;
    typename B::GatherLoop;
    typename B::GatherDrain;
    typename B::GatherEnd;
    { B::EncodeTurn::kSteps } -> std::convertible_to<std::size_t>;

    { B::Load(p) } -> std::same_as<typename B::Vector>;
    { B::LoadAligned(p) } -> std::same_as<typename B::Vector>;
    B::Store(o, v);
    B::StoreAligned(o, v);
    B::StoreBytes(o, v);
    B::StorePart(o, v, n);
    { B::LoadEnding(p, n) } -> std::same_as<typename B::Vector>;
    B::StoreEnding(o, v, n, n);

    { B::Zero() } -> std::same_as<typename B::Vector>;
    { B::Or(v, v) } -> std::same_as<typename B::Vector>;
    { B::AndNot(v, v) } -> std::same_as<typename B::Vector>;
    { B::Hold(v) } -> std::same_as<typename B::Vector>;
    { B::Classify(v, constants) } -> std::same_as<typename B::Classified>;
    { block.NotDigits() } -> std::same_as<typename B::Vector>;
    { block.Clean() } -> std::same_as<bool>;
    { B::Values(block, constants) } -> std::same_as<typename B::Vector>;
    { B::Pack(v, constants) } -> std::same_as<typename B::Vector>;
    { B::Encode(v, constants) } -> std::same_as<typename B::Vector>;
    { B::AllDigits(v) } -> std::same_as<bool>;
    { B::DigitMask(v) } -> std::same_as<typename B::Mask>;
    { B::LowestSet(mask) } -> std::same_as<unsigned>;
    { B::Compact(o, v, mask) } -> std::same_as<std::uint8_t*>;
};

}  // namespace
}  // namespace base64simd

// A kernel's description: what the decoder (Driver.h) and the encoder
// (Encode.h) are written against, in one place. A kernel of an instruction
// set is this struct, its CPU features and its record. Arch-neutral.
#pragma once

#include <concepts>
#include <cstddef>

#include "base64/simd/Block.h"

namespace base64simd {
namespace {

// Decoding: Wide, the block that runs the paths; Gathering, the block
// that gathers for it (Wide, unless its masks make that slow); Narrow, the
// 16-character block that takes what Wide leaves; Rest, the short path's
// block for a clean rest that Wide leaves; Short, the short path
// (ShortPath<...>, Short.h); kStageAlign, the stage's alignment, at least
// the widest vector that reads it; kStageSize, the values it holds before
// they are decoded (each drain waits once for the last values stored, and
// the straight path resumes only at a drain).
// Encoding: EncodeStep, the wide step (Open, Steps, Load, Encode, Store;
// see BlockStep in Encode.h); EncodeEnding, for what its steps leave
// (ScalarEnding, NarrowEnding, or a block's own); kEncodeWideFrom, the
// length below which Narrow's steps take the whole input, inline below
// kEncodeInlineBelow; kEncodeWideApart, whether the wide part is out of
// line.
template <class K>
concept KernelDescription = requires(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    requires Block<typename K::Wide> && Block<typename K::Gathering> && Block<typename K::Narrow> &&
                 Block<typename K::Rest>;
    requires K::Narrow::kWidth == base64scalar::kScalarBelow;
    { K::Short::Decode(p, n, o) } -> std::same_as<std::size_t>;
    { K::kStageAlign } -> std::convertible_to<std::size_t>;
    { K::kStageSize } -> std::convertible_to<std::size_t>;
    typename K::EncodeStep;
    typename K::EncodeEnding;
    { K::kEncodeWideFrom } -> std::convertible_to<std::size_t>;
    { K::kEncodeInlineBelow } -> std::convertible_to<std::size_t>;
    { K::kEncodeWideApart } -> std::convertible_to<bool>;
};

}  // namespace
}  // namespace base64simd

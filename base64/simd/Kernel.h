// A kernel's description: what the decoder (Driver.h) and the encoder
// (Encode.h) are written against, in one place. A kernel of an instruction
// set is this struct, its CPU features and its record; Contract.md has the
// members as a table, with their defaults. Arch-neutral.
#pragma once

#include <concepts>
#include <cstddef>

#include "base64/simd/Block.h"
#include "base64/simd/Defaults.h"

namespace base64simd {
namespace {

// An encoding step S (BlockStep in Encode.h, or a block's own): it
// consumes kIn bytes and writes kOut characters a step, its read needs
// kReach bytes from where it starts, and it goes in turns of the shape
// Turn; Open sets it up over its constants (and may take the first steps),
// Steps runs its steps, Load, Encode and Store make one.
template <class S>
concept EncodeStep = requires(const S& step, const typename S::Constants& constants, const std::uint8_t* in,
                              std::uint8_t* out, std::size_t n, std::size_t& done, std::uint8_t*& at) {
    { S::kIn } -> std::convertible_to<std::size_t>;
    { S::kOut } -> std::convertible_to<std::size_t>;
    { S::kReach } -> std::convertible_to<std::size_t>;
    { S::Turn::kSteps } -> std::convertible_to<std::size_t>;
    { S::Constants::Load() } -> std::same_as<typename S::Constants>;
    { S::Open(constants, in, n, done, at) } -> std::same_as<S>;
    S::Steps(step, in, n, done, at);
    S::Store(out, step.Encode(S::Load(in)));
};

// An ending E of a step S: what S's steps leave, from `done` on.
template <class E, class S>
concept EncodeEndingOf = requires(const S& step, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    E::Close(step, in, n, n, out);
};

// The members, each with a default in KernelDefaults (Defaults.h), which a
// description overrides only where it differs.
// Decoding: Wide, the block that runs the paths; Gathering, the block
// that gathers for it (Wide, unless its masks make that slow); Narrow, the
// 16-character block that takes what Wide leaves; Rest, the short path's
// block for a clean rest that Wide leaves; FinalDrain, the block that
// first decodes the values staged at the end (Narrow then the rest);
// Short, the short path (ShortPath<...>, Short.h); kStageAlign, the
// stage's alignment, at least the widest vector that reads it; kStageSize,
// the values it holds before they are decoded (each drain waits once for
// the last values stored, and the straight path resumes only at a drain).
// Encoding: EncodeStep, the wide step (Open, Steps, Load, Encode, Store;
// see BlockStep in Encode.h); EncodeEnding, for what its steps leave
// (ScalarEnding, NarrowEnding, or a block's own); kEncodeWideFrom, the
// length below which Narrow's steps take the whole input, inline below
// kEncodeInlineBelow; kEncodeWideApart, whether the wide part is out of
// line.
template <class K>
concept KernelDescription = requires(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    requires Block<typename K::Wide> && Block<typename K::Gathering> && Block<typename K::Narrow> &&
                 Block<typename K::Rest> && Block<typename K::FinalDrain>;
    requires K::Narrow::kWidth == base64scalar::kScalarBelow;
    { K::Short::Decode(p, n, o) } -> std::same_as<std::size_t>;
    { K::kStageAlign } -> std::convertible_to<std::size_t>;
    { K::kStageSize } -> std::convertible_to<std::size_t>;
    requires EncodeStep<typename K::EncodeStep>;
    requires EncodeEndingOf<typename K::EncodeEnding, typename K::EncodeStep>;
    { K::kEncodeWideFrom } -> std::convertible_to<std::size_t>;
    { K::kEncodeInlineBelow } -> std::convertible_to<std::size_t>;
    { K::kEncodeWideApart } -> std::convertible_to<bool>;
};

}  // namespace
}  // namespace base64simd

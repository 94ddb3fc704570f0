// The defaults of the block contract (Block.h) and of a kernel's
// description (Kernel.h): the shape of each path, which a block or a
// description overrides only where it differs, so that a tuning of one
// instruction set stays in its folder. Arch-neutral.
#pragma once

#include <cstddef>
#include <type_traits>

#include "base64/simd/Clean.h"
#include "base64/simd/Encode.h"
#include "base64/simd/Gather.h"
#include "base64/simd/Lines.h"
#include "base64/simd/Short.h"

namespace base64simd {
namespace {

// Whether an arch's vector registers hold a loop's constants and a step's
// work together: 16 and more do (x86-64, AArch64's 32); i386's 8 do not.
constexpr bool ManyRegisters(int vectorRegisters) { return vectorRegisters >= 16; }

// A block's shapes, for an arch of kRegisters vector registers. A block
// derives from this and declares a shape only where its own differs.
template <int kRegisters>
struct BlockDefaults {
    // Four blocks a clean step, each stored as it goes and their flags
    // tested once at the end: fewer operations than a test each, with one
    // block's work live at a time.
    using CleanStep = StoreFirst<4>;
    // The first block classified alone, and again by the steps.
    using CleanStart = CheckFirst;
    // Wrapped lines one at a time, each ended by one more block of its own.
    using WrappedLines = LineByLine;
    using LineEnding = WideLineEnd;
    // Gathering in turns, the drain inline, where the loop keeps its
    // constants in registers (a call would clobber them); with eight
    // registers block by block, which is as fast there (a turn's bound and
    // counts spill), and the drain out of line, which would otherwise crowd
    // the loop with its own.
    using GatherLoop = std::conditional_t<ManyRegisters(kRegisters), GatherInTurns, GatherBlockByBlock>;
    using GatherDrain = std::conditional_t<ManyRegisters(kRegisters), DrainInline, DrainApart>;
    // The text's last characters under a block to the narrow block.
    using GatherEnd = EndNarrow;
    // The block's own encoding steps (BlockStep), all loaded ahead: four a
    // turn where registers allow, else two.
    using EncodeTurn = LoadsAhead<ManyRegisters(kRegisters) ? 4 : 2>;
};

// A kernel's description with the wide block W and the narrow block N. A
// description derives from this and declares a member only where its own
// differs.
template <class W, class N>
struct KernelDefaults {
    using Wide = W;
    using Narrow = N;
    using Gathering = W;
    using Rest = N;
    // The values staged at the end decoded by the narrow block alone.
    using FinalDrain = N;
    using Short = ShortPath<W, N>;
    // At least the widest vector that reads the stage, and at least 32.
    static constexpr std::size_t kStageAlign = sizeof(typename W::Vector) > 32 ? sizeof(typename W::Vector) : 32;
    static constexpr std::size_t kStageSize = 1024;

    using EncodeStep = BlockStep<W>;
    // What the wide steps leave: the narrow block's steps, where they are
    // narrower, then the scalar codec.
    using EncodeEnding = std::conditional_t<std::is_same_v<W, N>, ScalarEnding, NarrowEnding<N>>;
    // The wide step from the first byte, inline.
    static constexpr std::size_t kEncodeWideFrom = 0;
    static constexpr std::size_t kEncodeInlineBelow = 0;
    static constexpr bool kEncodeWideApart = false;
};

}  // namespace
}  // namespace base64simd

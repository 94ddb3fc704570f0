// The x86 kernels' decoder, written once against a block type (Block16.h,
// Block32.h, Block64.h) and the steps (Steps.h), and run at 64 bytes
// (AVX-512), 32 (AVX2, and the AVX-512 kernel's gathering in 32-bit code)
// and 16 (SSSE3, and the wider kernels' last steps). Compiled for the
// instruction set of the kernel that includes it.
//
// The decoding paths, each giving exactly the stream of 6-bit values that the
// lenient rules define:
// - Clean text decodes straight, a few blocks a step (kCleanStepVectors in
//   Choices.h), while the buffer has room for wide stores.
// - Text wrapped in lines of one width (a whole number of groups: 76 in MIME,
//   64 in PEM), each ended by the same one or two bytes, is taken line by
//   line once the first line end is seen: each line's blocks decode
//   straight (unrolled for those two widths; MIME's a line to each 16-byte
//   lane of a block, their last characters in one block), the next line is
//   expected at a fixed distance and its end is checked, and a line that
//   breaks the pattern hands over to the general path.
// - Any other junk switches to gathering: the digits of each block are
//   compacted (by a shuffle, or VPCOMPRESSB) into a 1 KiB stage, without a
//   branch on what the block holds, and the stage is decoded once it is
//   full; after a clean run at a group boundary the straight path takes
//   over again.
// - Short clean text (16 to 128 characters, padding and a closing line end
//   allowed) takes a short path with no stage, DecodeShort, at the widest
//   block it fills; it also takes the clean rest that the wider kernels'
//   blocks leave (DecodeByBlocks, the decode of all other text).
// - What is left, fewer characters than a block, goes through the scalar
//   codec's bit stream (ScalarCodec.h), after the staged values.
#pragma once

#include "base64/ScalarCodec.h"
#include "base64/Tables.h"
#include "base64/x86/Block16.h"
#include "base64/x86/Choices.h"
#include "base64/x86/Steps.h"

namespace base64x86 {
namespace {

// The decoding table, as a plain address (see Block16.h).
constexpr const std::int16_t* kDecodeTable = base64tables::kDecode.data();

// Where a decode stands: the text and how much of it is read, the output
// and how much of it is written, and the room the output has (the codec's
// capacity, which stores may use past the bytes written so far). The hot
// loops copy what they need into locals and write it back when they stop:
// their byte stores could alias the cursor and keep it in memory. There `p`
// points at the text still to read, `o` at the output still to write, `q`
// at the start of a line.
struct Cursor {
    const std::uint8_t* text;
    std::size_t length;
    std::size_t read;
    std::uint8_t* out;
    std::size_t written;
    std::size_t capacity;
    // Where the run of clean text that reading is in began, at a group
    // boundary: the start of a line, if the text is wrapped.
    std::size_t runStart = 0;

    BASE64_INLINE std::size_t Left() const { return length - read; }
};

// Digit values gathered from text that is not clean, in order; the stream
// is at a group boundary before the first of them. They are decoded once the
// stage is full, so the loads come well after the narrow stores that wrote
// them. Aligned to kAlign, at least the widest vector that reads it.
template <std::size_t kAlign>
struct Stage {
    static constexpr std::size_t kSize = 1024;
    // Reads and writes of a whole block past the count stay inside.
    alignas(kAlign) std::uint8_t values[kSize + 64];
    std::size_t count;

    // The values are left as they are: each is written before it is read.
    BASE64_INLINE Stage() : count(0) {}
};

// A clean run this long, at a group boundary, hands a gathering decode back
// to the straight path.
inline constexpr std::size_t kCleanRunToResume = 128;

// The wrapped lines that a decode expects: their width, a whole number of
// groups, and the one or two bytes that end each.
struct Lines {
    std::size_t width;
    std::size_t endLength;
    std::uint8_t end[2];
};

// A decoded block at out[at]: a whole vector where the cursor's capacity
// has room for it (its last bytes are overwritten by what follows or lie
// past the result), else exactly its bytes.
template <class B>
BASE64_INLINE void StoreDecoded(const Cursor& c, std::size_t at, typename B::Vector packed) {
    if (at + sizeof(typename B::Vector) <= c.capacity) B::Store(c.out + at, packed);
    else B::StoreBytes(c.out + at, packed);
}

// How many blocks in a row, from where `room` bytes of output are left,
// each have room for a whole vector's store.
template <class B>
BASE64_INLINE std::size_t BlocksWithWideRoom(std::size_t room) {
    constexpr std::size_t kStore = sizeof(typename B::Vector);
    return room < kStore ? 0 : (room - kStore) / B::kBytes + 1;
}

// The characters of one step of the clean loop: kCleanStepVectors<B>
// blocks (see Choices.h).
template <class B>
inline constexpr std::size_t kStep = kCleanStepVectors<B> * B::kWidth;

// Decodes the kStep<B> characters at `p` at `o`, each vector in one wide
// store (which may write past its bytes, within the room counted), as
// kCleanStep<B> says (see Choices.h). Returns whether all were digits; if
// not, what was stored is scratch in room counted.
template <class B>
BASE64_INLINE bool DecodeCleanStep(const std::uint8_t* p, std::uint8_t* o) {
    constexpr std::size_t kVectors = kCleanStepVectors<B>;
    if constexpr (kCleanStep<B> == CleanStep::kTestFirst) {
        static_assert(kVectors == 2, "a step of two blocks");
        const Classified<B> first = Classify<B>(p);
        const Classified<B> second = Classify<B>(p + B::kWidth);
        if (!(first.Clean() && second.Clean())) return false;
        B::Store(o, Decode<B>(first));
        B::Store(o + B::kBytes, Decode<B>(second));
        return true;
    } else if constexpr (kCleanStep<B> == CleanStep::kTestJoined) {
        Classified<B> blocks[kVectors];
        auto notDigits = B::Zero();
        for (std::size_t i = 0; i < kVectors; ++i) {
            blocks[i] = Classify<B>(p + i * B::kWidth);
            notDigits = B::Or(notDigits, blocks[i].NotDigits());
        }
        if (!B::AllDigits(notDigits)) return false;
        for (std::size_t i = 0; i < kVectors; ++i) B::Store(o + i * B::kBytes, Decode<B>(blocks[i]));
        return true;
    } else if constexpr (kCleanStep<B> == CleanStep::kTestEach) {
        for (std::size_t i = 0; i < kVectors; ++i) {
            const Classified<B> block = Classify<B>(p + i * B::kWidth);
            if (!block.Clean()) return false;
            B::Store(o + i * B::kBytes, Decode<B>(block));
        }
        return true;
    } else {
        // Each vector's text is held and its test joined before the next,
        // as in DecodeLines.
        auto notDigits = B::Zero();
        for (std::size_t i = 0; i < kVectors; ++i) {
            const Classified<B> block = Classify<B>(LoadHeld<B>(p + i * B::kWidth));
            notDigits = Held<B>(B::Or(notDigits, block.NotDigits()));
            B::StoreLanes(o + i * B::kBytes, PackLanes<B>(Values<B>(block)));
        }
        return B::AllDigits(notDigits);
    }
}

// Decodes clean blocks from the cursor on while they come and the buffer has
// room for wide stores; stops at the first block that is not clean. How
// many blocks the text and the room allow is counted once, so that each
// turn has one bound to test. Steps of kStep characters while they are
// clean; then block by block, which also finds the block that stopped a
// step. The first block alone decides whether to start the steps, since
// next to junk a step would be wasted. Nothing classified is handed back:
// the caller classifies the stopping block again. Works on pointers, so
// that the loop keeps to registers in 32-bit code.
template <class B>
BASE64_INLINE void DecodeClean(Cursor& c) {
    constexpr std::ptrdiff_t kWidth = B::kWidth;
    constexpr std::ptrdiff_t kBytes = B::kBytes;
    if (c.Left() < B::kWidth) return;
    const std::size_t textBlocks = (c.Left() - B::kWidth) / B::kWidth + 1;
    const std::size_t roomBlocks = BlocksWithWideRoom<B>(c.capacity - c.written);
    const std::size_t blocks = textBlocks < roomBlocks ? textBlocks : roomBlocks;
    if (blocks == 0) return;
    const std::uint8_t* p = c.text + c.read;
    const std::uint8_t* const stop = p + blocks * B::kWidth;
    std::uint8_t* o = c.out + c.written;
    if (Classify<B>(p).Clean()) {
        while (stop - p >= static_cast<std::ptrdiff_t>(kStep<B>) && DecodeCleanStep<B>(p, o)) {
            p += kStep<B>;
            o += kStep<B> / 4 * 3;
        }
    }
    for (; p != stop; p += kWidth, o += kBytes) {
        const Classified<B> block = Classify<B>(p);
        if (!block.Clean()) break;
        B::Store(o, Decode<B>(block));
    }
    c.read = static_cast<std::size_t>(p - c.text);
    c.written = static_cast<std::size_t>(o - c.out);
}

// The 16-byte lanes of a block: lines that DecodeLines takes together.
template <class B>
inline constexpr std::size_t kLanes = B::kWidth / 16;

// Whether DecodeLines takes lines of kLineWidth a lane each: where a block
// has two lanes or more, and a line's whole blocks leave 1 to 16
// characters (MIME's 76 leaves 12).
template <class B, std::size_t kLineWidth>
inline constexpr bool kLaneTails =
    kLinesALane<B> && kLanes<B> >= 2 && kLineWidth % B::kWidth != 0 && kLineWidth % B::kWidth <= 16;

// Whether each of kLines lines, the first ending at `end`, the others
// `step` bytes apart, is ended by `end0` (and `end1`, if kEndLength is 2).
template <std::size_t kLines, std::size_t kEndLength>
BASE64_INLINE bool LinesEnded(const std::uint8_t* end, std::size_t step, std::uint8_t end0, std::uint8_t end1) {
    for (std::size_t line = 0; line < kLines; ++line)
        if (end[line * step] != end0) return false;
    if constexpr (kEndLength == 2) {
        for (std::size_t line = 0; line < kLines; ++line)
            if (end[line * step + 1] != end1) return false;
    }
    return true;
}

// Lines of at least a block's width, as `lines` says, from the cursor on:
// each line's blocks decode straight and the next line is taken at a fixed
// distance, so that no load waits on where the junk was found. A line that
// does not fit stops it, its stores being scratch that the general path
// writes again. Out of line and with the ending's length fixed, so that its
// loop has the registers to itself; with the width fixed too where it is a
// common one (kLineWidth, else 0), so that a line's blocks are unrolled.
//
// The loop is all loads and vector work. Each block's text is held in a
// register (LoadHeld), and its test joins the line's before the next block
// starts: in 32-bit code the optimizer would otherwise read the text again
// at each of its four uses and keep the class lookups to join them late,
// and the loop would wait on its loads.
template <class B, std::size_t kEndLength, std::size_t kLineWidth = 0>
__attribute__((noinline)) void DecodeLines(Cursor& c, const Lines& lines) {
    const std::size_t width = kLineWidth != 0 ? kLineWidth : lines.width;
    const std::size_t step = width + kEndLength;
    const std::size_t bytes = width / 4 * 3;
    const std::uint8_t end0 = lines.end[0];
    const std::uint8_t end1 = lines.end[1];
    if (c.Left() < step) return;
    const std::uint8_t* q = c.text + c.read;
    const std::uint8_t* const lastLine = c.text + c.length - step;
    std::uint8_t* o = c.out + c.written;
    const std::uint8_t* const outEnd = c.out + c.capacity;
    // The last block of a line stores a whole vector past the line's start.
    constexpr std::size_t kPast = sizeof(typename B::Vector) - B::kBytes;
    if constexpr (kLaneTails<B, kLineWidth>) {
        // As many lines a turn as a block has lanes. The whole blocks of
        // each leave at most 16 characters, and those of all the lines
        // decode as one block, a lane each: for MIME's lines five blocks
        // for two lines, not six, or five 64-byte blocks for four lines,
        // not eight. The tails are stored last, each over the garbage of
        // its line's last block.
        constexpr std::size_t kTail = kLineWidth - 16;
        constexpr std::size_t kLines = kLanes<B>;
        while (lastLine - q >= static_cast<std::ptrdiff_t>((kLines - 1) * step) &&
               static_cast<std::size_t>(outEnd - o) >= kLines * bytes + kPast) {
            auto notDigits = B::Zero();
            for (std::size_t line = 0; line < kLines; ++line) {
                for (std::size_t i = 0; i + B::kWidth <= kLineWidth; i += B::kWidth) {
                    const Classified<B> block = Classify<B>(LoadHeld<B>(q + line * step + i));
                    notDigits = Held<B>(B::Or(notDigits, block.NotDigits()));
                    B::Store(o + line * bytes + i / 4 * 3, Decode<B>(block));
                }
            }
            const Classified<B> tails = Classify<B>(Held<B>(B::LoadLanes(q + kTail, step)));
            notDigits = B::Or(notDigits, tails.NotDigits());
            B::StoreLanesApart(o + kTail / 4 * 3, bytes, PackLanes<B>(Values<B>(tails)));
            if (!LinesEnded<kLines, kEndLength>(q + width, step, end0, end1) || !B::AllDigits(notDigits)) break;
            q += kLines * step;
            o += kLines * bytes;
        }
    }
    while (q <= lastLine && static_cast<std::size_t>(outEnd - o) >= bytes + kPast) {
        auto notDigits = B::Zero();
        for (std::size_t i = 0; i + B::kWidth < width; i += B::kWidth) {
            const Classified<B> block = Classify<B>(LoadHeld<B>(q + i));
            notDigits = Held<B>(B::Or(notDigits, block.NotDigits()));
            B::Store(o + i / 4 * 3, Decode<B>(block));
        }
        const Classified<B> block = Classify<B>(LoadHeld<B>(q + width - B::kWidth));
        notDigits = B::Or(notDigits, block.NotDigits());
        B::Store(o + bytes - B::kBytes, Decode<B>(block));
        const bool ended = q[width] == end0 && (kEndLength == 1 || q[width + 1] == end1);
        if (!ended || !B::AllDigits(notDigits)) break;
        q += step;
        o += bytes;
    }
    c.read = static_cast<std::size_t>(q - c.text);
    c.written = static_cast<std::size_t>(o - c.out);
}

// DecodeLines for lines ended by kEndLength bytes, with the width fixed for
// MIME's 76 and PEM's 64.
template <class B, std::size_t kEndLength>
BASE64_INLINE void DecodeLinesOf(Cursor& c, const Lines& lines) {
    if (lines.width == 76) return DecodeLines<B, kEndLength, 76>(c, lines);
    if (lines.width == 64) return DecodeLines<B, kEndLength, 64>(c, lines);
    DecodeLines<B, kEndLength>(c, lines);
}

// The lowest bit set in a block's mask that has one.
BASE64_INLINE unsigned LowestSet(std::uint32_t bits) { return static_cast<unsigned>(__builtin_ctz(bits)); }
BASE64_INLINE unsigned LowestSet(std::uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }

// At `block`, the first that is not clean since the run's start: where the
// clean run is a line of a wrapped text (a whole number of groups, at
// least a block wide, then one or two bytes that are not digits and a
// digit), decodes the rest of it and the lines that follow. False, with
// nothing done, where it is not.
template <class B>
BASE64_INLINE bool TakeLines(Cursor& c, const Classified<B>& block) {
    const std::uint8_t* const text = c.text;
    const std::size_t junk = c.read + LowestSet(~B::DigitMask(block.NotDigits()));
    Lines lines{junk - c.runStart, 1, {text[junk], 0}};
    if (lines.width < B::kWidth || lines.width % 4 != 0 || c.length - junk < 3 || kDecodeTable[text[junk + 2]] < 0)
        return false;
    if (kDecodeTable[text[junk + 1]] < 0) {
        lines.endLength = 2;
        lines.end[1] = text[junk + 1];
    }
    // The rest of this line: its last block decoded again, over groups
    // already written, then the lines that follow.
    if (junk != c.read) {
        c.written += (junk - c.read) / 4 * 3;
        StoreDecoded<B>(c, c.written - B::kBytes, Decode<B>(Classify<B>(text + junk - B::kWidth)));
    }
    c.read = junk + lines.endLength;
    if (c.Left() < lines.width + lines.endLength) return true;  // no whole line follows
    if (lines.endLength == 1) DecodeLinesOf<B, 1>(c, lines);
    else DecodeLinesOf<B, 2>(c, lines);
    return true;
}

// Whether text[from, to), a whole number of blocks, is all digits.
template <class B>
BASE64_INLINE bool IsCleanRun(const std::uint8_t* from, const std::uint8_t* to) {
    auto notDigits = B::Zero();
    for (; from != to; from += B::kWidth) notDigits = B::Or(notDigits, Classify<B>(from).NotDigits());
    return B::AllDigits(notDigits);
}

// Decodes the whole blocks of staged values in [from, end) at `o`, which it
// advances; returns where the rest begins. The blocks that have room for a
// wide store are counted once, so that each loop has one bound to test.
// The loops advance a copy: their stores could alias `o`, which would then
// go through memory at each block.
template <class B>
BASE64_INLINE const std::uint8_t* DrainBlocks(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t*& o,
                                              const std::uint8_t* outEnd) {
    std::uint8_t* to = o;
    const std::size_t blocks = static_cast<std::size_t>(end - from) / B::kWidth;
    const std::size_t wide = BlocksWithWideRoom<B>(static_cast<std::size_t>(outEnd - to));
    const std::uint8_t* const last = from + blocks * B::kWidth;
    const std::uint8_t* const lastWide = from + (wide < blocks ? wide : blocks) * B::kWidth;
    for (; from != lastWide; from += B::kWidth, to += B::kBytes) B::Store(to, Pack<B>(B::LoadAligned(from)));
    for (; from != last; from += B::kWidth, to += B::kBytes) B::StoreBytes(to, Pack<B>(B::LoadAligned(from)));
    o = to;
    return from;
}

// A full stage: decodes its whole blocks of values at `o`, which it
// advances, and keeps the rest at the front. Where a clean run that ends at
// `p` has brought the stream back to a group boundary, decodes the rest too
// and empties the stage. Returns the stage's new end. Inline or not by the
// build (see BASE64_DRAIN_INLINE).
template <class B, class S>
BASE64_DRAIN_INLINE std::uint8_t* DrainStage(S& stage, std::uint8_t* end, const std::uint8_t* p,
                                                   std::uint8_t*& o, const std::uint8_t* outEnd) {
    std::uint8_t* const base = stage.values;
    const std::uint8_t* const from = DrainBlocks<B>(base, end, o, outEnd);
    const auto rest = static_cast<std::size_t>(end - from);
    // Past the count the stage holds leftovers; the values read there are
    // zero, and only the bytes of whole groups are stored.
    B::Store(end, B::Zero());
    const auto left = B::LoadAligned(from);
    // (A full stage took far more text than the clean run looks at.)
    if (rest % 4 == 0 && IsCleanRun<B>(p - kCleanRunToResume, p)) {
        B::StorePart(o, Pack<B>(left), rest / 4 * 3);
        o += rest / 4 * 3;
        return base;
    }
    B::StoreAligned(base, left);
    return base + rest;
}

// Gathers the digit values of blocks into the stage after those it holds,
// without a branch on their content (a noisy text's clean and dirty blocks
// follow no pattern a branch predictor could learn), and drains it whenever
// there is no room for another block. Works on pointers, so that the loop
// keeps to registers in 32-bit code. Returns when a clean run has brought
// the stream back to a group boundary, with the stage empty, or when less
// than a block of text is left. Out of line, so that its loop has the
// registers to itself.
template <class B, class S>
__attribute__((noinline)) void Gather(Cursor& c, S& stage) {
    constexpr std::ptrdiff_t kWidth = B::kWidth;
    if (c.Left() < B::kWidth) return;
    const std::uint8_t* p = c.text + c.read;
    const std::uint8_t* const last = c.text + c.length - B::kWidth;
    std::uint8_t* o = c.out + c.written;
    const std::uint8_t* const outEnd = c.out + c.capacity;
    std::uint8_t* const full = stage.values + S::kSize - kWidth;
    std::uint8_t* end = stage.values + stage.count;
    while (p <= last) {
        const Classified<B> block = Classify<B>(p);
        p += kWidth;
        end = B::Compact(end, Values<B>(block), B::DigitMask(block.NotDigits()));
        if (end <= full) continue;
        end = DrainStage<B>(stage, end, p, o, outEnd);
        if (end == stage.values) break;
    }
    c.read = static_cast<std::size_t>(p - c.text);
    c.written = static_cast<std::size_t>(o - c.out);
    stage.count = static_cast<std::size_t>(end - stage.values);
}

// The block that gathers for B: B, or the one B names (Block64 in 32-bit
// code, whose masks make its own gathering slow there).
template <class B>
struct GatherBlockOf {
    using Type = B;
};
template <class B>
    requires requires { typename B::GatherBlock; }
struct GatherBlockOf<B> {
    using Type = typename B::GatherBlock;
};

// Decodes blocks from the cursor on, by the paths above, until less than a
// block of text is left; continues gathering where the stage holds values.
template <class B, class S>
BASE64_INLINE void DecodeBlocks(Cursor& c, S& stage) {
    while (c.Left() >= B::kWidth) {
        if (stage.count == 0) {
            DecodeClean<B>(c);
            if (c.Left() < B::kWidth) break;
            const Classified<B> block = Classify<B>(c.text + c.read);
            if (block.Clean()) {
                // Clean, but too near the end of the buffer for a wide store.
                StoreDecoded<B>(c, c.written, Decode<B>(block));
                c.read += B::kWidth;
                c.written += B::kBytes;
                continue;
            }
            if (TakeLines<B>(c, block)) {
                c.runStart = c.read;
                continue;
            }
        }
        Gather<typename GatherBlockOf<B>::Type>(c, stage);
        if (stage.count != 0) break;
        c.runStart = c.read;
    }
}

// Decodes what the blocks leave: the staged values, then the rest of the
// text through the bit stream. Returns the count written in all.
template <class B, class S>
BASE64_INLINE std::size_t FinishDecode(Cursor& c, S& stage) {
    const std::uint8_t* const end = stage.values + stage.count;
    std::uint8_t* o = c.out + c.written;
    const std::uint8_t* const from = DrainBlocks<B>(stage.values, end, o, c.out + c.capacity);
    base64scalar::Stream stream;
    o += base64scalar::DecodeValues(stream, from, static_cast<std::size_t>(end - from), o);
    const auto written = static_cast<std::size_t>(o - c.out);
    return written + base64scalar::Decode(stream, c.text + c.read, c.Left(), o, c.capacity - written);
}

// Bytes at and past 64 set: a block loaded from 64 - n + `pads` on has
// every byte set from n - `pads` on.
struct alignas(64) TailMask {
    std::uint8_t bytes[128];
};

consteval TailMask MakeTailMask() {
    TailMask mask{};
    for (std::size_t i = 64; i < 128; ++i) mask.bytes[i] = 0xFF;
    return mask;
}

constexpr TailMask kTailMask = MakeTailMask();

// The "=" that end a whole number of groups: 0, 1 or 2.
BASE64_INLINE std::size_t PadsAtEnd(const std::uint8_t* text, std::size_t length) {
    return (text[length - 1] == '=') + (text[length - 1] == '=' && text[length - 2] == '=');
}

// Whether B loads and stores any number of bytes up to its width exactly.
template <class B>
concept MaskedBlock = requires(const std::uint8_t* p) { B::LoadFirst(p, std::size_t{1}); };

// Short text of one to eight blocks of B's width (or less than one, where
// B is masked), a whole number of groups, all digits but for up to two "="
// at its end: the blocks are read once, the last one overlapping its
// neighbour at a group boundary, and each writes exactly its own bytes (the
// last one's up to the padding). Returns the count written, or 0 for text
// with anything else in it; what is written before junk is found is scratch
// for the general path.
template <class B, class C = BuiltConstants<B>>
BASE64_INLINE std::size_t DecodeShort(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    const std::size_t pads = PadsAtEnd(text, length);
    const auto constants = C::Load();
    auto notDigits = B::Zero();
    for (std::size_t i = 0; i + B::kWidth < length; i += B::kWidth) {
        const Classified<B> block = Classify<B>(text + i, constants);
        notDigits = B::Or(notDigits, block.NotDigits());
        B::StoreBytes(out + i / 4 * 3, Decode<B>(block, constants));
    }
    const std::size_t start = length > B::kWidth ? length - B::kWidth : 0;
    const std::size_t n = length - start;  // the width, or less where masked
    typename B::Vector lastText;
    if constexpr (MaskedBlock<B>) lastText = B::LoadFirst(text + start, n);
    else lastText = B::Load(text + start);
    const Classified<B> last = Classify<B>(lastText, constants);
    const auto padding = B::Load(kTailMask.bytes + 64 - n + pads);
    notDigits = B::Or(notDigits, B::AndNot(padding, last.NotDigits()));
    if (!B::AllDigits(notDigits)) return 0;
    // A digit value only, 0, where the padding stands: its sum with the
    // digit before it must not carry.
    const auto packed = Pack<B>(B::AndNot(padding, Values<B>(last, constants)), constants);
    if constexpr (MaskedBlock<B>) B::StorePart(out + start / 4 * 3, packed, n / 4 * 3 - pads);
    else B::StoreEnding(out + start / 4 * 3, packed, pads);
    return length / 4 * 3 - pads;
}

// How many characters of `text` a short path decodes: all but a line end
// that closes it (which adds nothing), if they are 16 to 128, a whole
// number of groups; else 0, and the short path does not apply.
BASE64_INLINE std::size_t ShortTextDigits(const std::uint8_t* text, std::size_t length) {
    std::size_t digits = length;
    if (length >= 2 && text[length - 1] == '\n') digits -= text[length - 2] == '\r' ? 2 : 1;
    return digits >= Block16::kWidth && digits <= 128 && digits % 4 == 0 ? digits : 0;
}

// A decode that is not short, written once for every kernel: the driver at
// B's width, then what is left at Narrow's (16 characters a block). Where B
// is wider, a clean rest with nothing staged stands at a group boundary and
// ends on the short path at Short's width, in a block or two, rather than
// in 16-wide blocks and the scalar codec. The stage is aligned to kAlign.
// Returns the count written. Out of line, so that a short call does not pay
// for its set-up and the stage's frame.
template <class B, class Short, class Narrow, std::size_t kAlign>
__attribute__((noinline)) std::uint32_t DecodeByBlocks(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    Cursor c{text, length, 0, out, 0, base64scalar::DecodeCapacity(text, length)};
    Stage<kAlign> stage;
    DecodeBlocks<B>(c, stage);
    if constexpr (B::kWidth > Narrow::kWidth) {
        if (stage.count == 0) {
            if (const std::size_t digits = ShortTextDigits(c.text + c.read, c.Left())) {
                if (const std::size_t count = DecodeShort<Short>(c.text + c.read, digits, c.out + c.written))
                    return static_cast<std::uint32_t>(c.written + count);
            }
        }
        DecodeBlocks<Narrow>(c, stage);
    }
    return static_cast<std::uint32_t>(FinishDecode<Narrow>(c, stage));
}

}  // namespace
}  // namespace base64x86

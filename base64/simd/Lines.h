// Text wrapped in lines of one width (a whole number of groups: 76 in MIME,
// 64 in PEM), each ended by the same one or two bytes: taken line by line
// once the first line end is seen. Each line's blocks decode straight
// (unrolled for those two widths; MIME's a line to each 16-byte lane of a
// block, their last characters in one block), the next line is expected at
// a fixed distance and its end is checked, and a line that breaks the
// pattern hands over to the general path. Arch-neutral.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/Tables.h"
#include "base64/simd/Cursor.h"
#include "base64/simd/Inline.h"
#include "base64/simd/Steps.h"

namespace base64simd {
namespace {

// The 16-byte lanes of a block: lines that LinesALane takes together.
template <class B>
inline constexpr std::size_t kLanes = B::kWidth / 16;

// The last block of a line, a shape a block names (LineEnding): each
// decodes the last block of a line `width` long at `q` at `o` (the line's
// `bytes` long), its flags joined with those of the line's other blocks in
// `notDigits`.

// Each also decodes the rest of a line that the clean path stopped in
// (Rest): the text from the cursor to the line's end at `junk`, the line
// at least a block wide, by its last block decoded again over the groups
// before it (which decode to the same bytes): RestBy, by a block of X.
template <class X>
BASE64_INLINE void RestBy(Cursor& c, std::size_t junk) {
    c.written += (junk - c.read) / 4 * 3;
    StoreDecoded<X>(c, c.written - X::kBytes, base64simd::Decode<X>(Classify<X>(c.text + junk - X::kWidth)));
}

// One more block of B, over the end of the last.
struct WideLineEnd {
    template <class B, class N>
    static BASE64_INLINE void Rest(Cursor& c, std::size_t junk) {
        RestBy<B>(c, junk);
    }

    template <class B, class N, std::size_t kLineWidth, class C>
    static BASE64_INLINE void Decode(const std::uint8_t* q, std::size_t width, std::uint8_t* o, std::size_t bytes,
                                     typename B::Vector& notDigits, const C& constants) {
        const auto block = Classify<B>(LoadHeld<B>(q + width - B::kWidth), constants);
        notDigits = B::Or(notDigits, block.NotDigits());
        B::Store(o + bytes - B::kBytes, base64simd::Decode<B>(block, constants));
    }
};

// One block of N, whose flags B joins into its own (JoinNarrow), where N is
// narrower and holds what B's whole blocks leave (MIME's 76 leaves 12 of
// 64); else as WideLineEnd.
struct NarrowLineEnd {
    template <class B, class N, std::size_t kLineWidth>
    static constexpr bool kFits =
        N::kWidth < B::kWidth && kLineWidth % B::kWidth != 0 && kLineWidth % B::kWidth <= N::kWidth;

    // The rest in one block of N where it fits (MIME's 12 past a block).
    template <class B, class N>
    static BASE64_INLINE void Rest(Cursor& c, std::size_t junk) {
        if (N::kWidth < B::kWidth && junk - c.read <= N::kWidth) RestBy<N>(c, junk);
        else RestBy<B>(c, junk);
    }

    template <class B, class N, std::size_t kLineWidth, class C>
    static BASE64_INLINE void Decode(const std::uint8_t* q, std::size_t width, std::uint8_t* o, std::size_t bytes,
                                     typename B::Vector& notDigits, const C& wideConstants) {
        if constexpr (kFits<B, N, kLineWidth>) {
            const auto constants = ConstantsAs<typename N::Constants>(wideConstants);
            const auto block = Classify<N>(LoadHeld<N>(q + width - N::kWidth), constants);
            notDigits = B::JoinNarrow(notDigits, block.NotDigits());
            N::Store(o + bytes - N::kBytes, base64simd::Decode<N>(block, constants));
        } else {
            WideLineEnd::Decode<B, N, kLineWidth>(q, width, o, bytes, notDigits, wideConstants);
        }
    }
};

// Whether each of kLines lines, the first ending at `end`, the others
// `step` bytes apart, is ended by `ending` (see EndingOf): a line's one or
// two ending bytes in one load.
template <std::size_t kLines, std::size_t kEndLength>
BASE64_INLINE bool LinesEnded(const std::uint8_t* end, std::size_t step, std::uint16_t ending) {
    for (std::size_t line = 0; line < kLines; ++line) {
        std::uint16_t have = end[line * step];
        if constexpr (kEndLength == 2) std::memcpy(&have, end + line * step, 2);
        if (have != ending) return false;
    }
    return true;
}

// The lines' ending as LinesEnded loads it.
template <std::size_t kEndLength>
BASE64_INLINE std::uint16_t EndingOf(const Lines& lines) {
    std::uint16_t ending = lines.end[0];
    if constexpr (kEndLength == 2) std::memcpy(&ending, lines.end, 2);
    return ending;
}

// One line's blocks at `q`, `width` characters, decoded at `o`, `bytes`
// long, their flags joined into `notDigits`: each block's text held and
// its test joined before the next starts (see DecodeLines), then its end.
template <class B, class N, std::size_t kLineWidth, class C>
BASE64_INLINE void DecodeLine(const std::uint8_t* q, std::size_t width, std::uint8_t* o, std::size_t bytes,
                              typename B::Vector& notDigits, const C& constants) {
    for (std::size_t i = 0; i + B::kWidth < width; i += B::kWidth) {
        const auto block = Classify<B>(LoadHeld<B>(q + i), constants);
        notDigits = B::Hold(B::Or(notDigits, block.NotDigits()));
        B::Store(o + i / 4 * 3, Decode<B>(block, constants));
    }
    B::LineEnding::template Decode<B, N, kLineWidth>(q, width, o, bytes, notDigits, constants);
}

// Where turns of kLines lines from `q` stop: as many turns as the text (its
// last line starting at `lastLine`) and the room at `o` allow, counted up
// front so that each turn has one bound to test; each line takes `step`
// characters and `bytes` of room, and a turn's last store `past` more.
template <std::size_t kLines>
BASE64_INLINE const std::uint8_t* TurnsStop(const std::uint8_t* q, const std::uint8_t* lastLine, std::size_t step,
                                            const std::uint8_t* o, const std::uint8_t* outEnd, std::size_t bytes,
                                            std::size_t past) {
    const auto room = static_cast<std::size_t>(outEnd - o);
    if (q > lastLine || room < kLines * bytes + past) return q;
    const std::size_t textLines = static_cast<std::size_t>(lastLine - q) / step + 1;
    const std::size_t roomLines = (room - past) / bytes;
    return q + (textLines < roomLines ? textLines : roomLines) / kLines * kLines * step;
}

// The last block of a line stores a whole vector past the line's start.
template <class B>
inline constexpr std::size_t kPastLine = sizeof(typename B::Vector) - B::kBytes;

// The shapes of the lines' turns, one of which a block names (WrappedLines):
// each runs turns of several lines from `q`, decoded at `o` (both advanced
// past them), while the text (its last line starting at `lastLine`) and the
// room (up to `outEnd`) allow, and returns B's constants, loaded once for
// the lines left, which DecodeLines takes one by one. Lines are `width`
// characters, `step` apart, ended as `ending` says (LinesEnded), and decode
// to `bytes` each.

// No turns: a line at a time.
struct LineByLine {
    template <class B, class N, std::size_t kEndLength, std::size_t kLineWidth>
    static BASE64_INLINE typename B::Constants Turns(const std::uint8_t*&, std::uint8_t*&, const std::uint8_t*,
                                                     const std::uint8_t*, std::size_t, std::size_t, std::size_t,
                                                     std::uint16_t) {
        return B::Constants::Load();
    }
};

// As many lines a turn as a block has lanes, a line to each 16-byte lane,
// where it has two lanes or more and a line's whole blocks leave 1 to 16
// characters (MIME's 76 leaves 12): those of all the lines decode as one
// block, a lane each: for MIME's lines five blocks for two lines, not six,
// or five 64-byte blocks for four lines, not eight. The tails are stored
// last, each over the garbage of its line's last block.
struct LinesALane {
    // What the shape asks of a block beyond the contract (Block.h): its
    // 16-byte lanes loaded from places `stride` apart, digit values packed
    // to 12 bytes at the front of each lane, and each lane's 12 stored
    // exactly at places `stride` apart.
    template <class B>
    static constexpr bool kLaneBlock = requires(const std::uint8_t* p, std::uint8_t* o, std::size_t n,
                                                typename B::Vector v, const typename B::Constants& constants) {
        { B::LoadLanes(p, n) } -> std::same_as<typename B::Vector>;
        { B::PackLanes(v, constants) } -> std::same_as<typename B::Vector>;
        B::StoreLanesApart(o, n, v);
    };

    template <class B, std::size_t kLineWidth>
    static constexpr bool kFits = kLanes<B> >= 2 && kLineWidth % B::kWidth != 0 && kLineWidth % B::kWidth <= 16;

    template <class B, class N, std::size_t kEndLength, std::size_t kLineWidth>
    static BASE64_INLINE typename B::Constants Turns(const std::uint8_t*& q, std::uint8_t*& o,
                                                     const std::uint8_t* lastLine, const std::uint8_t* outEnd,
                                                     std::size_t width, std::size_t step, std::size_t bytes,
                                                     std::uint16_t ending) {
        static_assert(kLaneBlock<B>, "a block whose lines go a lane each loads, packs and stores lanes");
        if constexpr (kFits<B, kLineWidth>) {
            constexpr std::size_t kTail = kLineWidth - 16;
            constexpr std::size_t kLines = kLanes<B>;
            const std::uint8_t* const stop = TurnsStop<kLines>(q, lastLine, step, o, outEnd, bytes, kPastLine<B>);
            while (q != stop) {
                auto notDigits = B::Zero();
                for (std::size_t line = 0; line < kLines; ++line) {
                    for (std::size_t i = 0; i + B::kWidth <= kLineWidth; i += B::kWidth) {
                        const auto block = Classify<B>(LoadHeld<B>(q + line * step + i));
                        notDigits = B::Hold(B::Or(notDigits, block.NotDigits()));
                        B::Store(o + line * bytes + i / 4 * 3, Decode<B>(block));
                    }
                }
                const auto tails = Classify<B>(B::Hold(B::LoadLanes(q + kTail, step)));
                notDigits = B::Or(notDigits, tails.NotDigits());
                B::StoreLanesApart(o + kTail / 4 * 3, bytes, PackLanes<B>(Values<B>(tails)));
                if (!LinesEnded<kLines, kEndLength>(q + width, step, ending) || !B::AllDigits(notDigits)) break;
                q += kLines * step;
                o += kLines * bytes;
            }
        }
        return B::Constants::Load();
    }
};

// kLines lines a turn, their flags joined and tested once.
template <std::size_t kLines>
struct LinesATurn {
    template <class B, class N, std::size_t kEndLength, std::size_t kLineWidth>
    static BASE64_INLINE typename B::Constants Turns(const std::uint8_t*& q, std::uint8_t*& o,
                                                     const std::uint8_t* lastLine, const std::uint8_t* outEnd,
                                                     std::size_t width, std::size_t step, std::size_t bytes,
                                                     std::uint16_t ending) {
        const auto constants = B::Constants::Load();
        const std::uint8_t* const stop = TurnsStop<kLines>(q, lastLine, step, o, outEnd, bytes, kPastLine<B>);
        while (q != stop) {
            auto notDigits = B::Zero();
            for (std::size_t line = 0; line < kLines; ++line)
                DecodeLine<B, N, kLineWidth>(q + line * step, width, o + line * bytes, bytes, notDigits, constants);
            if (!LinesEnded<kLines, kEndLength>(q + width, step, ending) || !B::AllDigits(notDigits)) break;
            q += kLines * step;
            o += kLines * bytes;
        }
        return constants;
    }
};

// Lines of at least a block's width, as `lines` says, from the cursor on:
// turns in the shape B names (WrappedLines), then one line at a time. Each
// line's blocks decode straight and the next line is taken at a fixed
// distance, so that no load waits on where the junk was found. A line that
// does not fit stops it, its stores being scratch that the general path
// writes again. Out of line and with the ending's length fixed, so that its
// loop has the registers to itself; with the width fixed too where it is a
// common one (kLineWidth, else 0), so that a line's blocks are unrolled.
//
// The loops are all loads and vector work. Each block's text is held in a
// register (LoadHeld), and its test joins the line's before the next block
// starts: in 32-bit code the optimizer would otherwise read the text again
// at each of its four uses and keep the class lookups to join them late,
// and the loop would wait on its loads.
template <class B, class N, std::size_t kEndLength, std::size_t kLineWidth = 0>
BASE64_NOINLINE void DecodeLines(Cursor& c, const Lines& lines) {
    const std::size_t width = kLineWidth != 0 ? kLineWidth : lines.width;
    const std::size_t step = width + kEndLength;
    const std::size_t bytes = width / 4 * 3;
    const std::uint16_t ending = EndingOf<kEndLength>(lines);
    if (c.Left() < step) return;
    const std::uint8_t* q = c.text + c.read;
    const std::uint8_t* const lastLine = c.text + c.length - step;
    std::uint8_t* o = c.out + c.written;
    const std::uint8_t* const outEnd = c.out + c.capacity;
    const auto constants =
        B::WrappedLines::template Turns<B, N, kEndLength, kLineWidth>(q, o, lastLine, outEnd, width, step, bytes, ending);
    while (q <= lastLine && static_cast<std::size_t>(outEnd - o) >= bytes + kPastLine<B>) {
        auto notDigits = B::Zero();
        DecodeLine<B, N, kLineWidth>(q, width, o, bytes, notDigits, constants);
        if (!LinesEnded<1, kEndLength>(q + width, step, ending) || !B::AllDigits(notDigits)) break;
        q += step;
        o += bytes;
    }
    c.read = static_cast<std::size_t>(q - c.text);
    c.written = static_cast<std::size_t>(o - c.out);
}

// DecodeLines for lines ended by kEndLength bytes, with the width fixed for
// MIME's 76 and PEM's 64.
template <class B, class N, std::size_t kEndLength>
BASE64_INLINE void DecodeLinesOf(Cursor& c, const Lines& lines) {
    if (lines.width == 76) return DecodeLines<B, N, kEndLength, 76>(c, lines);
    if (lines.width == 64) return DecodeLines<B, N, kEndLength, 64>(c, lines);
    DecodeLines<B, N, kEndLength>(c, lines);
}

// At `block`, the first that is not clean since the run's start: where the
// clean run is a line of a wrapped text (a whole number of groups, at
// least a block wide, then one or two bytes that are not digits and a
// digit), decodes the rest of it and the lines that follow. False, with
// nothing done, where it is not.
template <class B, class N>
BASE64_INLINE bool TakeLines(Cursor& c, const typename B::Classified& block) {
    // The decoding table, as a plain address: a call of a standard
    // container's operator[], compiled for the plain target, is not inlined
    // into code compiled for another.
    constexpr const std::int16_t* kDecodeTable = base64tables::kDecode.data();
    const std::uint8_t* const text = c.text;
    const std::size_t junk = c.read + B::LowestSet(~B::DigitMask(block.NotDigits()));
    Lines lines{junk - c.runStart, 1, {text[junk], 0}};
    if (lines.width < B::kWidth || lines.width % 4 != 0 || c.length - junk < 3 || kDecodeTable[text[junk + 2]] < 0)
        return false;
    if (kDecodeTable[text[junk + 1]] < 0) {
        lines.endLength = 2;
        lines.end[1] = text[junk + 1];
    }
    // The rest of this line (as the block's LineEnding decodes it), then
    // the lines that follow.
    if (junk != c.read) B::LineEnding::template Rest<B, N>(c, junk);
    c.read = junk + lines.endLength;
    if (c.Left() < lines.width + lines.endLength) return true;  // no whole line follows
    if (lines.endLength == 1) DecodeLinesOf<B, N, 1>(c, lines);
    else DecodeLinesOf<B, N, 2>(c, lines);
    return true;
}

}  // namespace
}  // namespace base64simd

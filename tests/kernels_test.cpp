// Every kernel the CPU runs, the reference kernel among them, against the
// known texts and the bit-string references of TestSupport.h: random and
// adversarial inputs of every length up to 300, junk at every offset, "="
// runs, every byte value inside clean text. Each test runs twice per kernel:
// with both buffers in exact-size heap blocks at every alignment, and with
// both ending flush against a page that may not be touched. A kernel the
// CPU lacks is reported as skipped. Then the chooser, and on x86 the CPU
// check against the toolchain's and its first call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base64/Base64.h"
#include "base64/Kernels.h"
#include "tests/KnownTexts.h"
#include "tests/TestSupport.h"

namespace {

using testsupport::ExactBuffer;

// Where a test's input and output lie. Either way the output is exactly the
// encoder's size or the codec's capacity, and a wide kernel's last block,
// partial (masked, or overlapping, or scalar) at most lengths, must stop at
// the end of both.
enum class Placement {
    // Exact-size heap blocks, the bytes at a chosen shift into each: a
    // sanitizer or valgrind reports a byte read or written past the end.
    kHeap,
    // Flush against a no-access page: any access past the end faults, wide
    // and masked ones too, which sanitizers may let pass.
    kGuarded,
};

using KernelAndPlacement = std::tuple<const Base64Kernel*, Placement>;

std::vector<const Base64Kernel*> Kernels() {
    std::size_t count = 0;
    const Base64Kernel* const* all = Base64AllKernels(count);
    return std::vector<const Base64Kernel*>(all, all + count);
}

// "avx2_heap", "avx2_guarded".
std::string CaseName(const ::testing::TestParamInfo<KernelAndPlacement>& info) {
    const auto [kernel, placement] = info.param;
    return std::string(kernel->name) + (placement == Placement::kHeap ? "_heap" : "_guarded");
}

class KernelTest : public ::testing::TestWithParam<KernelAndPlacement> {
protected:
    void SetUp() override {
        if (!kernel().available()) GTEST_SKIP() << "this CPU lacks " << kernel().name;
    }

    const Base64Kernel& kernel() const { return *std::get<0>(GetParam()); }
    Placement placement() const { return std::get<1>(GetParam()); }

    // The shifts worth trying, from 0 up: every one below 32 in the heap;
    // only 0 at the guard, where the length alone fixes the alignment.
    std::size_t Shifts() const { return placement() == Placement::kHeap ? 32 : 1; }

    // Encodes with the kernel into an output of exactly the encoded size.
    // `shift` places both buffers in the heap; the guard ignores it.
    std::string Encode(const std::string& plain, std::size_t shift = 0) {
        const std::size_t size = (plain.size() + 2) / 3 * 4;
        std::uint8_t* in = Place(heapIn_, guardedIn_, plain.size(), shift);
        std::uint8_t* out = Place(heapOut_, guardedOut_, size, shift);
        if (in == nullptr || out == nullptr) {
            ADD_FAILURE() << "no guarded mapping for " << plain.size() << " bytes or their encoding";
            return {};
        }
        if (!plain.empty()) std::memcpy(in, plain.data(), plain.size());
        kernel().encode(in, plain.size(), out);
        return std::string(reinterpret_cast<const char*>(out), size);
    }

    // Decodes with the kernel into an output of exactly the codec's capacity,
    // which is read off the text where it lies.
    std::string Decode(const std::string& text, std::size_t shift = 0) {
        std::uint8_t* in = Place(heapIn_, guardedIn_, text.size(), shift);
        if (in == nullptr) {
            ADD_FAILURE() << "no guarded mapping for " << text.size() << " bytes";
            return {};
        }
        if (!text.empty()) std::memcpy(in, text.data(), text.size());
        const auto capacity =
            static_cast<std::size_t>(Base64DecodeCapacity(in, static_cast<std::int32_t>(text.size())));
        std::uint8_t* out = Place(heapOut_, guardedOut_, capacity, shift);
        if (out == nullptr) {
            ADD_FAILURE() << "no guarded mapping for " << capacity << " bytes";
            return {};
        }
        const std::size_t count = kernel().decode(in, text.size(), out);
        EXPECT_LE(count, capacity);
        return std::string(reinterpret_cast<const char*>(out), count);
    }

private:
    // Room for `size` bytes: `shift` bytes into a fresh exact-size block held
    // in `heap`, or ending at the guard of `guarded` (null if no mapping that
    // large can be made).
    std::uint8_t* Place(ExactBuffer& heap, testsupport::GuardedPages& guarded, std::size_t size, std::size_t shift) {
        if (placement() == Placement::kGuarded) return guarded.EndingAt(size);
        heap = ExactBuffer(size + shift);
        return heap.data() + shift;
    }

    ExactBuffer heapIn_{0}, heapOut_{0};
    testsupport::GuardedPages guardedIn_, guardedOut_;
};

std::string ReferenceEncode(const std::string& plain) { return testsupport::ReferenceEncode(plain); }
std::string ReferenceDecode(const std::string& text) { return testsupport::ReferenceDecode(text); }

TEST_P(KernelTest, KnownTextsAtEveryAlignment) {
    for (const testsupport::KnownText& known : testsupport::KnownTexts()) {
        for (std::size_t shift = 0; shift < Shifts(); ++shift) {
            if (known.canonical) {
                ASSERT_EQ(Encode(known.plain, shift), known.text) << "shift " << shift;
            }
            ASSERT_EQ(Decode(known.text, shift), known.plain) << "text " << known.text << ", shift " << shift;
        }
    }
}

// Every length up to three turns of the widest steps (eight of 48 bytes),
// so that each count of steps left after the turns comes after none, one
// and two of them; every shift on short input, fewer on longer.
TEST_P(KernelTest, EncodesEveryLengthAndAlignment) {
    std::mt19937 rng(21);
    for (std::size_t size = 0; size <= 3 * 8 * 48 + 47; ++size) {
        const std::string plain = testsupport::RandomBytes(rng, size);
        const std::string expected = ReferenceEncode(plain);
        for (std::size_t shift = 0; shift < Shifts(); shift += (size < 70 ? 1 : size <= 300 ? 7 : 31))
            ASSERT_TRUE(testsupport::SameBytes(Encode(plain, shift), expected)) << "size " << size << " shift " << shift;
    }
}

TEST_P(KernelTest, EncodesAllByteValuesAtEveryOffset) {
    for (std::size_t offset = 0; offset < 40; ++offset) {
        std::string plain(offset, '\x5A');
        for (int v = 0; v < 256; ++v) plain.push_back(static_cast<char>(v));
        for (int v = 255; v >= 0; --v) plain.push_back(static_cast<char>(v));
        ASSERT_TRUE(testsupport::SameBytes(Encode(plain), ReferenceEncode(plain))) << "offset " << offset;
    }
}

// Clean text of every length up to 300 at every alignment; then, once each,
// the same without its pads, wrapped in MIME lines, with a stray byte at
// every phase of a block, and cut short, which leaves any leftover.
TEST_P(KernelTest, DecodesEveryLengthAndAlignment) {
    std::mt19937 rng(22);
    for (std::size_t size = 0; size <= 300; ++size) {
        const std::string plain = testsupport::RandomBytes(rng, size);
        const std::string text = ReferenceEncode(plain);
        for (std::size_t shift = 0; shift < Shifts(); shift += (size < 70 ? 1 : 7))
            ASSERT_TRUE(testsupport::SameBytes(Decode(text, shift), plain)) << "size " << size << " shift " << shift;

        const std::string bare = text.substr(0, text.find('='));
        std::string wrapped;
        for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
        std::string stray = bare;
        stray.insert(size % (stray.size() + 1), 1, static_cast<char>(rng() % 2 ? '\n' : '\xC3'));
        const std::string samples[] = {bare, wrapped, stray, text.substr(0, size), text.substr(0, size % 97)};
        for (const std::string& sample : samples) {
            ASSERT_TRUE(testsupport::SameBytes(Decode(sample), ReferenceDecode(sample)))
                << "size " << size << ", sample " << (&sample - samples);
        }
    }
}

// Padding after any digits, not only after those a canonical encoder would
// write (whose bits past the last byte are zero), and a line end after the
// text, at every length around the short inputs'.
TEST_P(KernelTest, PaddingAndLineEndsAfterAnyDigitsMatchTheReference) {
    std::mt19937 rng(29);
    const char* const endings[] = {"", "\n", "\r\n"};
    for (std::size_t size = 2; size <= 160; ++size) {
        for (int round = 0; round < 12; ++round) {
            std::string text(size, 'A');
            for (char& c : text) c = kBase64Alphabet[rng() % 64];
            if (round % 4 != 0) text[size - 1] = '=';
            if (round % 4 == 2) text[size - 2] = '=';
            text += endings[round % 3];
            ASSERT_TRUE(testsupport::SameBytes(Decode(text, rng() % Shifts()), ReferenceDecode(text)))
                << "size " << size << " round " << round;
        }
    }
}

TEST_P(KernelTest, JunkOfEveryKindAtEveryOffset) {
    std::mt19937 rng(23);
    const std::string plain = testsupport::RandomBytes(rng, 150);
    const std::string text = ReferenceEncode(plain);  // 200 characters
    const std::vector<std::string> junks = {"=",  " ",  "\r\n", "-",    "_",    std::string(1, '\0'),
                                            "\x80", "\xFF", "=====", "\t \t", "\x7F", "@[`{",
                                            std::string(40, ' ')};
    for (const std::string& junk : junks) {
        for (std::size_t at = 0; at <= text.size(); ++at) {
            const std::string noisy = text.substr(0, at) + junk + text.substr(at);
            ASSERT_TRUE(testsupport::SameBytes(Decode(noisy), plain)) << "junk at " << at;
        }
    }
}

// Two runs of junk close together, the second at every distance up to 12
// after the first: a decoder that steps past one run by taking the group
// around it must see the second when it falls in that group or right after.
TEST_P(KernelTest, TwoJunkRunsCloseTogetherAtEveryOffset) {
    std::mt19937 rng(29);
    const std::string plain = testsupport::RandomBytes(rng, 60);
    const std::string text = ReferenceEncode(plain);  // 80 characters
    for (const char* first : {" ", "\r\n"}) {
        for (const char* second : {"=", "\r\n", "-\x80-"}) {
            for (std::size_t at = 0; at <= 40; ++at) {
                for (std::size_t gap = 0; gap <= 12; ++gap) {
                    const std::string noisy = text.substr(0, at) + first + text.substr(at, gap) + second +
                                              text.substr(at + gap);
                    ASSERT_TRUE(testsupport::SameBytes(Decode(noisy), plain)) << "at " << at << " gap " << gap;
                }
            }
        }
    }
}

// Strays close together, then a run of junk a chunk long or longer at every
// phase of the stream, then clean text or the end: a decoder that sifts
// noisy text a chunk at a time must hand back the digits it holds over
// when it leaves, however far back they lie.
TEST_P(KernelTest, LongJunkAfterCloseStraysAtEveryPhase) {
    std::mt19937 rng(32);
    const std::string digits = ReferenceEncode(testsupport::RandomBytes(rng, 300));  // 400 characters
    for (std::size_t lead = 0; lead < 8; ++lead) {
        for (std::size_t before = 0; before < 12; ++before) {
            for (std::size_t junk : {1u, 63u, 64u, 65u, 130u}) {
                for (std::size_t after : {0u, 1u, 3u, 150u}) {
                    std::string text = digits.substr(0, lead) + " " + digits.substr(lead, 8) + "\n" +
                                       digits.substr(lead + 8, 8) + "=" + digits.substr(lead + 16, before) +
                                       std::string(junk, ' ') + digits.substr(lead + 16 + before, after);
                    ASSERT_TRUE(testsupport::SameBytes(Decode(text), ReferenceDecode(text)))
                        << "lead " << lead << " before " << before << " junk " << junk << " after " << after;
                }
            }
        }
    }
}

TEST_P(KernelTest, StrayDigitsShiftTheStreamLikeTheReference) {
    // A digit inserted, or "=" between digits, moves every later bit.
    std::mt19937 rng(24);
    const std::string text = ReferenceEncode(testsupport::RandomBytes(rng, 120));
    for (std::size_t at = 0; at <= text.size(); ++at) {
        for (const std::string& extra : {std::string("Q"), std::string("QQ=="), std::string("Q=Q=")}) {
            const std::string shifted = text.substr(0, at) + extra + text.substr(at);
            ASSERT_TRUE(testsupport::SameBytes(Decode(shifted), ReferenceDecode(shifted))) << "at " << at;
        }
    }
}

TEST_P(KernelTest, EveryByteValueInCleanTextMatchesTheReference) {
    // Digit or not is told by table lookups on each byte's two nibbles: each
    // of the 256 values, at spots in both halves of a wide block and later.
    std::mt19937 rng(27);
    const std::string text = ReferenceEncode(testsupport::RandomBytes(rng, 150));
    for (int value = 0; value < 256; ++value) {
        for (std::size_t at : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 23u, 30u, 31u, 32u, 47u, 63u, 100u, 131u, 199u}) {
            const std::string mixed = text.substr(0, at) + static_cast<char>(value) + text.substr(at);
            ASSERT_TRUE(testsupport::SameBytes(Decode(mixed), ReferenceDecode(mixed)))
                << "byte " << value << " at " << at;
        }
    }
}

TEST_P(KernelTest, MimeAndDenseNoiseMatchTheReference) {
    std::mt19937 rng(25);
    for (int round = 0; round < 600; ++round) {
        std::string text;
        switch (round % 3) {
        case 0: {  // MIME lines of 76, or other widths
            const std::string clean = ReferenceEncode(testsupport::RandomBytes(rng, rng() % 900));
            const std::size_t width = 1 + rng() % 100;
            for (std::size_t i = 0; i < clean.size(); i += width) text += clean.substr(i, width) + "\r\n";
            break;
        }
        case 1:
            text = testsupport::RandomNoisyText(rng, rng() % 600);
            break;
        default:
            text = testsupport::RandomBytes(rng, rng() % 600);
            break;
        }
        const std::size_t shift = rng() % Shifts();
        ASSERT_TRUE(testsupport::SameBytes(Decode(text, shift), ReferenceDecode(text))) << "round " << round;
    }
}

// Wrapped text whose lines keep one width and one ending, but for a flaw in
// one line: the lines are taken as such up to it, and the flaw and what
// follows decode like the reference. MIME's 76 and PEM's 64, which have
// loops of their own, in half the rounds.
TEST_P(KernelTest, WrappedLinesWithAFlawMatchTheReference) {
    std::mt19937 rng(30);
    const char* const endings[] = {"\r\n", "\n", " ", "\r"};
    for (int round = 0; round < 400; ++round) {
        const std::size_t width = round % 4 == 0 ? 76 : round % 4 == 1 ? 64 : 32 + 4 * (rng() % 40);
        const std::string ending = endings[rng() % 4];
        const std::string clean = ReferenceEncode(testsupport::RandomBytes(rng, rng() % 3000));
        std::string text;
        for (std::size_t i = 0; i < clean.size(); i += width) text += clean.substr(i, width) + ending;
        if (!text.empty()) {
            const std::size_t at = rng() % text.size();
            switch (round % 5) {
            case 0: text.insert(at, 1, "=*\n"[rng() % 3]); break;    // junk inside a line
            case 1: text.erase(at, 1); break;                         // a digit or an ending byte less
            case 2: text.insert(at, 1, 'Q'); break;                   // a digit more
            case 3: text.insert(at, ending); break;                   // a line broken early
            default: break;                                           // no flaw
            }
        }
        ASSERT_TRUE(testsupport::SameBytes(Decode(text, rng() % Shifts()), ReferenceDecode(text)))
            << "round " << round << " width " << width;
    }
}

// The same, for one flaw at every spot of the first three lines of six:
// a byte turned to junk (the text keeps its length, and only the digit
// test can see it), a byte less, junk more. MIME's lines are taken in
// pairs, so each spot of a pair and of the line after it is covered.
TEST_P(KernelTest, WrappedLinesWithAFlawAtEverySpotMatchTheReference) {
    std::mt19937 rng(31);
    for (const std::size_t width : {76u, 64u}) {
        for (const std::string ending : {"\r\n", "\n"}) {
            const std::string clean = ReferenceEncode(testsupport::RandomBytes(rng, width / 4 * 3 * 6));
            std::string wrapped;
            for (std::size_t i = 0; i < clean.size(); i += width) wrapped += clean.substr(i, width) + ending;
            for (std::size_t at = 0; at < 3 * (width + ending.size()); ++at) {
                for (int flaw = 0; flaw < 3; ++flaw) {
                    std::string text = wrapped;
                    if (flaw == 0) text[at] = '*';
                    else if (flaw == 1) text.erase(at, 1);
                    else text.insert(at, 1, '*');
                    ASSERT_TRUE(testsupport::SameBytes(Decode(text), ReferenceDecode(text)))
                        << "width " << width << " flaw " << flaw << " at " << at;
                }
            }
        }
    }
}

// Sparse strays, a few to a block at any places (next to each other, at a
// block's first and last byte), as in text with a space or a line end
// every few dozen characters: gathering leaves each one out by a path of
// its own for each count up to a few, and takes more another way.
TEST_P(KernelTest, AFewStraysToABlockMatchTheReference) {
    std::mt19937 rng(31);
    const char strays[] = " \r\n=\t*";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        while (text.size() < 1500) {
            text += ReferenceEncode(testsupport::RandomBytes(rng, rng() % 60)).substr(0, rng() % 80);
            for (std::size_t count = 1 + rng() % 6; count > 0; --count) {
                text += strays[rng() % (sizeof strays - 1)];
                text += ReferenceEncode(testsupport::RandomBytes(rng, 12)).substr(0, rng() % 12);
            }
        }
        ASSERT_TRUE(testsupport::SameBytes(Decode(text, rng() % Shifts()), ReferenceDecode(text))) << "round " << round;
    }
}

// Long enough for digits gathered around junk to fill the stage (of each
// kernel's size) and be decoded mid-text, once or a few times, with the
// stage left empty or not.
TEST_P(KernelTest, LongNoisyTextsMatchTheReference) {
    std::mt19937 rng(27);
    for (int round = 0; round < 200; ++round) {
        const std::string text = testsupport::RandomNoisyText(rng, 600 + rng() % 9400);
        ASSERT_TRUE(testsupport::SameBytes(Decode(text, rng() % Shifts()), ReferenceDecode(text))) << "round " << round;
    }
}

// Noisy stretches and clean ones of every length, so that digits are
// gathered, the stage fills and is decoded, and the straight path resumes
// after a clean run, at every alignment of the stream.
TEST_P(KernelTest, NoisyAndCleanStretchesMatchTheReference) {
    std::mt19937 rng(28);
    for (int round = 0; round < 120; ++round) {
        std::string text;
        while (text.size() < 6000) {
            text += testsupport::RandomNoisyText(rng, rng() % 2000);
            text += ReferenceEncode(testsupport::RandomBytes(rng, rng() % 1500));
        }
        ASSERT_TRUE(testsupport::SameBytes(Decode(text, rng() % Shifts()), ReferenceDecode(text))) << "round " << round;
    }
}

TEST_P(KernelTest, LongTextsRoundTrip) {
    std::mt19937 rng(26);
    for (std::size_t size : {4096u, 65537u, 300001u}) {
        const std::string plain = testsupport::RandomBytes(rng, size);
        const std::string text = Encode(plain);
        ASSERT_TRUE(testsupport::SameBytes(text, ReferenceEncode(plain)));
        ASSERT_TRUE(testsupport::SameBytes(Decode(text), plain));
        std::string wrapped;
        for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
        ASSERT_TRUE(testsupport::SameBytes(Decode(wrapped), plain));
    }
}

// Inputs past every cache, of each length mod 3 and with steps left for
// the ending or not, against the portable kernel, which the tests above
// hold to the references.
TEST_P(KernelTest, EncodesLongInputsLikeThePortableKernel) {
    std::mt19937 rng(28);
    const std::string plain = testsupport::RandomBytes(rng, (std::size_t{4} << 20) + 100);
    for (std::size_t size : {std::size_t{4} << 20, (std::size_t{4} << 20) + 1, (std::size_t{4} << 20) + 99}) {
        const std::string in = plain.substr(0, size);
        std::string expected((size + 2) / 3 * 4, '\0');
        kBase64PortableKernel.encode(reinterpret_cast<const std::uint8_t*>(in.data()), size,
                                     reinterpret_cast<std::uint8_t*>(expected.data()));
        ASSERT_TRUE(testsupport::SameBytes(Encode(in), expected)) << "size " << size;
    }
}

// Inputs long enough for an encoder to stream its stores past the caches,
// with the output at several offsets from a 64-byte line (whole lines are
// joined from two steps' characters, the first and last pieces stored
// apart), against the portable kernel; nothing is written past the output
// (guarded, and a canary after each placed output).
TEST_P(KernelTest, EncodesInputsPastTheLastLevelCacheLikeThePortableKernel) {
    std::mt19937 rng(29);
    const std::size_t size = (std::size_t{13} << 20) + 1;
    const std::string plain = testsupport::RandomBytes(rng, size);
    const std::size_t encoded = (size + 2) / 3 * 4;
    std::string expected(encoded, '\0');
    kBase64PortableKernel.encode(reinterpret_cast<const std::uint8_t*>(plain.data()), size,
                                 reinterpret_cast<std::uint8_t*>(expected.data()));
    if (placement() == Placement::kGuarded) {
        ASSERT_TRUE(testsupport::SameBytes(Encode(plain), expected));
        return;
    }
    ExactBuffer out(encoded + 3 * 64);
    std::uint8_t* const line = out.data() + (64 - reinterpret_cast<std::uintptr_t>(out.data()) % 64);
    constexpr std::size_t kOffsets[] = {0, 1, 16, 47, 63};
    for (const std::size_t offset : kOffsets) {
        std::memset(line + offset + encoded, 0xA5, 64);
        kernel().encode(reinterpret_cast<const std::uint8_t*>(plain.data()), size, line + offset);
        ASSERT_TRUE(testsupport::SameBytes(std::string(reinterpret_cast<const char*>(line + offset), encoded), expected))
            << "offset " << offset;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(line + offset + encoded), 64), std::string(64, '\xA5'))
            << "offset " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelTest,
                         ::testing::Combine(::testing::ValuesIn(Kernels()),
                                            ::testing::Values(Placement::kHeap, Placement::kGuarded)),
                         CaseName);

// Through the public functions, which ask the chooser at 16 bytes and more.
std::string PublicEncode(const std::string& plain) {
    ExactBuffer in(plain);
    ExactBuffer out(static_cast<std::size_t>(Base64EncodedLength(static_cast<std::int32_t>(plain.size()))));
    Base64EncodeBytes(in.data(), static_cast<std::int32_t>(plain.size()), out.data());
    return out.str(out.size);
}

std::string PublicDecode(const std::string& text) {
    ExactBuffer in(text);
    const auto length = static_cast<std::int32_t>(text.size());
    ExactBuffer out(static_cast<std::size_t>(Base64DecodeCapacity(in.data(), length)));
    return out.str(static_cast<std::size_t>(Base64DecodeBytes(in.data(), length, out.data())));
}

constexpr char kPlain18[] = "a chooser's 18 B!!";
constexpr char kText24[] = "YSBjaG9vc2VyJ3MgMTggQiEh";

TEST(KernelChoice, PicksAnAvailableKernelThatIsNotTheReference) {
    // Calls first: until one has checked the CPU, the chooser may hand over
    // to the kernel that checks.
    ASSERT_EQ(PublicEncode(kPlain18), kText24);
    ASSERT_EQ(PublicDecode(kText24), kPlain18);
    const Base64Kernel& chosen = Base64ChooseKernel();
    EXPECT_TRUE(chosen.available());
    EXPECT_NE(&chosen, &kBase64ReferenceKernel);
    std::size_t count = 0;
    const Base64Kernel* const* all = Base64AllKernels(count);
    EXPECT_NE(std::find(all, all + count, &chosen), all + count) << chosen.name << " is not in the list";
    std::printf("chosen kernel: %s\n", chosen.name);
}

// The arch's list (base64/<arch>/KernelList.h) drives the rest: the list of
// every kernel is the reference, the portable kernel, then the arch's
// kernels slowest first, each once; the chooser takes the fastest that this
// CPU runs and the checked word allows (on x86 the word allows what the CPU
// runs; on AArch64 it puts one kernel before another for the core), the
// portable kernel where it runs none.
TEST(KernelChoice, FollowsTheArchListInBothOrders) {
    ASSERT_EQ(PublicEncode(kPlain18), kText24);  // checks the CPU, where there is a check
#define KERNEL_ADDRESS(record, allows) &record,
    const Base64Kernel* const fastestFirst[] = {BASE64_ARCH_KERNELS(KERNEL_ADDRESS) &kBase64PortableKernel};
#undef KERNEL_ADDRESS
    const std::size_t listed = sizeof fastestFirst / sizeof fastestFirst[0];
    std::size_t count = 0;
    const Base64Kernel* const* all = Base64AllKernels(count);
    ASSERT_EQ(count, listed + 1);
    EXPECT_EQ(all[0], &kBase64ReferenceKernel);
    for (std::size_t i = 0; i < listed; ++i)
        EXPECT_EQ(all[count - 1 - i], fastestFirst[i]) << "place " << count - 1 - i << ": " << all[count - 1 - i]->name;
    const std::uint32_t word = base64arch::ChooserWord();
#define KERNEL_ALLOWED(record, allows) allows(word),
    const bool allowed[] = {BASE64_ARCH_KERNELS(KERNEL_ALLOWED) true};
#undef KERNEL_ALLOWED
    const Base64Kernel* const* first = fastestFirst;
    while (first != fastestFirst + listed && !((*first)->available() && allowed[first - fastestFirst])) ++first;
    ASSERT_NE(first, fastestFirst + listed) << "the portable kernel runs anywhere";
    EXPECT_EQ(&Base64ChooseKernel(), *first) << Base64ChooseKernel().name << " chosen, " << (*first)->name << " runs";
}

#if defined(BASE64_HAVE_X86_KERNELS)
// The toolchain's CPU record as the check to agree with: each feature of
// every kernel's list (the AVX-512 list holds the AVX2 one), and each
// kernel's list whole, as the chooser asked before it had a check of its own.
#define TOOLCHAIN_HAS(feature) (__builtin_cpu_supports(#feature) != 0)
#define TOOLCHAIN_HAS_ALL(list) (list(TOOLCHAIN_HAS, &&))
#define FEATURE_ROW(feature) FeatureRow{#feature, BASE64_CPU_BIT(feature), TOOLCHAIN_HAS(feature)},

struct FeatureRow {
    const char* name;
    std::uint32_t bit;
    bool toolchain;
};

TEST(CpuCheck, AgreesWithTheToolchainOnEveryFeatureAndKernel) {
    const FeatureRow features[] = {BASE64_SSSE3_FEATURES(FEATURE_ROW, ) BASE64_AVX512_FEATURES(FEATURE_ROW, )};
    const std::uint32_t word = base64x86::CpuCheck();
    EXPECT_NE(word & base64x86::kCpuChecked, 0u);
    std::string found;
    for (const FeatureRow& feature : features) {
        EXPECT_EQ((word & feature.bit) != 0, feature.toolchain) << feature.name;
        if ((word & feature.bit) != 0) found += std::string(" ") + feature.name;
    }
    std::printf("cpu check:%s\n", found.empty() ? " nothing listed" : found.c_str());

    const std::tuple<const Base64Kernel*, bool> kernels[] = {
        {&kBase64Ssse3Kernel, TOOLCHAIN_HAS_ALL(BASE64_SSSE3_FEATURES)},
        {&kBase64Avx2Kernel, TOOLCHAIN_HAS_ALL(BASE64_AVX2_FEATURES)},
        {&kBase64Avx512Kernel, TOOLCHAIN_HAS_ALL(BASE64_AVX512_FEATURES)},
    };
    for (const auto& [kernel, toolchain] : kernels) EXPECT_EQ(kernel->available(), toolchain) << kernel->name;
}

#endif

#if defined(BASE64_HAVE_X86_KERNELS) || defined(BASE64_ARM_CPU_CHECK)
// The word of the arch's check, and the check.
#if defined(BASE64_HAVE_X86_KERNELS)
std::atomic<std::uint32_t>& CheckedWord() { return base64x86::gCpuFeatures; }
std::uint32_t Check() { return base64x86::CpuCheck(); }
#else
std::atomic<std::uint32_t>& CheckedWord() { return base64arm::gCpuWord; }
std::uint32_t Check() { return base64arm::CpuCheck(); }
#endif

// Each kind of first call, with the word as before any check: the chooser
// hands the call to the checking kernel, the call is answered right, and it
// leaves the word checked, so that the chooser no longer hands over.
TEST(CpuCheck, FirstCallChecksAndHandsTheCallOn) {
    struct FirstCall {
        const char* what;
        bool (*right)();  // makes the call; whether its answer is right
    };
    const FirstCall calls[] = {
        {"encode", [] { return PublicEncode(kPlain18) == kText24; }},
        {"decode", [] { return PublicDecode(kText24) == kPlain18; }},
#if defined(BASE64_HAVE_X86_KERNELS)
        {"available", [] { return kBase64Avx2Kernel.available() == TOOLCHAIN_HAS_ALL(BASE64_AVX2_FEATURES); }},
#endif
    };
    const std::uint32_t checked = Check();
    for (const FirstCall& call : calls) {
        CheckedWord().store(0, std::memory_order_relaxed);
        EXPECT_EQ(&Base64ChooseKernel(), &kBase64CheckingKernel) << call.what;
        EXPECT_TRUE(call.right()) << call.what;
        EXPECT_EQ(CheckedWord().load(std::memory_order_relaxed), checked) << call.what;
        EXPECT_NE(&Base64ChooseKernel(), &kBase64CheckingKernel) << call.what;
    }
}
#endif

}  // namespace

// The codec on plain buffers, without any host.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base64/Base64.h"
#include "tests/KnownTexts.h"
#include "tests/TestSupport.h"

using testsupport::ExactBuffer;

namespace {

// The output block is exactly as large as the predicted length, so a write past it leaves the heap
// block, where a sanitizer can see it. All `size` bytes are returned, so a codec that writes too
// few leaves unset bytes in the result.
std::string Encode(const std::string& in) {
    ExactBuffer input(in);
    const auto size = static_cast<std::size_t>(Base64EncodedLength(static_cast<std::int32_t>(in.size())));
    ExactBuffer output(size);
    Base64EncodeBytes(input.data(), static_cast<std::int32_t>(in.size()), output.data());
    return output.str(size);
}

// Decodes into a buffer of exactly the capacity the codec asks for.
std::string Decode(const std::string& text) {
    ExactBuffer input(text);
    const auto length = static_cast<std::int32_t>(text.size());
    // The capacity is fixed before decoding and is only an upper bound: "====" asks for 1 byte but
    // decodes to none, so the result is cut to `count`.
    const std::int32_t capacity = Base64DecodeCapacity(input.data(), length);
    EXPECT_GE(capacity, 0);
    ExactBuffer output(static_cast<std::size_t>(capacity));
    const std::int32_t count = Base64DecodeBytes(input.data(), length, output.data());
    EXPECT_GE(count, 0);
    EXPECT_LE(count, capacity) << "for text of " << text.size() << " bytes";
    return output.str(static_cast<std::size_t>(count));
}

TEST(Base64Alphabet, HoldsTheDigitsInValueOrderThenThePad) {
    std::string expected;
    for (char c = 'A'; c <= 'Z'; ++c) expected += c;
    for (char c = 'a'; c <= 'z'; ++c) expected += c;
    for (char c = '0'; c <= '9'; ++c) expected += c;
    expected += "+/=";
    // 64 digits, the pad and the terminating NUL, which the next line relies on to find the end.
    EXPECT_EQ(sizeof kBase64Alphabet, 66u);
    EXPECT_EQ(std::string(kBase64Alphabet), expected);
}

TEST(Base64Codec, KnownTexts) {
    for (const testsupport::KnownText& known : testsupport::KnownTexts()) {
        // Several texts decode to the same bytes, but encoding gives only one of them: "A" becomes
        // "QQ==", never "QQ" or "QR==".
        if (known.canonical) {
            EXPECT_EQ(Encode(known.plain), known.text) << "plain: " << known.plain;
        }
        EXPECT_EQ(Decode(known.text), known.plain) << "text: " << known.text;
    }
}

TEST(Base64EncodedLength, IsFourPerStartedGroupComputedWide) {
    // A started group of three counts in full: 1000 bytes make 334 groups, hence 1336. The last
    // positive lengths give results that need more than 32 signed bits, and a negative length
    // counts as empty.
    const std::vector<std::pair<std::int32_t, std::int64_t>> cases = {
        {0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 8}, {57, 76}, {1000, 1336},
        {1610612733, 2147483644},          // the longest input whose text a host can hold
        {1610612734, 2147483648},          // one more: past INT32_MAX
        {INT32_MAX, 2863311532},
        {-1, 0},
    };
    for (auto [length, expected] : cases) EXPECT_EQ(Base64EncodedLength(length), expected) << length;
}

TEST(Base64Encode, WritesOneLineOfExactlyTheEncodedLength) {
    std::mt19937 rng(7);
    // 57 bytes fill exactly one 76-character MIME line and 1000 bytes go well past it, so an
    // inserted line break would show in either check below.
    for (std::size_t size : {57u, 1000u}) {
        const std::string text = Encode(testsupport::RandomBytes(rng, size));
        EXPECT_EQ(text.size(), size == 57 ? 76u : 1336u);
        EXPECT_EQ(text.find_first_not_of(kBase64Alphabet), std::string::npos);
    }
}

TEST(Base64Encode, AllByteValuesAtEveryOffsetMatchTheReference) {
    // The prefix moves every byte value through all three positions of a group. The lengths 256,
    // 257 and 258 also leave tails of one, two and no bytes.
    for (int offset = 0; offset < 3; ++offset) {
        std::string in(static_cast<std::size_t>(offset), 'x');
        for (int v = 0; v < 256; ++v) in.push_back(static_cast<char>(v));
        EXPECT_EQ(Encode(in), testsupport::ReferenceEncode(in)) << "offset " << offset;
        EXPECT_EQ(Decode(Encode(in)), in) << "offset " << offset;
    }
}

TEST(Base64DecodeCapacity, SizesFromTheLengthAndTheLastTwoBytes) {
    // Each expected value is three bytes per started group of four, less one for each "=" among
    // the last two bytes, even when a digit follows it, as in "=Q". "QQ==QQ==" gives 6 - 2 = 4,
    // though it decodes to 3 bytes.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"", 0}, {"QQ==", 1}, {"====", 1}, {"QUI=", 2}, {"QUJD", 3}, {"Q", 3},
        {"QQ==QQ==", 4}, {"=", 2}, {"==", 1}, {"Q=", 2}, {"=Q", 2},
    };
    for (const auto& [text, expected] : cases) {
        ExactBuffer input(text);
        EXPECT_EQ(Base64DecodeCapacity(input.data(), static_cast<std::int32_t>(text.size())), expected) << text;
    }
}

TEST(Base64Decode, MimeWrappedLinesGiveTheBytesBack) {
    std::mt19937 rng(11);
    const std::string plain = testsupport::RandomBytes(rng, 1000);
    const std::string text = Encode(plain);
    std::string wrapped;
    // The last, shorter line gets a break too, so the text ends in "\r\n" and its pads are no
    // longer the last two bytes the capacity looks at.
    for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
    EXPECT_EQ(Decode(wrapped), plain);
}

TEST(Base64Codec, RandomRoundTripsOfEveryLengthUpTo600) {
    std::mt19937 rng(1);
    for (std::size_t size = 0; size <= 600; ++size) {
        const std::string plain = testsupport::RandomBytes(rng, size);
        const std::string text = Encode(plain);
        // Checked before the round trip, since matching mistakes in encoder and decoder could
        // cancel out there.
        ASSERT_EQ(text, testsupport::ReferenceEncode(plain)) << size;
        ASSERT_EQ(Decode(text), plain) << size;
    }
}

// Text of every kind of noise, and bytes of any value at all, against the
// bit-string reference.
TEST(Base64Decode, RandomTextsMatchTheBitStreamReference) {
    struct Generator {
        const char* name;
        std::string (*make)(std::mt19937&, std::size_t);
    };
    const Generator generators[] = {{"noisy text", &testsupport::RandomNoisyText},
                                    {"arbitrary bytes", &testsupport::RandomBytes}};
    // The fixed seed makes every run draw the same texts, so a reported round can be reproduced.
    std::mt19937 rng(2);
    for (const Generator& generator : generators) {
        for (int round = 0; round < 2000; ++round) {
            const std::string text = generator.make(rng, rng() % 300);
            ASSERT_EQ(Decode(text), testsupport::ReferenceDecode(text)) << generator.name << ", round " << round;
        }
    }
}

}  // namespace

// The codec on plain buffers, without any host.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base64/Base64.h"
#include "tests/TestSupport.h"

using testsupport::Bytes;
using testsupport::ExactBuffer;

namespace {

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
    const std::int32_t capacity = Base64DecodeCapacity(input.data(), length);
    EXPECT_GE(capacity, 0);
    ExactBuffer output(static_cast<std::size_t>(capacity));
    const std::int32_t count = Base64DecodeBytes(input.data(), length, output.data());
    EXPECT_GE(count, 0);
    EXPECT_LE(count, capacity) << "for text of " << text.size() << " bytes";
    return output.str(static_cast<std::size_t>(count));
}

struct Pair {
    std::string plain;
    std::string text;
};

TEST(Base64Alphabet, HoldsTheDigitsInValueOrderThenThePad) {
    EXPECT_EQ(sizeof kBase64Alphabet, 66u);
    EXPECT_EQ(std::string(kBase64Alphabet),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
}

TEST(Base64Encode, KnownTexts) {
    const std::vector<Pair> cases = {
        {"", ""},
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {"ABCD", "QUJDRA=="},
        // RFC 4648 section 10
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {Bytes({0x00}), "AA=="},
        {Bytes({0x00, 0x00, 0x00}), "AAAA"},
        {Bytes({0xFF}), "/w=="},
        {Bytes({0x80}), "gA=="},
        {Bytes({0xFF, 0xFE, 0x80}), "//6A"},
        {Bytes({0xFB, 0xFF}), "+/8="},
    };
    for (const Pair& c : cases) EXPECT_EQ(Encode(c.plain), c.text) << "plain: " << c.plain;
}

TEST(Base64EncodedLength, IsFourPerStartedGroupComputedWide) {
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
    for (std::size_t size : {57u, 1000u}) {
        const std::string text = Encode(testsupport::RandomBytes(rng, size));
        EXPECT_EQ(text.size(), size == 57 ? 76u : 1336u);
        EXPECT_EQ(text.find_first_not_of(kBase64Alphabet), std::string::npos);
    }
}

TEST(Base64Encode, AllByteValuesAtEveryOffsetMatchTheReference) {
    for (int offset = 0; offset < 3; ++offset) {
        std::string in(static_cast<std::size_t>(offset), 'x');
        for (int v = 0; v < 256; ++v) in.push_back(static_cast<char>(v));
        EXPECT_EQ(Encode(in), testsupport::ReferenceEncode(in)) << "offset " << offset;
        EXPECT_EQ(Decode(Encode(in)), in) << "offset " << offset;
    }
}

TEST(Base64Decode, KnownTexts) {
    const std::vector<Pair> cases = {
        {"", ""},
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {"ABCD", "QUJDRA=="},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        // missing pads
        {"A", "QQ"},
        {"AB", "QUI"},
        // a lone last digit, and leftover bits whatever their value
        {"", "Q"},
        {"ABC", "QUJDR"},
        {"A", "QR=="},
        // "=" does not stop the stream, bits carry across it
        {Bytes({0x41, 0x04, 0x10}), "QQ==QQ=="},
        {"A", "=Q=Q="},
        // white space anywhere
        {"ABC", "QU JD\r\n"},
        {"ABCD", "QUJD\r\nRA=="},
        // URL-safe digits are not digits here
        {"", "-_"},
        {"", "_w=="},
        {Bytes({0xFF}), "/w=="},
        // bytes from 0x80 up are skipped
        {"A", Bytes({0xC3}) + "QQ=="},
        {"A", "Q" + Bytes({0x80, 0xFF}) + "Q"},
        {"", "===="},
        {Bytes({0x00}), "AA=="},
        {Bytes({0x00, 0x00, 0x00}), "AAAA"},
        {Bytes({0xFB, 0xFF}), "+/8="},
        // NUL bytes in the text are skipped too
        {"A", Bytes({'Q', 0x00, 'Q'})},
    };
    for (const Pair& c : cases) EXPECT_EQ(Decode(c.text), c.plain) << "text: " << c.text;
}

TEST(Base64DecodeCapacity, SizesFromTheLengthAndTheLastTwoBytes) {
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
    for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
    EXPECT_EQ(Decode(wrapped), plain);
}

TEST(Base64Codec, RandomRoundTripsOfEveryLengthUpTo600) {
    std::mt19937 rng(1);
    for (std::size_t size = 0; size <= 600; ++size) {
        const std::string plain = testsupport::RandomBytes(rng, size);
        const std::string text = Encode(plain);
        ASSERT_EQ(text, testsupport::ReferenceEncode(plain)) << size;
        ASSERT_EQ(Decode(text), plain) << size;
    }
}

TEST(Base64Decode, NoisyTextMatchesTheBitStreamReference) {
    std::mt19937 rng(2);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = testsupport::RandomNoisyText(rng, rng() % 300);
        ASSERT_EQ(Decode(text), testsupport::ReferenceDecode(text)) << "round " << round;
    }
}

TEST(Base64Decode, ArbitraryBytesMatchTheBitStreamReference) {
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = testsupport::RandomBytes(rng, rng() % 300);
        ASSERT_EQ(Decode(text), testsupport::ReferenceDecode(text)) << "round " << round;
    }
}

}  // namespace

// Texts with their bytes, shared by the codec, kernel and plug-in tests: the
// examples of RFC 4648 and of the lenient rules.
#pragma once

#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace testsupport {

struct KnownText {
    std::string plain;
    std::string text;
    // Whether `text` is what encoding `plain` gives; every text decodes to
    // `plain`.
    bool canonical;
};

inline const std::vector<KnownText>& KnownTexts() {
    static const std::vector<KnownText> texts = {
        {"", "", true},
        {"A", "QQ==", true},
        {"AB", "QUI=", true},
        {"ABC", "QUJD", true},
        {"ABCD", "QUJDRA==", true},
        // RFC 4648 section 10
        {"f", "Zg==", true},
        {"fo", "Zm8=", true},
        {"foo", "Zm9v", true},
        {"foob", "Zm9vYg==", true},
        {"fooba", "Zm9vYmE=", true},
        {"foobar", "Zm9vYmFy", true},
        // bytes from 0x80 up are unsigned
        {Bytes({0x00}), "AA==", true},
        {Bytes({0x00, 0x00, 0x00}), "AAAA", true},
        {Bytes({0xFF}), "/w==", true},
        {Bytes({0x80}), "gA==", true},
        {Bytes({0xFF, 0xFE, 0x80}), "//6A", true},
        {Bytes({0xFB, 0xFF}), "+/8=", true},
        // missing pads
        {"A", "QQ", false},
        {"AB", "QUI", false},
        // a lone last digit, and leftover bits whatever their value
        {"", "Q", false},
        {"ABC", "QUJDR", false},
        {"A", "QR==", false},
        // "=" does not stop the stream; the bits carry across it
        {Bytes({0x41, 0x04, 0x10}), "QQ==QQ==", false},
        {"A", "=Q=Q=", false},
        // white space anywhere
        {"ABC", "QU JD\r\n", false},
        {"ABCD", "QUJD\r\nRA==", false},
        // the URL-safe digits are not digits here
        {"", "-_", false},
        {"", "_w==", false},
        // bytes from 0x80 up, and NUL, are skipped
        {"A", Bytes({0xC3}) + "QQ==", false},
        {"A", "Q" + Bytes({0x80, 0xFF}) + "Q", false},
        {"A", Bytes({'Q', 0x00, 'Q'}), false},
        {"", "====", false},
    };
    return texts;
}

}  // namespace testsupport

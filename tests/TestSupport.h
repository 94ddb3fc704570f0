// Helpers shared by the tests: exact-size heap copies, so that a sanitizer or
// valgrind sees a read or write of one byte past the end, bytes that end at
// a no-access page, so that any access past them faults, and simple
// references written apart from the codec.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace testsupport {

// Memory whose last usable byte is followed by a page that may not be read
// or written: bytes placed to end there make any access past them fault,
// whatever a sanitizer sees of wide or masked accesses. The mapping grows,
// guard and all, when asked for more bytes than it holds.
class GuardedPages {
public:
    static constexpr std::size_t kPage = 4096;

    explicit GuardedPages(std::size_t usable = 4 * kPage) { Map(usable); }
    ~GuardedPages() { Unmap(); }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    bool ok() const { return base_ != nullptr; }
    // The start of `count` bytes that end at the guard, or null if no mapping
    // that large could be made.
    std::uint8_t* EndingAt(std::size_t count) {
        if (count > usable_) {
            Unmap();
            Map(count);
        }
        return base_ != nullptr ? base_ + usable_ - count : nullptr;
    }

private:
    void Map(std::size_t wanted) {
        const std::size_t usable = (wanted + kPage - 1) / kPage * kPage;
#if defined(_WIN32)
        void* mapped = VirtualAlloc(nullptr, usable + kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (mapped == nullptr) return;
        DWORD old = 0;
        if (!VirtualProtect(static_cast<std::uint8_t*>(mapped) + usable, kPage, PAGE_NOACCESS, &old)) {
            VirtualFree(mapped, 0, MEM_RELEASE);
            return;
        }
#else
        void* mapped = mmap(nullptr, usable + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        if (mprotect(static_cast<std::uint8_t*>(mapped) + usable, kPage, PROT_NONE) != 0) {
            munmap(mapped, usable + kPage);
            return;
        }
#endif
        base_ = static_cast<std::uint8_t*>(mapped);
        usable_ = usable;
    }

    void Unmap() {
        if (base_ == nullptr) return;
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, usable_ + kPage);
#endif
        base_ = nullptr;
        usable_ = 0;
    }

    std::uint8_t* base_ = nullptr;
    std::size_t usable_ = 0;
};

// A heap block of exactly `size` bytes (one byte for size 0, never used).
struct ExactBuffer {
    explicit ExactBuffer(std::size_t count) : bytes(new std::uint8_t[count != 0 ? count : 1]), size(count) {}
    ExactBuffer(const std::string& text) : ExactBuffer(text.size()) {
        if (!text.empty()) std::memcpy(bytes.get(), text.data(), text.size());
    }
    std::uint8_t* data() { return bytes.get(); }
    std::string str(std::size_t count) const { return std::string(reinterpret_cast<const char*>(bytes.get()), count); }
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size;
};

inline std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// The value of the `count` characters '0' and '1' at `at` in `bits`, read
// as a binary number.
inline unsigned BitsValue(const std::string& bits, std::size_t at, std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 2 + (bits[i] == '1' ? 1u : 0u);
    return value;
}

// Encoding by bit strings: as far from the codec's arithmetic as it gets.
inline std::string ReferenceEncode(const std::string& in) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bits;
    bits.reserve(in.size() * 8 + 4);
    for (const char byte : in) {
        const auto c = static_cast<unsigned char>(byte);
        for (int b = 7; b >= 0; --b) bits.push_back((c >> b & 1) ? '1' : '0');
    }
    while (bits.size() % 6 != 0) bits.push_back('0');
    std::string out;
    out.reserve(bits.size() / 6 + 3);
    for (std::size_t i = 0; i < bits.size(); i += 6) out.push_back(digits[BitsValue(bits, i, 6)]);
    while (out.size() % 4 != 0) out.push_back('=');
    return out;
}

// Lenient decoding by bit strings: every digit adds six bits wherever it
// stands, everything else is skipped, whole bytes are read off the front.
inline std::string ReferenceDecode(const std::string& text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bits;
    bits.reserve(text.size() * 6);
    for (char c : text) {
        const std::size_t v = digits.find(c);
        if (v == std::string::npos) continue;
        for (int b = 5; b >= 0; --b) bits.push_back((v >> b & 1) ? '1' : '0');
    }
    std::string out;
    out.reserve(bits.size() / 8);
    for (std::size_t i = 0; i + 8 <= bits.size(); i += 8) out.push_back(static_cast<char>(BitsValue(bits, i, 8)));
    return out;
}

// Equality of byte strings that reports where they part, not the whole texts.
inline ::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                         << "; first difference at offset " << at;
}

inline std::string RandomBytes(std::mt19937& rng, std::size_t size) {
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(rng() & 0xFF);
    return out;
}

// Base64 text salted with what real text carries: line breaks, spaces, "=",
// URL-safe digits, control bytes and bytes from 0x80 up.
inline std::string RandomNoisyText(std::mt19937& rng, std::size_t size) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char noise[] = "= \r\n\t-_.*";
    std::string out(size, '\0');
    for (char& c : out) {
        auto r = rng() % 100;
        if (r < 80) c = digits[rng() % 64];
        else if (r < 92) c = noise[rng() % (sizeof noise - 1)];
        else c = static_cast<char>(rng() & 0xFF);
    }
    return out;
}

}  // namespace testsupport

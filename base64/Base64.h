// The Base64 codec over plain byte buffers. Knows nothing of the host.
//
// Encoding: RFC 4648 alphabet with "=" padding, one line, no terminator.
// Decoding is lenient: the 64 digits wherever they stand form one 6-bit
// stream; every other byte ("=" included) is skipped; leftover bits (fewer
// than 8) are dropped. No input is an error.
#pragma once

#include <cstdint>

#include "base64/KernelCall.h"
#include "base64/Sizes.h"

// The 64 digits in value order, then the pad character at position 64.
inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Characters that encoding `length` bytes writes: 4 * ceil(length / 3).
// Computed wide, so it can exceed INT32_MAX; 0 for a negative length.
// Inline, like the capacity: a method body pays no call for its size.
inline std::int64_t Base64EncodedLength(std::int32_t length) {
    if (length <= 0) return 0;
    // The groups counted in 32 bits, where they fit: 32-bit code then
    // needs no 64-bit division.
    return 4 * std::int64_t{(static_cast<std::uint32_t>(length) + 2) / 3};
}

// Writes exactly Base64EncodedLength(length) characters to `out` and nothing
// beyond them. `out` is caller-allocated.
BASE64_KERNEL_CALL void Base64EncodeBytes(const std::uint8_t* in, std::int32_t length, std::uint8_t* out);

// An upper bound on the bytes that decoding `text` writes:
// 3 * ceil(length / 4), less one for each of the last two bytes that is "=".
// Reads at most the last two bytes; never negative.
inline std::int32_t Base64DecodeCapacity(const std::uint8_t* text, std::int32_t length) {
    if (length <= 0) return 0;
    // At most 3 * 2^29, so it fits the result even where size_t is 32 bits.
    return static_cast<std::int32_t>(base64scalar::DecodeCapacity(text, static_cast<std::size_t>(length)));
}

// Decodes leniently into `out`, which holds at least
// Base64DecodeCapacity(text, length) bytes; returns the count k of bytes
// decoded. The fast paths may leave scratch bytes in out[k, capacity), never
// past it. Reads no byte of `text` beyond `length`.
BASE64_KERNEL_CALL std::int32_t Base64DecodeBytes(const std::uint8_t* text, std::int32_t length, std::uint8_t* out);

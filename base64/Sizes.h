// The codec's sizes on plain lengths, inline so that a caller pays no call
// for them: the buffer a decode needs. Plain C++ for any CPU.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base64scalar {

// The smallest output buffer a caller may give for `text`: the codec's
// capacity. Kernels may write all of it, past the bytes they report.
inline std::size_t DecodeCapacity(const std::uint8_t* text, std::size_t length) {
    if (length == 0) return 0;
    std::size_t capacity = (length + 3) / 4 * 3;
    if (text[length - 1] == '=') --capacity;
    if (length > 1 && text[length - 2] == '=') --capacity;
    return capacity;
}

}  // namespace base64scalar

// Shared by the fuzz targets: exact-size copies, so that the fuzzer's
// AddressSanitizer sees a read or write one byte past a buffer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fuzzsupport {

struct Block {
    explicit Block(std::size_t size) : bytes(new std::uint8_t[size != 0 ? size : 1]) {}
    std::unique_ptr<std::uint8_t[]> bytes;
};

// A copy of `data` that starts `shift` bytes into its block and ends at the
// block's end.
inline Block CopyAt(const std::uint8_t* data, std::size_t size, std::size_t shift) {
    Block block(size + shift);
    if (size != 0) std::memcpy(block.bytes.get() + shift, data, size);
    return block;
}

[[noreturn]] inline void Fail() { std::abort(); }

}  // namespace fuzzsupport

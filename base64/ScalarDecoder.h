// The portable kernel's decoder: whole groups several a test, past strays
// and line ends, noisy text sifted a chunk at a time; the scalar tail
// (ScalarTail.h) for the rest. Plain C++ for any CPU.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base64/KernelCall.h"

namespace base64scalar {

// The whole lenient decode of `text` into a buffer of its capacity.
BASE64_KERNEL_CALL std::uint32_t DecodeText(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

}  // namespace base64scalar

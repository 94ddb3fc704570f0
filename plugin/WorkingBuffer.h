// The one allocation of a method call. A separate unit so that a test build
// can put a failing allocator in its place.
#pragma once

#include <cstddef>
#include <cstdint>

// A buffer of at least `size` bytes, non-null even for 0; null when the
// allocator refuses.
std::uint8_t* WorkingBufferTake(std::size_t size);
void WorkingBufferRelease(std::uint8_t* buffer);

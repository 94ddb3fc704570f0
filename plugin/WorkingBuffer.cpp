// Working buffers from the standard allocator, which is thread-safe.
#include "plugin/WorkingBuffer.h"

#include <cstdlib>

std::uint8_t* WorkingBufferTake(std::size_t size) {
    // malloc(0) may legally answer null; an empty result still needs an address.
    return static_cast<std::uint8_t*>(std::malloc(size != 0 ? size : 1));
}

void WorkingBufferRelease(std::uint8_t* buffer) {
    std::free(buffer);
}

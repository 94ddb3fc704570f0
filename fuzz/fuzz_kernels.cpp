// Every kernel this CPU runs against the reference kernel, on arbitrary input
// placed at an arbitrary offset in its block, for both directions. The
// first byte picks the offsets; the rest is the input.
#include <cstdint>
#include <cstring>

#include "base64/Base64.h"
#include "base64/Kernels.h"
#include "base64/ScalarTail.h"
#include "fuzz/FuzzSupport.h"

// Runs the reference kernel once in each direction on the unshifted input, then requires the same
// bytes from each available kernel reading a shifted copy and writing at a shifted output. One
// input serves both directions: as plain bytes to encode and as text to decode.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The low five bits shift the input by 0 to 31 and the high three shift the output by 0 to 7:
    // 0xA3 gives 3 and 5.
    const std::size_t inShift = data[0] & 31;
    const std::size_t outShift = data[0] >> 5;
    ++data;
    --size;

    const std::size_t encoded = (size + 2) / 3 * 4;
    fuzzsupport::Block expectedText(encoded);
    kBase64ReferenceKernel.encode(data, size, expectedText.bytes.get());
    fuzzsupport::Block text = fuzzsupport::CopyAt(data, size, inShift);
    const std::size_t capacity = base64scalar::DecodeCapacity(data, size);
    fuzzsupport::Block expectedBytes(capacity);
    const std::size_t expectedCount = kBase64ReferenceKernel.decode(data, size, expectedBytes.bytes.get());

    std::size_t count = 0;
    const Base64Kernel* const* kernels = Base64AllKernels(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Base64Kernel& kernel = *kernels[i];
        if (!kernel.available()) continue;
        fuzzsupport::Block out(encoded + outShift);
        kernel.encode(text.bytes.get() + inShift, size, out.bytes.get() + outShift);
        if (encoded != 0 && std::memcmp(out.bytes.get() + outShift, expectedText.bytes.get(), encoded) != 0)
            fuzzsupport::Fail();
        fuzzsupport::Block decoded(capacity + outShift);
        const std::size_t written = kernel.decode(text.bytes.get() + inShift, size, decoded.bytes.get() + outShift);
        if (written != expectedCount) fuzzsupport::Fail();
        // Compares only the bytes reported as written, since the rest of the block was never
        // initialised.
        if (written != 0 && std::memcmp(decoded.bytes.get() + outShift, expectedBytes.bytes.get(), written) != 0)
            fuzzsupport::Fail();
    }
    return 0;
}

// The portable kernel: the scalar codec, for any CPU.
#include "base64/Kernels.h"
#include "base64/ScalarCodec.h"

namespace {

bool Always() { return true; }

std::size_t DecodePortable(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    base64scalar::Stream stream;
    return base64scalar::Decode(stream, text, length, out, base64scalar::DecodeCapacity(text, length));
}

}  // namespace

constinit const Base64Kernel kBase64PortableKernel = {"portable", &Always, &base64scalar::Encode, &DecodePortable};

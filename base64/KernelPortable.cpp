// The portable kernel: the scalar codec, for any CPU.
#include "base64/Kernels.h"
#include "base64/ScalarDecoder.h"
#include "base64/ScalarTail.h"

namespace {

bool Always() { return true; }

}  // namespace

constinit const Base64Kernel kBase64PortableKernel = {"portable", &Always, &base64scalar::Encode, &base64scalar::DecodeText};

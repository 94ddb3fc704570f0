// The list of every kernel in this build.
#include "base64/Kernels.h"

namespace {

// Listed by target architecture, not by what this CPU runs: check an entry's available() before
// calling its encode or decode.
constexpr const Base64Kernel* kAllKernels[] = {
    &kBase64ReferenceKernel,
    &kBase64PortableKernel,
#if defined(BASE64_HAVE_X86_KERNELS)
    &kBase64Ssse3Kernel,
    &kBase64Avx2Kernel,
    &kBase64Avx512Kernel,
#endif
#if defined(BASE64_HAVE_ARM_KERNELS)
    &kBase64NeonKernel,
#endif
};

}  // namespace

const Base64Kernel* const* Base64AllKernels(std::size_t& count) {
    // Follows the #if branches above: 5 on x86, 3 on AArch64, 2 elsewhere.
    count = sizeof kAllKernels / sizeof kAllKernels[0];
    return kAllKernels;
}

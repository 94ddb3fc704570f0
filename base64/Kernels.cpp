// The list of every kernel in this build: the reference, the portable
// kernel, then the arch list's (Kernels.h), slowest first; and, where the
// arch checks its CPU at the first call, the kernel of a call before it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "base64/Kernels.h"

namespace {

#define BASE64_ADDRESS_OF_KERNEL(record, allows) &record,
constexpr const Base64Kernel* kArchFastestFirst[] = {BASE64_ARCH_KERNELS(BASE64_ADDRESS_OF_KERNEL) nullptr};
#undef BASE64_ADDRESS_OF_KERNEL
constexpr std::size_t kArchCount = std::size(kArchFastestFirst) - 1;

consteval std::array<const Base64Kernel*, 2 + kArchCount> AllKernels() {
    std::array<const Base64Kernel*, 2 + kArchCount> all{&kBase64ReferenceKernel, &kBase64PortableKernel};
    for (std::size_t i = 0; i < kArchCount; ++i) all[2 + i] = kArchFastestFirst[kArchCount - 1 - i];
    return all;
}

constexpr std::array<const Base64Kernel*, 2 + kArchCount> kAllKernels = AllKernels();

}  // namespace

const Base64Kernel* const* Base64AllKernels(std::size_t& count) {
    count = kAllKernels.size();
    return kAllKernels.data();
}

#if defined(BASE64_ARCH_CHECKS)
namespace {

bool Always() { return true; }

BASE64_KERNEL_CALL void EncodeAfterCheck(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    base64arch::CheckCpu();
    Base64ChooseKernel().encode(in, length, out);
}

BASE64_KERNEL_CALL std::uint32_t DecodeAfterCheck(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    base64arch::CheckCpu();
    return Base64ChooseKernel().decode(text, length, out);
}

}  // namespace

// Checks, then hands the call on to the kernel chosen then.
constinit const Base64Kernel kBase64CheckingKernel = {"checking", &Always, &EncodeAfterCheck, &DecodeAfterCheck};
#endif

// The AArch64 kernel that looks each character's value up in a 128-entry
// table in eight registers (Block16.h, Block64.h): the blocks of the other
// kernel (KernelNeon.cpp), whose encoder it shares, but for their lookups.
// The kernel of the cores that run a four-register lookup as one
// operation (KernelList.h).
#include <cstddef>
#include <cstdint>

#include "base64/Kernels.h"
#include "base64/arm/Block16.h"
#include "base64/arm/Block64.h"
#include "base64/simd/Driver.h"
#include "base64/simd/Kernel.h"

namespace {

using namespace base64arm;

struct NeonTables : base64simd::KernelDefaults<Block64, Block16> {
    // The values staged at the end by wide blocks first.
    using FinalDrain = Block64;
};
static_assert(base64simd::KernelDescription<NeonTables>);

BASE64_KERNEL_CALL std::uint32_t DecodeNeonTables(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    return base64simd::DecodeWith<NeonTables>(text, length, out);
}

bool Always() { return true; }

}  // namespace

constinit const Base64Kernel kBase64NeonTablesKernel = {"neon_tables", &Always, &base64arm::EncodeNeon,
                                                        &DecodeNeonTables};

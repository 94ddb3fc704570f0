// The codec's public functions: the work handed to the kernel this CPU runs
// best (the sizes are inline in Base64.h).
#include "base64/Base64.h"

#include "base64/Kernels.h"
#include "base64/ScalarTail.h"

// A call too short for a block goes to the scalar codec straight, without
// the kernel's hop.
constexpr auto kScalarBelowSigned = static_cast<std::int32_t>(base64scalar::kScalarBelow);

BASE64_KERNEL_CALL void Base64EncodeBytes(const std::uint8_t* in, std::int32_t length, std::uint8_t* out) {
    if (length <= 0) return;
    if (length < kScalarBelowSigned) return base64scalar::Encode(in, static_cast<std::size_t>(length), out);
    Base64ChooseKernel().encode(in, static_cast<std::size_t>(length), out);
}

BASE64_KERNEL_CALL std::int32_t Base64DecodeBytes(const std::uint8_t* text, std::int32_t length, std::uint8_t* out) {
    if (length <= 0) return 0;
    if (length < kScalarBelowSigned)
        return static_cast<std::int32_t>(base64scalar::DecodeShortText(text, static_cast<std::size_t>(length), out));
    return static_cast<std::int32_t>(Base64ChooseKernel().decode(text, static_cast<std::size_t>(length), out));
}

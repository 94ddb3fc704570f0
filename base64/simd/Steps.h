// The steps every decoding path shares, written against the block contract
// (Block.h): a block classified from memory, decoded, or held in a register.
// Arch-neutral.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base64/simd/Block.h"
#include "base64/simd/Inline.h"

namespace base64simd {
namespace {

template <class B, class C = typename B::Constants>
BASE64_INLINE typename B::Classified Classify(const std::uint8_t* p, const C& constants = {}) {
    return B::Classify(B::Load(p), constants);
}

template <class B, class C = typename B::Constants>
BASE64_INLINE typename B::Classified Classify(typename B::Vector text, const C& constants = {}) {
    return B::Classify(text, constants);
}

// A classified block's kBytes, at the front.
template <class B, class C = typename B::Constants>
BASE64_INLINE typename B::Vector Decode(const typename B::Classified& block, const C& constants = {}) {
    return B::Pack(B::Values(block, constants), constants);
}

template <class B, class C = typename B::Constants>
BASE64_INLINE typename B::Vector Values(const typename B::Classified& block, const C& constants = {}) {
    return B::Values(block, constants);
}

template <class B, class C = typename B::Constants>
BASE64_INLINE typename B::Vector Pack(typename B::Vector values, const C& constants = {}) {
    return B::Pack(values, constants);
}

template <class B, class C = typename B::Constants>
BASE64_INLINE typename B::Vector PackLanes(typename B::Vector values, const C& constants = {}) {
    return B::PackLanes(values, constants);
}

// A block's constants as another block of the same kernel takes them: the
// same where they are of one type (kept in the same registers), else its own.
template <class Want, class Have>
BASE64_INLINE Want ConstantsAs(const Have& have) {
    if constexpr (std::is_same_v<Want, Have>) return have;
    else return Want::Load();
}

// A block's text, loaded and held in a register (see Block.h).
template <class B>
BASE64_INLINE typename B::Vector LoadHeld(const std::uint8_t* p) {
    return B::Hold(B::Load(p));
}

}  // namespace
}  // namespace base64simd

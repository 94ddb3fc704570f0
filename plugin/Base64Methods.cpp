// Method bodies: read the argument, take one exact-size buffer, run the
// codec, have the host copy the result, release the buffer.
#include "plugin/Base64Methods.h"

#include "base64/Base64.h"
#include "plugin/WorkingBuffer.h"
#include "plugin/HostBinding.h"

HostString PLUGIN_CALL Base64EncodeBody(HostString s) {
    const std::uint8_t* text = HostStringText(s);
    const std::int32_t length = HostStringLength(s);
    const std::int64_t size = Base64EncodedLength(length);
    // The host cannot hold a longer string; refuse before touching anything.
    if (size > kHostMaxLength) return nullptr;
    std::uint8_t* buffer = WorkingBufferTake(static_cast<std::size_t>(size));
    if (buffer == nullptr) return nullptr;
    Base64EncodeBytes(text, length, buffer);
    HostString result = HostBuildString(buffer, static_cast<std::int32_t>(size));
    WorkingBufferRelease(buffer);
    return result;
}

HostString PLUGIN_CALL Base64DecodeBody(HostString s) {
    const std::uint8_t* text = HostStringText(s);
    const std::int32_t length = HostStringLength(s);
    std::uint8_t* buffer = WorkingBufferTake(static_cast<std::size_t>(Base64DecodeCapacity(text, length)));
    if (buffer == nullptr) return nullptr;
    const std::int32_t count = Base64DecodeBytes(text, length, buffer);
    HostString result = HostBuildString(buffer, count);
    WorkingBufferRelease(buffer);
    return result;
}

constinit const MethodDefinition kBase64EncodeMethod = {
    &Base64EncodeBody, 0, "Base64Encode(s as String) as String"};
constinit const MethodDefinition kBase64DecodeMethod = {
    &Base64DecodeBody, 0, "Base64Decode(s as String) as String"};

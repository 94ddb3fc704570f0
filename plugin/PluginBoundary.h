// Every type that crosses between the host and the plug-in, and the calling
// convention they share. Depends on nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>

// Arguments on the stack, last pushed first, caller cleans up: cdecl on
// 32-bit Windows. Other targets have one C convention, so nothing is needed.
#if defined(_WIN32) && !defined(_WIN64)
#define PLUGIN_CALL __cdecl
#else
#define PLUGIN_CALL
#endif

#if defined(_WIN32)
#define PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The host's string record. The plug-in reads `storage` and `length` and
// writes nothing; the other words are the host's own.
struct HostStringRecord {
    std::uintptr_t hostWord0;
    const std::uint8_t* storage;  // the text begins at storage + 1
    std::uintptr_t hostWord2;
    std::int32_t length;
};

using HostString = const HostStringRecord*;  // null is the nil string

// The longest text a host string can carry: its length is a signed 32-bit
// count.
inline constexpr std::int64_t kHostMaxLength = INT32_MAX;

using RoutineResolver = void* (PLUGIN_CALL*)(const char* name);
using MethodBody = HostString(PLUGIN_CALL*)(HostString argument);

struct MethodDefinition {
    MethodBody body;
    std::uintptr_t extra;  // the host's; 0 here
    const char* declaration;
};

// Host routines, in the form the plug-in calls them. Their results are not
// read except for "REALBuildString".
using RegisterPluginVersionRoutine = void(PLUGIN_CALL*)(std::int32_t version);
using PluginRegisterMethodRoutine = void(PLUGIN_CALL*)(const MethodDefinition* definition);
using BuildStringRoutine = HostString(PLUGIN_CALL*)(const void* bytes, std::int32_t count);

using PluginEntry = void(PLUGIN_CALL*)(RoutineResolver resolver);

// The host fixes these layouts. 32-bit: every field 4 bytes.
// Wider addresses keep the field order and make every field pointer-width,
// except the string's length, which stays a signed 32-bit integer:
//   string record {word, storage, word, length} at 0, 8, 16, 24;
//   MethodDefinition {body, extra, declaration} at 0, 8, 16, 24 bytes in all.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(void*) == 4);
static_assert(offsetof(HostStringRecord, storage) == 4);
static_assert(offsetof(HostStringRecord, length) == 12);
static_assert(sizeof(HostStringRecord) == 16);
static_assert(offsetof(MethodDefinition, body) == 0);
static_assert(offsetof(MethodDefinition, extra) == 4);
static_assert(offsetof(MethodDefinition, declaration) == 8);
static_assert(sizeof(MethodDefinition) == 12);
#else
static_assert(sizeof(void*) == 8);
static_assert(offsetof(HostStringRecord, storage) == 8);
static_assert(offsetof(HostStringRecord, hostWord2) == 16);
static_assert(offsetof(HostStringRecord, length) == 24);
static_assert(offsetof(MethodDefinition, body) == 0);
static_assert(offsetof(MethodDefinition, extra) == 8);
static_assert(offsetof(MethodDefinition, declaration) == 16);
static_assert(sizeof(MethodDefinition) == 24);
#endif

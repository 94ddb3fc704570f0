// The plug-in's only lasting state: the host's resolver and the host routines
// bound by name on first use. Also the accessors of host string records.
#pragma once

#include "plugin/PluginBoundary.h"

// Keeps the resolver for all later lookups, replacing any earlier one.
void HostBindingSetResolver(RoutineResolver resolver);

// Asks the current resolver for a routine; null when it has none (or no
// resolver has been handed over yet). Nothing is kept.
void* HostResolve(const char* name);

// "PluginRegisterMethod", bound on first use; skipped while unbound.
void HostRegisterMethod(const MethodDefinition* definition);

// "REALBuildString", bound on first use. The host copies the bytes during the
// call; nil while the routine is unbound.
HostString HostBuildString(const void* bytes, std::int32_t count);

// Length of the text in bytes; 0 for nil and for a record without storage.
std::int32_t HostStringLength(HostString s);

// Address of the first text byte; a static empty text for nil and for a
// record without storage.
const std::uint8_t* HostStringText(HostString s);

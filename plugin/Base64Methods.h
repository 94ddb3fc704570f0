// The two global methods: thin adapters from host strings to the codec.
#pragma once

#include "plugin/PluginBoundary.h"

// "Base64Encode(s as String) as String". Nil while "REALBuildString" is
// unbound, when the result would be longer than a host string can be, or
// when no working buffer can be had.
HostString PLUGIN_CALL Base64EncodeBody(HostString s);

// "Base64Decode(s as String) as String". Nil while "REALBuildString" is
// unbound or when no working buffer can be had.
HostString PLUGIN_CALL Base64DecodeBody(HostString s);

extern const MethodDefinition kBase64EncodeMethod;
extern const MethodDefinition kBase64DecodeMethod;

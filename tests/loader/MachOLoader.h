// A loader for the plug-in's macOS dylib on Linux, for the tests: it maps the
// slice of the running CPU, binds its few libSystem imports to this process's
// own functions and finds REALPluginMain. Linking its object adds it to the
// stand-in host's loaders at program start.
#pragma once

#include <cstddef>
#include <string>

#include "host/StandInHost.h"

namespace machoload {

extern const standin::ForeignLoader kMachOLoader;

// The running CPU as Mach-O names it ("x86_64", "arm64").
const char* CpuName();

// Where a plug-in loaded by this loader is mapped: its lowest address (the
// Mach-O header's, in a dylib) and the length of the whole image; null and 0
// for a plug-in loaded otherwise.
void* ImageBase(const standin::Plugin& plugin);
std::size_t ImageSize(const standin::Plugin& plugin);

// Where the image holds a symbol it defines (its own, local ones too), or
// null.
void* SymbolAddress(const standin::Plugin& plugin, const std::string& name);

}  // namespace machoload

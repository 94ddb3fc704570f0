// A loader for the plug-in's Windows ARM64 DLL on Linux, for the tests: it
// maps the image, relocates it, binds its few msvcrt.dll imports to this
// process's own functions, calls its entry and finds REALPluginMain. Linking
// its object adds it to the stand-in host's loaders at program start.
#pragma once

#include <cstddef>

#include "host/StandInHost.h"

namespace peload {

extern const standin::ForeignLoader kPeLoader;

// Where a plug-in loaded by this loader is mapped (its headers, RVA 0) and
// SizeOfImage; null and 0 for a plug-in loaded otherwise.
void* ImageBase(const standin::Plugin& plugin);
std::size_t ImageSize(const standin::Plugin& plugin);

}  // namespace peload

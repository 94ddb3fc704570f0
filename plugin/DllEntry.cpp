// The DLL's entry point where no C runtime provides one (the Windows ARM64
// build, whose one calling convention needs no mark): Windows calls it at
// load and unload with the reason, and it accepts both and does nothing
// else, so that loading still runs none of the plug-in's own work.
#include <cstdint>

extern "C" int Base64PluginDllEntry(void* /*instance*/, std::uint32_t /*reason*/, void* /*reserved*/) {
    return 1;
}

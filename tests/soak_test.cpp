// A million calls of each method through the plug-in boundary, with every
// host string released: the process's memory must stay flat once warm.
// Prints one summary line for the test log.
#include <cstdio>
#include <random>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <unistd.h>
#endif

#include "host/StandInHost.h"

namespace {

// Memory the process has committed or resident, in bytes.
std::size_t MemoryInUse() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
#else
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: soak_test PLUGIN [CALLS [--no-flat-check]]\n");
        return 2;
    }
    const long calls = argc > 2 ? std::atol(argv[2]) : 1000000;
    // Checkers that hold freed blocks back for a while (AddressSanitizer,
    // valgrind) grow by design; they find leaks themselves.
#if defined(__SANITIZE_ADDRESS__)
    bool checkFlat = false;
#else
    bool checkFlat = true;
#endif
    if (argc > 3 && std::string(argv[3]) == "--no-flat-check") checkFlat = false;
    standin::Plugin plugin;
    std::string message;
    if (standin::LoadPlugin(argv[1], plugin, message) != standin::LoadError::None) {
        std::fprintf(stderr, "soak_test: %s\n", message.c_str());
        return 2;
    }
    plugin.entry(standin::Resolver());
    MethodBody encode = nullptr;
    MethodBody decode = nullptr;
    for (const standin::Event& e : standin::Events()) {
        if (e.kind != standin::EventKind::RegisterMethod) continue;
        (e.declaration.rfind("Base64Encode(", 0) == 0 ? encode : decode) = e.record.body;
    }
    standin::SetRecording(false);

    std::mt19937 rng(9);
    std::string inputs[16];
    for (std::string& input : inputs) {
        input.resize(rng() % 300);
        for (char& c : input) c = static_cast<char>(rng());
    }
    long failures = 0;
    std::size_t warm = 0;
    for (long i = 0; i < calls; ++i) {
        if (i == calls / 10) warm = MemoryInUse();
        HostString argument = standin::MakeString(inputs[i % 16]);
        HostString text = encode(argument);
        HostString back = decode(text);
        if (text == nullptr || back == nullptr || standin::StringBytes(back) != inputs[i % 16]) ++failures;
        standin::ReleaseString(back);
        standin::ReleaseString(text);
        standin::ReleaseString(argument);
    }
    const std::size_t end = MemoryInUse();
    const long growth = static_cast<long>(end) - static_cast<long>(warm);
    // The allocator may round and keep a little; a leak of even one byte per
    // call would show as far more than this.
    const long allowed = 1 << 20;
    std::printf("memory: %ld calls of each method, %zu KiB in use when warm, %zu KiB at the end (%+ld KiB%s), "
                "%ld wrong results\n",
                calls, warm / 1024, end / 1024, growth / 1024, checkFlat ? "" : ", not checked here", failures);
    standin::UnloadPlugin(plugin);
    standin::Reset();
    return failures == 0 && (!checkFlat || growth <= allowed) && standin::LiveStrings() == 0 ? 0 : 1;
}

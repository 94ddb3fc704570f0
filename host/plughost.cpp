// plughost: loads a plug-in as the host does, lists what it registers, and
// calls one of its methods on a text from the command line or standard input.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "host/StandInHost.h"

namespace {

enum Exit { kOk = 0, kUsage = 1, kLoadFailed = 2, kUnknownMethod = 3, kNilResult = 4, kIoFailed = 5 };

constexpr const char kHelp[] =
    "usage: plughost PLUGIN\n"
    "       plughost PLUGIN METHOD [TEXT | -]\n"
    "\n"
    "Loads PLUGIN the way the host does and calls its REALPluginMain.\n"
    "With PLUGIN alone, prints the announced plug-in version and each\n"
    "registered declaration, in registration order.\n"
    "With METHOD, calls the registered method whose declaration names it with\n"
    "TEXT, or with the bytes of standard input when TEXT is '-' or absent, and\n"
    "writes the result's bytes to standard output exactly, with no newline.\n"
    "\n"
    "exit status:\n"
    "  0  success\n"
    "  1  bad usage\n"
    "  2  PLUGIN is missing, not a loadable library, or has no REALPluginMain\n"
    "  3  no registered method is named METHOD (the registered ones are listed)\n"
    "  4  the method returned nil\n"
    "  5  standard input or output failed\n";

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "plughost: %s\n", message.c_str());
    return code;
}

// "Base64Encode(s as String) as String" is named "Base64Encode".
std::string MethodName(const std::string& declaration) {
    return declaration.substr(0, declaration.find('('));
}

bool ReadAll(std::FILE* in, std::string& bytes) {
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.append(chunk, got);
    return std::ferror(in) == 0;
}

int Run(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return kOk;
        }
    }
    if (args.empty() || args.size() > 3) {
        std::fputs(kHelp, stderr);
        return kUsage;
    }

    standin::Plugin plugin;
    std::string message;
    if (standin::LoadPlugin(args[0], plugin, message) != standin::LoadError::None) {
        return Fail(kLoadFailed, message);
    }
    plugin.entry(standin::Resolver());

    std::int32_t version = 0;
    bool announced = false;
    std::vector<standin::Event> registered;
    for (const standin::Event& event : standin::Events()) {
        if (event.kind == standin::EventKind::RegisterVersion) {
            version = event.version;
            announced = true;
        }
        if (event.kind == standin::EventKind::RegisterMethod) registered.push_back(event);
    }

    if (args.size() == 1) {
        if (announced) {
            std::printf("plug-in version %d\n", version);
        } else {
            std::printf("plug-in version (not announced)\n");
        }
        for (const standin::Event& event : registered) std::printf("%s\n", event.declaration.c_str());
        return kOk;
    }

    const std::string& wanted = args[1];
    MethodBody body = nullptr;
    std::string names;
    for (const standin::Event& event : registered) {
        const std::string name = MethodName(event.declaration);
        names += (names.empty() ? "" : ", ") + name;
        if (name == wanted && body == nullptr) body = event.record.body;
    }
    if (body == nullptr) {
        return Fail(kUnknownMethod, "no method named '" + wanted + "'; registered: " +
                                        (names.empty() ? "none" : names));
    }

    std::string input;
    if (args.size() == 3 && args[2] != "-") {
        input = args[2];
    } else if (!ReadAll(stdin, input)) {
        return Fail(kIoFailed, "cannot read standard input");
    }

    HostString argument = standin::MakeString(input);
    HostString result = body(argument);
    if (result == nullptr) return Fail(kNilResult, wanted + " returned nil");
    const std::string output = standin::StringBytes(result);
    if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() || std::fflush(stdout) != 0) {
        return Fail(kIoFailed, "cannot write standard output");
    }
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const int code = Run(std::vector<std::string>(argv + 1, argv + argc));
    standin::Reset();  // the host's strings, released as a host would
    return code;
}

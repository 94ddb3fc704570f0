// plughost: loads a plug-in as the host does, lists what it registers, and
// calls one of its methods on a text from the command line, a file or
// standard input, writing the result's bytes exactly.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "host/StandInHost.h"

namespace {

enum Exit { kOk = 0, kUsage = 1, kLoadFailed = 2, kUnknownMethod = 3, kNilResult = 4, kIoFailed = 5 };

constexpr const char kHelp[] =
    "usage: plughost [--list] PLUGIN\n"
    "       plughost [--in FILE] [--out FILE] [--repeat N] PLUGIN METHOD [TEXT | -]\n"
    "\n"
    "Loads PLUGIN the way the host does and calls its REALPluginMain.\n"
    "With PLUGIN alone, prints the announced plug-in version and each\n"
    "registered declaration, in registration order; --list prints each\n"
    "registration in full (position, declaration, extra word).\n"
    "With METHOD, calls the registered method whose declaration names it with\n"
    "TEXT, or with the bytes of standard input when TEXT is '-' or absent, and\n"
    "writes the result's bytes to standard output exactly, with no newline.\n"
    "\n"
    "  --in FILE     take the argument from FILE, byte for byte\n"
    "  --out FILE    write the result to FILE instead of standard output\n"
    "  --repeat N    call the method N times with the same argument and print\n"
    "                the time per call to standard error; with glibc again in a\n"
    "                heap that keeps its memory, and the allocator's share of a call\n"
    "                (large blocks are mapped afresh at every call otherwise); the\n"
    "                last result is written\n"
    "  --help        this text\n"
    "\n"
    "exit status:\n"
    "  0  success\n"
    "  1  bad usage\n"
    "  2  PLUGIN is missing, not a loadable library, or has no REALPluginMain\n"
    "  3  no registered method is named METHOD (the registered ones are listed)\n"
    "  4  the method returned nil\n"
    "  5  reading the argument or writing the result failed\n";

struct Options {
    bool list = false;
    std::string in;
    std::string out;
    long repeat = 1;
    std::vector<std::string> positional;
};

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

bool WriteAll(std::FILE* out, const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
}

// Parses the command line; false with a message on bad use.
bool Parse(const std::vector<std::string>& args, Options& options, std::string& message) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--list") {
            options.list = true;
        } else if (arg == "--in" || arg == "--out" || arg == "--repeat") {
            if (!hasValue) {
                message = arg + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (arg == "--in") options.in = value;
            if (arg == "--out") options.out = value;
            if (arg == "--repeat") {
                char* end = nullptr;
                options.repeat = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || options.repeat < 1) {
                    message = "--repeat needs a whole number of at least 1";
                    return false;
                }
            }
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            message = "unknown option " + arg;
            return false;
        } else {
            options.positional.push_back(arg);
        }
    }
    const std::size_t count = options.positional.size();
    if (count == 0 || count > 3) {
        message = "expected PLUGIN [METHOD [TEXT | -]]";
        return false;
    }
    if (options.list && count != 1) {
        message = "--list takes PLUGIN alone";
        return false;
    }
    if (!options.in.empty() && count == 3) {
        message = "give the argument as TEXT or with --in, not both";
        return false;
    }
    return true;
}

// What the plug-in announced and registered at its entry call.
struct Registrations {
    bool announced = false;
    std::int32_t version = 0;
    std::vector<standin::Event> methods;
};

Registrations Registered() {
    Registrations registrations;
    for (const standin::Event& event : standin::Events()) {
        if (event.kind == standin::EventKind::RegisterVersion) {
            registrations.version = event.version;
            registrations.announced = true;
        }
        if (event.kind == standin::EventKind::RegisterMethod) registrations.methods.push_back(event);
    }
    return registrations;
}

void PrintRegistrations(const Registrations& registrations, bool full) {
    if (registrations.announced) {
        std::printf("plug-in version %d\n", registrations.version);
    } else {
        std::printf("plug-in version (not announced)\n");
    }
    for (std::size_t i = 0; i < registrations.methods.size(); ++i) {
        const standin::Event& event = registrations.methods[i];
        if (full) {
            std::printf("%zu. %s (extra %lu)\n", i + 1, event.declaration.c_str(),
                        static_cast<unsigned long>(event.record.extra));
        } else {
            std::printf("%s\n", event.declaration.c_str());
        }
    }
}

// The body of the first method registered under `name`; null, with the
// registered names in `names`, when there is none.
MethodBody FindMethod(const Registrations& registrations, const std::string& name, std::string& names) {
    MethodBody body = nullptr;
    for (const standin::Event& event : registrations.methods) {
        const std::string registered = MethodName(event.declaration);
        names += (names.empty() ? "" : ", ") + registered;
        if (registered == name && body == nullptr) body = event.record.body;
    }
    return body;
}

// The method's argument: from --in, from TEXT, or from standard input.
int ReadArgument(const Options& options, std::string& input) {
    if (!options.in.empty()) {
        std::FILE* file = std::fopen(options.in.c_str(), "rb");
        if (file == nullptr) return Fail(kIoFailed, "cannot open '" + options.in + "'");
        const bool read = ReadAll(file, input);
        std::fclose(file);
        if (!read) return Fail(kIoFailed, "cannot read '" + options.in + "'");
    } else if (options.positional.size() == 3 && options.positional[2] != "-") {
        input = options.positional[2];
    } else if (!ReadAll(stdin, input)) {
        return Fail(kIoFailed, "cannot read standard input");
    }
    return kOk;
}

// Calls `body` on `input` `repeat` times; returns the seconds per call, or
// a negative number where a call returned nil. The last result's bytes go
// to `output`.
double TimeCalls(MethodBody body, HostString argument, long repeat, std::string& output) {
    HostString result = nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < repeat; ++i) {
        standin::ReleaseString(result);
        result = body(argument);
        if (result == nullptr) return -1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    output = standin::StringBytes(result);
    standin::ReleaseString(result);
    return seconds / static_cast<double>(repeat);
}

void PrintTime(const char* what, double perCall, std::size_t bytes) {
    std::fprintf(stderr, "%s: %.3f us per call, %.3f GB/s", what, perCall * 1e6,
                 perCall > 0 ? static_cast<double>(bytes) / perCall / 1e9 : 0.0);
}

// Calls `body` on `input` `repeat` times, the time per call on standard error
// when more than once; the last result's bytes in `output`.
//
// A call allocates a working buffer and the host a result string, each as
// large as the text. The C library's heap gives blocks that large back to
// the system when they are freed (glibc's by default from about 128 KiB,
// Windows' from about 512 KiB), so every call of a tight loop maps fresh
// pages and has them cleared. With glibc the calls are timed again in a
// heap told to keep its memory, and the difference is the allocator's.
int CallMethod(MethodBody body, const std::string& name, const std::string& input, long repeat,
               std::string& output) {
    // Host strings are not recorded while timing; the events are not needed.
    standin::SetRecording(false);
    HostString argument = standin::MakeString(input);
    const double perCall = TimeCalls(body, argument, repeat, output);
    if (perCall < 0) return Fail(kNilResult, name + " returned nil");
    if (repeat == 1) return kOk;
    char what[160];
    std::snprintf(what, sizeof what, "plughost: %ld calls of %s on %zu bytes", repeat, name.c_str(), input.size());
    PrintTime(what, perCall, input.size());
    std::fputc('\n', stderr);
#if defined(__GLIBC__)
    // Past any size a call asks for: nothing mapped for a block, nothing
    // given back at a free.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::string again;
    const double warm = TimeCalls(body, argument, repeat, again);
    if (warm < 0) return Fail(kNilResult, name + " returned nil");
    PrintTime("plughost: in a heap that keeps its memory", warm, input.size());
    std::fprintf(stderr, "; the allocator's share of a call above: %.0f%%\n",
                 perCall > warm ? 100 * (perCall - warm) / perCall : 0.0);
#endif
    return kOk;
}

int WriteResult(const Options& options, const std::string& output) {
    if (options.out.empty()) {
        return WriteAll(stdout, output) ? kOk : Fail(kIoFailed, "cannot write standard output");
    }
    std::FILE* file = std::fopen(options.out.c_str(), "wb");
    if (file == nullptr) return Fail(kIoFailed, "cannot create '" + options.out + "'");
    const bool written = WriteAll(file, output);
    if (std::fclose(file) != 0 || !written) return Fail(kIoFailed, "cannot write '" + options.out + "'");
    return kOk;
}

int Run(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return kOk;
        }
    }
    Options options;
    std::string message;
    if (!Parse(args, options, message)) {
        std::fprintf(stderr, "plughost: %s\n%s", message.c_str(), kHelp);
        return kUsage;
    }

    standin::Plugin plugin;
    if (standin::LoadPlugin(options.positional[0], plugin, message) != standin::LoadError::None) {
        return Fail(kLoadFailed, message);
    }
    plugin.entry(standin::Resolver());
    const Registrations registrations = Registered();
    if (options.positional.size() == 1) {
        PrintRegistrations(registrations, options.list);
        return kOk;
    }

    const std::string& name = options.positional[1];
    std::string names;
    const MethodBody body = FindMethod(registrations, name, names);
    if (body == nullptr) {
        return Fail(kUnknownMethod, "no method named '" + name + "'; registered: " + (names.empty() ? "none" : names));
    }
    std::string input;
    std::string output;
    if (const int code = ReadArgument(options, input); code != kOk) return code;
    if (const int code = CallMethod(body, name, input, options.repeat, output); code != kOk) return code;
    return WriteResult(options, output);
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

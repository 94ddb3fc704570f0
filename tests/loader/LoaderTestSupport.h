// What the loaders' test programs share: little-endian reading and writing
// of a file's bytes, the temporary directory planted copies go to, a fixture
// that loads the plug-in through one loader and calls its methods, the
// checks every loaded image must pass, the runners of planted faults and of
// random corruption, and main. Each program adds only its format's own.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/StandInHost.h"

namespace loadertest {

using Bytes = std::vector<unsigned char>;
using standin::LoadError;

inline std::string gTempDir;  // made by Main, for the planted copies

inline std::uint16_t Get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return Get16(b, at) | std::uint32_t{Get16(b, at + 2)} << 16;
}
inline std::uint64_t Get64(const Bytes& b, std::size_t at) {
    return Get32(b, at) | std::uint64_t{Get32(b, at + 4)} << 32;
}
// Writes the low `width` bytes of `v` at `at`.
inline void Put(Bytes& b, std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<unsigned char>(v >> (8 * i));
}
inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) { Put(b, at, v, 2); }
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) { Put(b, at, v, 4); }
inline void Put64(Bytes& b, std::size_t at, std::uint64_t v) { Put(b, at, v, 8); }

inline std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` to `name` in the temporary directory; gives its path.
inline std::string WriteTemp(const std::string& name, const Bytes& bytes) {
    const std::string path = gTempDir + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Replaces the first `from` in the bytes at [begin, end).
inline void ReplaceIn(Bytes& b, std::size_t begin, std::size_t end, const std::string& from, const std::string& to) {
    const auto first = b.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = b.begin() + static_cast<std::ptrdiff_t>(end);
    const auto found = std::search(first, last, from.begin(), from.end());
    if (found == last) throw std::runtime_error("no '" + from + "' to replace");
    std::copy(to.begin(), to.end(), found);
}

// The first bytes of a file, and whether the loader claims it.
struct Claim {
    Bytes head;
    bool claimed;
};

inline void ExpectClaims(const standin::ForeignLoader& loader, const std::vector<Claim>& cases) {
    for (const Claim& c : cases)
        EXPECT_EQ(loader.claims(c.head.data(), c.head.size()), c.claimed) << testing::PrintToString(c.head);
}

// A fault planted in a copy of the file: the load must give `error` with a
// message holding `expected`.
struct Fault {
    const char* name;
    std::function<Bytes(Bytes)> plant;
    LoadError error;
    std::string expected;
};

// Loads through the stand-in host, which must choose `loader`; unloads
// whatever the test left loaded.
class LoaderTest : public ::testing::Test {
protected:
    explicit LoaderTest(const standin::ForeignLoader& loader) : expectedLoader(loader) {}

    void SetUp() override { standin::Reset(); }
    void TearDown() override {
        standin::UnloadPlugin(plugin);
        standin::Reset();
    }

    void Load(const std::string& path) {
        std::string message;
        ASSERT_EQ(standin::LoadPlugin(path, plugin, message), LoadError::None) << message;
        ASSERT_EQ(plugin.loader, &expectedLoader);
    }

    // Enters with the first resolver; gives the encoder and the decoder.
    std::pair<MethodBody, MethodBody> Enter(const standin::Plugin& p) {
        const std::size_t first = standin::Events().size();
        p.entry(standin::Resolver());
        MethodBody encode = nullptr, decode = nullptr;
        const std::vector<standin::Event> events = standin::Events();
        for (std::size_t i = first; i < events.size(); ++i) {
            if (events[i].kind != standin::EventKind::RegisterMethod) continue;
            if (events[i].declaration == "Base64Encode(s as String) as String") encode = events[i].record.body;
            if (events[i].declaration == "Base64Decode(s as String) as String") decode = events[i].record.body;
        }
        return {encode, decode};
    }

    static std::string Call(MethodBody body, const std::string& text) {
        HostString argument = standin::MakeString(text);
        HostString result = body(argument);
        standin::ReleaseString(argument);
        std::string bytes = result != nullptr ? standin::StringBytes(result) : "(nil)";
        standin::ReleaseString(result);
        return bytes;
    }

    // After the entry ran: one version and two methods were registered, and
    // the methods work, on large texts too, which go through the imports (a
    // working buffer from malloc, copies, zeroing, free).
    static void ExpectRegisteredMethodsWork(MethodBody encode, MethodBody decode) {
        std::size_t versions = 0, methods = 0;
        for (const standin::Event& e : standin::Events()) {
            if (e.kind == standin::EventKind::RegisterVersion) {
                EXPECT_EQ(e.version, 5);
                ++versions;
            }
            methods += e.kind == standin::EventKind::RegisterMethod;
        }
        EXPECT_EQ(versions, 1u);
        EXPECT_EQ(methods, 2u);
        EXPECT_EQ(Call(encode, "AB"), "QUI=");
        EXPECT_EQ(Call(decode, "QUI="), "AB");
        EXPECT_EQ(Call(decode, "QU JD\r\n"), "ABC");

        std::mt19937 rng(7);
        std::string plain(3 << 20, '\0');
        for (char& c : plain) c = static_cast<char>(rng());
        const std::string text = Call(encode, plain);
        EXPECT_EQ(text.size(), plain.size() / 3 * 4);
        EXPECT_EQ(Call(decode, text), plain);
        EXPECT_EQ(standin::LiveStrings(), 0u);
    }

    // Each load of `path` maps a fresh image, with the library's state
    // empty; images loaded side by side (`distinct` checks they differ) do
    // not share it, and one outlives the other.
    void ExpectEachLoadFresh(const std::string& path,
                             const std::function<void(const standin::Plugin&, const standin::Plugin&)>& distinct) {
        ASSERT_NO_FATAL_FAILURE(Load(path));
        standin::Plugin second;
        std::string message;
        ASSERT_EQ(standin::LoadPlugin(path, second, message), LoadError::None) << message;
        distinct(second, plugin);
        const MethodBody firstEncode = Enter(plugin).first;
        const std::size_t mark = standin::Events().size();
        const MethodBody secondEncode = Enter(second).first;
        std::size_t asked = 0;
        const std::vector<standin::Event> events = standin::Events();
        for (std::size_t i = mark; i < events.size(); ++i)
            asked += events[i].kind == standin::EventKind::Resolve && events[i].name == "PluginRegisterMethod";
        EXPECT_EQ(asked, 1u) << "the second image binds its own routines";
        EXPECT_EQ(Call(firstEncode, "AB"), "QUI=");
        standin::UnloadPlugin(plugin);
        EXPECT_EQ(Call(secondEncode, "A"), "QQ==");
        standin::UnloadPlugin(second);
        ASSERT_NO_FATAL_FAILURE(Load(path));
        EXPECT_EQ(Call(Enter(plugin).first, "ABC"), "QUJD");
    }

    // Plants each fault in a copy of `original`, written as the fault's name
    // with `suffix`, and checks the load's refusal and its message.
    void ExpectFaultsRefused(const Bytes& original, const std::vector<Fault>& faults, const std::string& suffix) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(fault.name);
            Bytes planted;
            try {
                planted = fault.plant(original);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "cannot plant: " << e.what();
                continue;
            }
            ASSERT_NE(planted, original);
            const std::string path = WriteTemp(std::string(fault.name) + suffix, planted);
            std::string message;
            const LoadError error = standin::LoadPlugin(path, plugin, message);
            EXPECT_EQ(error, fault.error) << message;
            EXPECT_NE(message.find("'" + path + "' "), std::string::npos) << message;
            EXPECT_NE(message.find(fault.expected), std::string::npos) << message;
            EXPECT_EQ(plugin.handle, nullptr);
            standin::UnloadPlugin(plugin);
        }
    }

    // 400 copies of `original`, each with one to three bytes set by
    // `corrupt`, written to `name`: each must load or be refused, never
    // crash or hang, and some must be refused.
    void ExpectCorruptionNeverCrashes(const Bytes& original, const std::string& name,
                                      const std::function<void(Bytes&, std::mt19937&)>& corrupt) {
        std::mt19937 rng(2024);
        std::size_t loaded = 0;
        for (int round = 0; round < 400; ++round) {
            Bytes planted = original;
            for (auto n = 1 + rng() % 3; n > 0; --n) corrupt(planted, rng);
            const std::string path = WriteTemp(name, planted);
            std::string message;
            const LoadError error = standin::LoadPlugin(path, plugin, message);
            ASSERT_NE(error, LoadError::Missing) << "round " << round;
            if (error == LoadError::None) ++loaded;
            standin::UnloadPlugin(plugin);
        }
        EXPECT_LT(loaded, 400u) << "some corruption is refused";
    }

    standin::Plugin plugin;

private:
    const standin::ForeignLoader& expectedLoader;
};

// A test program's main: takes one file (`argument` names it in the usage
// line), which `prepare` reads (false, having said why, ends with 2); runs
// the tests with a fresh temporary directory named after `program`, then
// removes the files `written` names in it, and it.
inline int Main(int argc, char** argv, const char* argument, const char* program,
                const std::function<bool(const std::string&)>& prepare,
                const std::function<std::vector<std::string>()>& written) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], argument);
        return 2;
    }
    if (!prepare(argv[1])) return 2;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + program + ".XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return 2;
    gTempDir = dir;
    const int result = RUN_ALL_TESTS();
    for (const std::string& name : written()) std::remove((gTempDir + "/" + name).c_str());
    rmdir(gTempDir.c_str());
    return result;
}

}  // namespace loadertest

// A test fixture that loads the built plug-in afresh through the stand-in
// host for each test, so that the library's binding state starts empty.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/StandInHost.h"

using standin::Event;
using standin::EventKind;

// The plug-in file, from the command line.
inline std::string gPluginPath;

inline constexpr char kEncodeDeclaration[] = "Base64Encode(s as String) as String";
inline constexpr char kDecodeDeclaration[] = "Base64Decode(s as String) as String";

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::Reset();
        std::string message;
        ASSERT_EQ(standin::LoadPlugin(gPluginPath, plugin, message), standin::LoadError::None) << message;
    }
    void TearDown() override {
        standin::UnloadPlugin(plugin);
        standin::Reset();
    }

    // Unloads the plug-in and loads it afresh, with the host's records
    // forgotten: the library's binding state starts empty again.
    void Reload() {
        standin::UnloadPlugin(plugin);
        standin::Reset();
        encode = decode = nullptr;
        std::string message;
        ASSERT_EQ(standin::LoadPlugin(gPluginPath, plugin, message), standin::LoadError::None) << message;
    }

    // Enters with the first resolver and returns the two registered records.
    void Enter(RoutineResolver resolver = standin::Resolver()) {
        plugin.entry(resolver);
        for (const Event& event : standin::Events()) {
            if (event.kind != EventKind::RegisterMethod) continue;
            if (event.declaration == kEncodeDeclaration) encode = event.record.body;
            if (event.declaration == kDecodeDeclaration) decode = event.record.body;
        }
    }

    std::vector<Event> EventsSince(std::size_t first) {
        std::vector<Event> all = standin::Events();
        return std::vector<Event>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    }

    // Calls a body on `text` and gives the result's bytes; fails on nil.
    std::string Call(MethodBody body, const std::string& text) {
        HostString argument = standin::MakeString(text);
        HostString result = body(argument);
        standin::ReleaseString(argument);
        EXPECT_NE(result, nullptr);
        std::string bytes = standin::StringBytes(result);
        standin::ReleaseString(result);
        return bytes;
    }

    standin::Plugin plugin;
    MethodBody encode = nullptr;
    MethodBody decode = nullptr;
};

inline bool IsLookup(const Event& e, int resolver, const char* name) {
    return e.kind == EventKind::Resolve && e.resolver == resolver && e.name == name;
}

inline std::size_t Lookups(const std::vector<Event>& events, const char* name) {
    std::size_t count = 0;
    for (const Event& e : events) count += e.kind == EventKind::Resolve && e.name == name;
    return count;
}

inline std::size_t Builds(const std::vector<Event>& events) {
    std::size_t count = 0;
    for (const Event& e : events) count += e.kind == EventKind::BuildString;
    return count;
}

// main() of a test program whose one argument is the plug-in file.
inline int RunPluginTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN\n", argv[0]);
        return 2;
    }
    gPluginPath = argv[1];
    return RUN_ALL_TESTS();
}


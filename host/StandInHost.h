// A stand-in for the host application: the resolver, the three host routines,
// host string records, and loading a plug-in the way the host does. It records
// every request so tests can check what the plug-in asked and in which order.
// One host per process, as with the real one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/PluginBoundary.h"

namespace standin {

enum class EventKind { Resolve, RegisterVersion, RegisterMethod, BuildString };

struct Event {
    EventKind kind = EventKind::Resolve;
    int resolver = 0;                 // Resolve: which resolver was asked (1 or 2)
    std::string name;                 // Resolve: the name asked for
    std::int32_t version = 0;         // RegisterVersion
    const MethodDefinition* definition = nullptr;  // RegisterMethod: the address handed over
    MethodDefinition record{};        // RegisterMethod: the record's contents then
    std::string declaration;          // RegisterMethod: its declaration text then
    const void* bytes = nullptr;      // BuildString: the address handed over
    std::int32_t count = 0;           // BuildString: the count handed over
    HostString result = nullptr;      // BuildString: the string built
};

// Forgets all events and answers, and releases every string still held.
void Reset();

// By default both resolvers answer every host routine. A name can be made to
// answer null for its first `nullAnswers` lookups, or always (-1).
void SetNullAnswers(const std::string& name, int nullAnswers);

// Whether events are recorded (on after Reset); off for long loops.
void SetRecording(bool recording);

// Makes "REALBuildString" answer nil (and build nothing) while set.
void SetBuildStringFails(bool fails);

// Two distinct resolver functions, so a test can tell which one was asked.
RoutineResolver Resolver();
RoutineResolver SecondResolver();

std::vector<Event> Events();
std::size_t LiveStrings();

// Host strings: a copy of the bytes, behind a host-sized record.
HostString MakeString(const void* bytes, std::int32_t count);
HostString MakeString(const std::string& bytes);
void ReleaseString(HostString s);
std::string StringBytes(HostString s);

// A string record whose storage and length are given as they stand, for
// records that no real text could back (a huge length over unreadable memory).
HostStringRecord RawRecord(const std::uint8_t* storage, std::int32_t length);

struct ForeignLoader;

struct Plugin {
    void* handle = nullptr;
    PluginEntry entry = nullptr;
    const ForeignLoader* loader = nullptr;  // null: the system's own loader
};

enum class LoadError { None, Missing, NotLoadable, NoEntry };

// A loader for a library format that this system does not load itself (a
// Mach-O dylib on Linux): the tests bring them. LoadPlugin hands a file to
// the first added loader that claims its first bytes.
struct ForeignLoader {
    bool (*claims)(const unsigned char* head, std::size_t count);
    LoadError (*load)(const std::string& path, Plugin& plugin, std::string& message);
    void (*unload)(Plugin& plugin);
};
void AddForeignLoader(const ForeignLoader* loader);

// Loads the library and finds REALPluginMain; `message` explains a failure.
LoadError LoadPlugin(const std::string& path, Plugin& plugin, std::string& message);
void UnloadPlugin(Plugin& plugin);

}  // namespace standin

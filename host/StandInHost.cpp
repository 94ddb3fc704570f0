// The stand-in host. Its routines may be called from several threads at once
// (the plug-in's bodies may be), so its records are kept under one lock.
#include "host/StandInHost.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace standin {
namespace {

constexpr std::uintptr_t kRecordMark = 0x484f5354;  // tells the host's records apart

// The lock guards every other field. The mutex is not recursive, so code that holds it must not
// call Record, MakeString or another function that takes it.
struct HostState {
    std::mutex lock;
    std::vector<Event> events;
    // Null answers still owed for each name: a positive count runs down, a negative one never
    // does, and zero means none.
    std::map<std::string, int> nullAnswers;
    // The strings that are still allocated. Membership decides who may delete a record, so each is
    // taken out of the set before it is freed.
    std::set<HostString> strings;
    bool buildFails = false;
    bool recording = true;
};

// Built on the first call, which C++ makes thread-safe for a local static. The reference comes
// back unlocked, and callers take the lock themselves.
HostState& State() {
    static HostState state;
    return state;
}

void Record(Event event) {
    HostState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.recording) state.events.push_back(std::move(event));
}

void PLUGIN_CALL RegisterPluginVersion(std::int32_t version) {
    Event event;
    event.kind = EventKind::RegisterVersion;
    event.version = version;
    Record(std::move(event));
}

// Keeps the pointer and also a copy of the struct as it stood at the call. A null definition is
// still recorded, with those two fields left at their defaults.
void PLUGIN_CALL PluginRegisterMethod(const MethodDefinition* definition) {
    Event event;
    event.kind = EventKind::RegisterMethod;
    event.definition = definition;
    if (definition != nullptr) {
        event.record = *definition;
        if (definition->declaration != nullptr) event.declaration = definition->declaration;
    }
    Record(std::move(event));
}

// Takes the lock three times, briefly: here for the flag, then inside MakeString and inside
// Record. A failing build is recorded too, and returns the event's default result.
HostString PLUGIN_CALL REALBuildString(const void* bytes, std::int32_t count) {
    Event event;
    event.kind = EventKind::BuildString;
    event.bytes = bytes;
    event.count = count;
    bool fails;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        fails = State().buildFails;
    }
    if (!fails) event.result = MakeString(bytes, count);
    // Read before the move below, which gives the event away.
    HostString result = event.result;
    Record(std::move(event));
    return result;
}

// Both resolvers end here, and the number tells them apart in the log. The countdown and the event
// share one lock, so the log's order matches the order in which null answers were used up.
void* Answer(int resolver, const char* name) {
    Event event;
    event.kind = EventKind::Resolve;
    event.resolver = resolver;
    event.name = name != nullptr ? name : "";
    bool answer = true;
    {
        HostState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        auto found = state.nullAnswers.find(event.name);
        // With a count of 2, two lookups get null and leave 0, and the third is answered normally.
        // With -1 the count stays put and every lookup gets null.
        if (found != state.nullAnswers.end() && found->second != 0) {
            answer = false;
            if (found->second > 0) --found->second;
        }
        // Pushed directly because Record would lock again, and copied because the name is compared
        // below.
        if (state.recording) state.events.push_back(event);
    }
    if (!answer) return nullptr;
    if (event.name == "RegisterPluginVersion") return reinterpret_cast<void*>(&RegisterPluginVersion);
    if (event.name == "PluginRegisterMethod") return reinterpret_cast<void*>(&PluginRegisterMethod);
    if (event.name == "REALBuildString") return reinterpret_cast<void*>(&REALBuildString);
    return nullptr;
}

void* PLUGIN_CALL ResolveFirst(const char* name) { return Answer(1, name); }
void* PLUGIN_CALL ResolveSecond(const char* name) { return Answer(2, name); }

}  // namespace

// Frees every string still live, so no HostString from before the call may be used after it.
// Registered foreign loaders stay.
void Reset() {
    HostState& state = State();
    std::set<HostString> strings;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.events.clear();
        state.nullAnswers.clear();
        state.buildFails = false;
        state.recording = true;
        // Swapping the set out lets the deletes run after the lock is released.
        strings.swap(state.strings);
    }
    for (HostString s : strings) {
        delete[] s->storage;
        delete s;
    }
}

void SetNullAnswers(const std::string& name, int nullAnswers) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().nullAnswers[name] = nullAnswers;
}

void SetRecording(bool recording) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().recording = recording;
}

void SetBuildStringFails(bool fails) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().buildFails = fails;
}

RoutineResolver Resolver() { return &ResolveFirst; }
RoutineResolver SecondResolver() { return &ResolveSecond; }

// Returns a copy, so the caller can walk it while other threads go on recording.
std::vector<Event> Events() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().events;
}

std::size_t LiveStrings() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().strings.size();
}

// The text starts at index 1: for "abc" the storage is 4 bytes, A5 61 62 63, and the length is 3.
// No terminator is added. A negative count becomes 0, and then bytes is not read and may be null.
HostString MakeString(const void* bytes, std::int32_t count) {
    if (count < 0) count = 0;
    auto* storage = new std::uint8_t[static_cast<std::size_t>(count) + 1];
    storage[0] = 0xA5;  // the host's byte before the text; never part of it
    if (count > 0) std::memcpy(storage + 1, bytes, static_cast<std::size_t>(count));
    auto* record = new HostStringRecord{kRecordMark, storage, 0, count};
    std::lock_guard<std::mutex> guard(State().lock);
    State().strings.insert(record);
    return record;
}

HostString MakeString(const std::string& bytes) {
    return MakeString(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

void ReleaseString(HostString s) {
    if (s == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        // The erase settles ownership: a pointer that is not in the set returns here before
        // anything is dereferenced, and of two threads releasing one string only one goes on to
        // delete it.
        if (State().strings.erase(s) == 0) return;
    }
    delete[] s->storage;
    delete s;
}

// Skips the byte before the text. The record is read without a look at the set, so it must still
// be alive.
std::string StringBytes(HostString s) {
    if (s == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(s->storage + 1), static_cast<std::size_t>(s->length));
}

// The record is not entered in the set: LiveStrings does not count it, and the storage remains the
// caller's. StringBytes expects one byte ahead of the text here too.
HostStringRecord RawRecord(const std::uint8_t* storage, std::int32_t length) {
    return HostStringRecord{kRecordMark, storage, 0, length};
}

namespace {

constexpr std::size_t kMaxForeignLoaders = 4;
const ForeignLoader* gForeignLoaders[kMaxForeignLoaders] = {};

}  // namespace

void AddForeignLoader(const ForeignLoader* loader) {
    // Slots fill from the front and are never cleared, so the first empty one ends the search. A
    // loader added twice keeps one slot, and once all four are taken a further one is not kept.
    for (const ForeignLoader*& slot : gForeignLoaders) {
        if (slot == loader) return;
        if (slot == nullptr) {
            slot = loader;
            return;
        }
    }
}

LoadError LoadPlugin(const std::string& path, Plugin& plugin, std::string& message) {
    // Overwrites the old contents without unloading them, so a plug-in that is still loaded must
    // go through UnloadPlugin first.
    plugin = Plugin{};
    unsigned char head[16] = {};
    std::size_t headCount = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        headCount = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
    } else {
        message = "cannot open '" + path + "': no such file";
        return LoadError::Missing;
    }
    for (const ForeignLoader* loader : gForeignLoaders) {
        // The first loader to claim the file has the final word: if its load fails, the error is
        // returned and the system loader is not tried. headCount tells it how much of head was
        // really read from a short file.
        if (loader == nullptr || !loader->claims(head, headCount)) continue;
        LoadError error = loader->load(path, plugin, message);
        if (error == LoadError::None) plugin.loader = loader;
        return error;
    }
#if defined(_WIN32)
    // Stops Windows from showing a dialog for a load failure, which would hold up an unattended
    // run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        message = "'" + path + "' is not a loadable library (error " + std::to_string(GetLastError()) + ")";
        return LoadError::NotLoadable;
    }
    FARPROC entry = GetProcAddress(module, "REALPluginMain");
    if (entry == nullptr) {
        FreeLibrary(module);
        message = "'" + path + "' has no REALPluginMain export";
        return LoadError::NoEntry;
    }
    plugin.handle = module;
    plugin.entry = reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(entry));
#else
    // A bare name would be searched for on the library path; the host loads a file.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW binds every function at load, so an unresolved one fails here and not at its first
    // call. RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded later.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        message = "'" + path + "' is not a loadable library (" + (why != nullptr ? why : "unknown") + ")";
        return LoadError::NotLoadable;
    }
    void* entry = dlsym(handle, "REALPluginMain");
    if (entry == nullptr) {
        dlclose(handle);
        message = "'" + path + "' has no REALPluginMain export";
        return LoadError::NoEntry;
    }
    plugin.handle = handle;
    plugin.entry = reinterpret_cast<PluginEntry>(entry);
#endif
    return LoadError::None;
}

void UnloadPlugin(Plugin& plugin) {
    // Every path below resets the plug-in, so a second call stops here.
    if (plugin.handle == nullptr) return;
    if (plugin.loader != nullptr) {
        // Runs before the reset, since the loader needs the plug-in's fields to unload it.
        plugin.loader->unload(plugin);
        plugin = Plugin{};
        return;
    }
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(plugin.handle));
#else
    dlclose(plugin.handle);
#endif
    plugin = Plugin{};
}

}  // namespace standin

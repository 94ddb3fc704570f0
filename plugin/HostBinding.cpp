// Binding of host routines by name. Each word is one atomic machine word,
// constant-initialized, so nothing runs at load and overlapping calls from
// several host threads are defined behaviour.
#include "plugin/HostBinding.h"

#include <atomic>

namespace {

constinit std::atomic<RoutineResolver> gResolver{nullptr};
constinit std::atomic<PluginRegisterMethodRoutine> gRegisterMethod{nullptr};
constinit std::atomic<BuildStringRoutine> gBuildString{nullptr};

static_assert(std::atomic<RoutineResolver>::is_always_lock_free);
static_assert(std::atomic<BuildStringRoutine>::is_always_lock_free);

constexpr std::uint8_t kEmptyText[1] = {0};

// A record without storage has no text to read, whatever its length says.
bool HasText(HostString s) { return s != nullptr && s->storage != nullptr; }

// A null answer is not kept, so the next use asks again: a host may offer a
// routine later than the plug-in first wants it.
template <typename Routine>
Routine Bind(std::atomic<Routine>& word, const char* name) {
    Routine routine = word.load(std::memory_order_acquire);
    if (routine == nullptr) {
        routine = reinterpret_cast<Routine>(HostResolve(name));
        if (routine != nullptr) word.store(routine, std::memory_order_release);
    }
    return routine;
}

}  // namespace

void HostBindingSetResolver(RoutineResolver resolver) {
    gResolver.store(resolver, std::memory_order_release);
}

void* HostResolve(const char* name) {
    RoutineResolver resolver = gResolver.load(std::memory_order_acquire);
    return resolver != nullptr ? resolver(name) : nullptr;
}

void HostRegisterMethod(const MethodDefinition* definition) {
    if (auto routine = Bind(gRegisterMethod, "PluginRegisterMethod")) routine(definition);
}

HostString HostBuildString(const void* bytes, std::int32_t count) {
    auto routine = Bind(gBuildString, "REALBuildString");
    return routine != nullptr ? routine(bytes, count) : nullptr;
}

std::int32_t HostStringLength(HostString s) {
    return HasText(s) ? s->length : 0;
}

const std::uint8_t* HostStringText(HostString s) {
    // The byte at `storage` belongs to the host's own bookkeeping.
    return HasText(s) ? s->storage + 1 : kEmptyText;
}

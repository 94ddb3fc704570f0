// The library's one export: keeps the resolver, announces the plug-in
// version and registers the global methods, in the order of the list below.
#include "plugin/Base64Methods.h"
#include "plugin/HostBinding.h"

namespace {

constexpr std::int32_t kPluginVersion = 5;

constexpr const MethodDefinition* kRegistrationList[] = {
    &kBase64EncodeMethod,
    &kBase64DecodeMethod,
};

void RegisterMethods() {
    for (const MethodDefinition* definition : kRegistrationList) HostRegisterMethod(definition);
}

}  // namespace

PLUGIN_EXPORT void PLUGIN_CALL REALPluginMain(RoutineResolver resolver) {
    HostBindingSetResolver(resolver);
    // Asked afresh at every entry call and not kept; a host without it is
    // simply not told the version.
    auto announce = reinterpret_cast<RegisterPluginVersionRoutine>(HostResolve("RegisterPluginVersion"));
    if (announce != nullptr) announce(kPluginVersion);
    RegisterMethods();
}

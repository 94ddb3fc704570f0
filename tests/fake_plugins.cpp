// Two libraries that the stand-in host must refuse or report: one without the
// entry point, one whose only method answers nil.
#include "plugin/PluginBoundary.h"

#if defined(FAKE_NO_ENTRY)
PLUGIN_EXPORT int PLUGIN_CALL SomethingElse() { return 1; }
#else
namespace {
HostString PLUGIN_CALL NothingBody(HostString) { return nullptr; }
constinit const MethodDefinition kNothing = {&NothingBody, 0, "Nothing(s as String) as String"};
}  // namespace

PLUGIN_EXPORT void PLUGIN_CALL REALPluginMain(RoutineResolver resolver) {
    auto registerMethod = reinterpret_cast<PluginRegisterMethodRoutine>(resolver("PluginRegisterMethod"));
    if (registerMethod != nullptr) registerMethod(&kNothing);
}
#endif

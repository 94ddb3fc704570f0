// errno as macOS defines it: a per-thread word behind a function.
// Declarations only: what the plug-in calls, the stub ../lib/libSystem.tbd
// lists, and the link refuses anything else.
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
extern int* __error(void);
#define errno (*__error())
#ifdef __cplusplus
}
#endif

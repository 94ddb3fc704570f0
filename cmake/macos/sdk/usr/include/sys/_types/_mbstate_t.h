// The multibyte conversion state, where libc++ looks for it on macOS.
// Declarations only: what the plug-in calls, the stub ../lib/libSystem.tbd
// lists, and the link refuses anything else.
#pragma once
typedef union { char __mbstate8[128]; long long _mbstateL; } __mbstate_t;
typedef __mbstate_t mbstate_t;

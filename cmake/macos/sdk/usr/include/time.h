// The time types that libc++'s clocks name (never called here).
// Declarations only: what the plug-in calls, the stub ../lib/libSystem.tbd
// lists, and the link refuses anything else.
#pragma once
typedef long time_t;
typedef unsigned long clock_t;
struct timespec { time_t tv_sec; long tv_nsec; };

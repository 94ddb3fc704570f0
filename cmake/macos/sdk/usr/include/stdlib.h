// The part of <stdlib.h> that libc++ and the plug-in name.
// Declarations only: what the plug-in calls, the stub ../lib/libSystem.tbd
// lists, and the link refuses anything else.
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef struct { int quot, rem; } div_t;
typedef struct { long quot, rem; } ldiv_t;
typedef struct { long long quot, rem; } lldiv_t;
int abs(int);
long labs(long);
long long llabs(long long);
div_t div(int, int);
ldiv_t ldiv(long, long);
lldiv_t lldiv(long long, long long);
void* malloc(size_t);
void free(void*);
void abort(void);
int posix_memalign(void**, size_t, size_t);
void* aligned_alloc(size_t, size_t);
#ifdef __cplusplus
}
#endif

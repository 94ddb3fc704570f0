// The part of <string.h> that libc++ and the plug-in name.
// Declarations only: what the plug-in calls, the stub ../lib/libSystem.tbd
// lists, and the link refuses anything else.
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void* memchr(const void*, int, size_t);
int memcmp(const void*, const void*, size_t);
void* memcpy(void*, const void*, size_t);
void* memmove(void*, const void*, size_t);
void* memset(void*, int, size_t);
char* strchr(const char*, int);
char* strpbrk(const char*, const char*);
char* strrchr(const char*, int);
char* strstr(const char*, const char*);
size_t strlen(const char*);
#ifdef __cplusplus
}
#endif

// Compiling the driver's headers for one kernel's instruction set: every
// function defined between BASE64_X86_TARGET_BEGIN(isa) and
// BASE64_X86_TARGET_END is compiled for `isa`, a target string such as
// "avx2,popcnt". A kernel's own functions stand outside, each with
// __attribute__((target(isa))): in 32-bit code, a function inside
// realigns its stack at every call.
#pragma once

#define BASE64_X86_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define BASE64_X86_TARGET_BEGIN(isa) \
    BASE64_X86_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define BASE64_X86_TARGET_END BASE64_X86_PRAGMA(clang attribute pop)
#else
#define BASE64_X86_TARGET_BEGIN(isa) BASE64_X86_PRAGMA(GCC push_options) BASE64_X86_PRAGMA(GCC target(isa))
#define BASE64_X86_TARGET_END BASE64_X86_PRAGMA(GCC pop_options)
#endif

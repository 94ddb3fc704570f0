// How the SIMD core's small functions are inlined: always, so that each
// block operation and step costs only its instructions, compiled for the
// instruction set of the kernel that includes them.
#pragma once

#define BASE64_INLINE __attribute__((always_inline)) inline
#define BASE64_LAMBDA_INLINE __attribute__((always_inline))
#define BASE64_NOINLINE __attribute__((noinline))

// How the x86 kernels' small functions are inlined: always, so that each
// block operation and step costs only its instructions, compiled for the
// instruction set of the kernel that includes it.
#pragma once

#define BASE64_INLINE __attribute__((always_inline)) inline
#define BASE64_LAMBDA_INLINE __attribute__((always_inline))

// How the codec's kernels, and the public encode and decode that call them,
// are called. In 32-bit x86 code the three arguments go in registers: on
// the stack, each would be stored by the caller, loaded by the public
// function, stored again for the kernel and loaded once more. Elsewhere
// they are in registers already.
#pragma once

#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define BASE64_KERNEL_CALL __attribute__((regparm(3)))
#else
#define BASE64_KERNEL_CALL
#endif

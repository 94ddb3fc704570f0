// How the codec's kernels are called. In 32-bit x86 code the three
// arguments go in registers: on the stack, a public call would load them
// and store them back for the kernel to load again, a store and a load on
// every argument's way. Elsewhere they are in registers already.
#pragma once

#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define BASE64_KERNEL_CALL __attribute__((regparm(3)))
#else
#define BASE64_KERNEL_CALL
#endif

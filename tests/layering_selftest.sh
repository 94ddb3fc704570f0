#!/bin/bash
# Shows that layering_test.sh refuses what it should: on a small tree laid
# out as the codec is, each planted line below must make it fail and name
# the planted file alone, while the clean tree passes, with the kernel
# list's computed include of the arch's list, an arch folder's asm and
# intrinsics, and prose in a simd/ comment that names what its code may not.
# Usage: layering_selftest.sh
set -u
checker=$(cd "$(dirname "$0")" && pwd)/layering_test.sh
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

# Writes file $1 of the clean tree with the lines that follow.
put() {
    local file=$work/clean/$1
    shift
    mkdir -p "$(dirname "$file")"
    printf '%s\n' "$@" >"$file"
}
put base64/Base64.h '#pragma once' '#include <cstdint>'
put base64/Base64Codec.cpp '#include "base64/Base64.h"' '#include "base64/Kernels.h"'
put base64/Kernels.h '#pragma once' '#if defined(BASE64_ARCH_KERNEL_LIST)' '#include BASE64_ARCH_KERNEL_LIST' \
    '#endif' '#define PAD() asm(".skip 16")'
put base64/Kernels.cpp '#include "base64/Kernels.h"'
put base64/simd/Driver.h '#pragma once' '#include <cstddef>' '#include "base64/Base64.h"' \
    '#include "base64/simd/Steps.h"' \
    '// Each arch folder has its own asm("") barrier and __x86_64__ tests.' \
    '/* Not here: <immintrin.h>,' '   __asm__ or __ARM_NEON. */ int drive();' \
    'const char* text = "/* x */"; int plasma;'
put base64/simd/Steps.h '#pragma once' '#include "base64/Tables.h"'
put base64/Tables.h '#pragma once'
put base64/x86/Cpu.h '#pragma once' '#include <cpuid.h>' '#include "base64/Base64.h"'
put base64/x86/KernelList.h '#pragma once' '#include "base64/x86/Cpu.h"' '#include "base64/Kernels.h"'
put base64/x86/Block16.h '#pragma once' '#include <immintrin.h>' '#include "base64/simd/Driver.h"' \
    '#include "base64/x86/Cpu.h"' '#if defined(__x86_64__)' 'inline void f(int v) { asm("" : "+r"(v)); }' '#endif'
put base64/arm/Cpu.h '#pragma once' '#include <arm_neon.h>' '#include "base64/simd/Steps.h"'
put plugin/PluginBoundary.h '#pragma once'
put plugin/Base64Methods.h '#pragma once' '#include "plugin/PluginBoundary.h"'
put plugin/Base64Methods.cpp '#include "plugin/Base64Methods.h"' '#include "base64/Base64.h"'
put host/StandInHost.h '#pragma once' '#include "plugin/PluginBoundary.h"'
put host/StandInHost.cpp '#include "host/StandInHost.h"'
files=$(find "$work/clean" -type f | wc -l)

fail=0
out=$(bash "$checker" "$work/clean")
if [ $? != 0 ] || [ "$out" != "ok: $files files include only what their layer may use; simd/ names no arch" ]; then
    echo "FAIL: the clean tree does not pass:"
    printf '%s\n' "$out"
    fail=1
else
    echo "ok: the clean tree passes"
fi

# File, then the line planted at its end.
cases='
base64/Base64Codec.cpp	#include "base64/x86/Cpu.h"
base64/Kernels.h	#include "base64/x86/Cpu.h"
base64/Kernels.cpp	#include "base64/arm/KernelList.h"
base64/Kernels.cpp	#include BASE64_ARCH_KERNEL_LIST
base64/Kernels.h	#include KERNELS_OF_ANOTHER_NAME
base64/x86/X.h	#  include BASE64_ARCH_KERNEL_LIST
base64/Tables.h	#include "base64/simd/Steps.h"
base64/Kernels.cpp	#include "base64/simd/Driver.h"
base64/Kernels.h	#include "plugin/PluginBoundary.h"
base64/simd/X.h	#include "base64/x86/Block16.h"
base64/simd/X.h	#include "base64/simd/../x86/Cpu.h"
base64/simd/X.h	#include <immintrin.h>
base64/simd/X.h	#  include <arm_neon.h>
base64/simd/X.h	#if __has_include(<x86intrin.h>)
base64/simd/X.h	/* barrier */ asm("" : "+r"(v));
base64/simd/X.h	__asm__ volatile("" ::: "memory");
base64/simd/X.h	#if defined(__x86_64__)
base64/simd/X.h	#ifdef __ARM_NEON
base64/x86/X.h	#include "base64/arm/Y.h"
base64/arm/Y.h	#include "base64/x86/Z.h"
base64/riscv/V.h	#include "base64/x86/Cpu.h"
plugin/Base64Methods.cpp	#include "base64/Kernels.h"
plugin/Base64Methods.h	#include "base64/Tables.h"
host/StandInHost.cpp	#include "plugin/Base64Methods.h"
'
while IFS=$'\t' read -r file line; do
    [ -n "$file" ] || continue
    rm -rf "$work/tree"
    cp -r "$work/clean" "$work/tree"
    mkdir -p "$(dirname "$work/tree/$file")"
    printf '%s\n' "$line" >>"$work/tree/$file"
    out=$(bash "$checker" "$work/tree")
    status=$?
    others=$(printf '%s\n' "$out" | grep -v "^FAIL: $file[: ]")
    if [ "$status" = 0 ] || ! grep -q "^FAIL: $file[: ]" <<<"$out" || [ -n "$others" ]; then
        echo "FAIL: $file with '$line' is not refused, or not by that file alone:"
        printf '%s\n' "$out"
        fail=1
    else
        echo "ok: refused: $(head -n 1 <<<"$out")"
    fi
done <<<"$cases"
exit "$fail"

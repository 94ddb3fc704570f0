#!/bin/bash
# Every test: sets up what is missing, then builds and runs the suite for
# each target (native Linux x86-64, linux32, win32 and win64 under Wine,
# linux-arm64 under qemu-aarch64; the universal macOS dylib through the
# tests' Mach-O loader, natively and under qemu-aarch64; the Windows ARM64
# DLL through the tests' PE loader under qemu-aarch64), the native suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer,
# the native and linux32 programs under qemu-user CPU models that lack AVX2,
# SSSE3 or SSE and the linux-arm64 ones under two AArch64 models, valgrind
# memcheck, and the fuzzers for a bounded time (FUZZ_SECONDS, default 60 each).
# Ends with one summary line per category.
set -uo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh test || exit 1

summary=()
passed=0
failed=0
record() {  # category, status, text
    summary+=("$1: $3")
    if [ "$2" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# One line from a preset's run: the count ctest reports, and the lines the
# programs print for the log (the soak test's memory figures).
suite() {
    local category=$1 preset=$2
    echo "=== $category ($preset)"
    if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; }; then
        record "$category" 1 "build FAILED"; return
    fi
    ctest --preset "$preset" 2>&1 | tee "build/$preset.ctest.log"
    local status=${PIPESTATUS[0]}
    local line
    line=$(grep -E 'tests passed|tests failed' "build/$preset.ctest.log" | tail -1)
    record "$category" "$status" "${line:-no result}"
    local memory
    memory=$(grep -h '^memory:' "build/$preset/Testing/Temporary/LastTest.log" 2>/dev/null | grep -v 'not checked' | tail -1)
    [ -n "$memory" ] && summary+=("  $preset ${memory}")
}

suite native native
suite linux32 linux32
suite win32 win32
suite win64 win64
suite linux-arm64 linux-arm64
suite macos macos
suite win-arm64 win-arm64
suite sanitizers native-asan
suite threads native-tsan

echo "=== cpu models"
bash scripts/cpu-models.sh | tee build/cpu-models.log
status=${PIPESTATUS[0]}
while read -r line; do summary+=("  $line"); done < <(grep '^cpu models:' build/cpu-models.log)
record "cpu models" "$status" "$([ "$status" = 0 ] && echo "each kernel chosen where it should be, all tests passed" || echo FAILED)"

echo "=== valgrind"
bash scripts/valgrind.sh | tee build/valgrind.log
status=${PIPESTATUS[0]}
record valgrind "$status" "$(tail -1 build/valgrind.log | sed 's/^valgrind: //')"

echo "=== fuzz"
bash scripts/fuzz.sh | tee build/fuzz.log
status=${PIPESTATUS[0]}
while read -r line; do summary+=("$line"); done < <(grep '^fuzz:' build/fuzz.log)
record fuzzing "$status" "$([ "$status" = 0 ] && echo "no findings" || echo FAILED)"

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "categories: $passed passed, $failed failed"
[ "$failed" = 0 ]

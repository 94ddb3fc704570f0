#!/bin/bash
# Runs the native and linux32 test programs under qemu-user as CPUs that
# lack what the faster kernels use, so that each kernel is tested through
# the real chooser where it is the one chosen, and a kernel the CPU lacks
# would trap (SIGILL) if the chooser picked it. Under pentium2 (no SSE at
# all) the 32-bit code outside the kernels proves it needs nothing beyond
# i686. Needs build/native and build/linux32 built.
# Prints "cpu models: ..." per run; fails on any failure or wrong choice.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=0
# emulator, CPU model, build, the kernel the chooser must pick
run() {
    local emulator=$1 cpu=$2 build=$3 want=$4
    local log=build/$build/cpu-$cpu.log
    local status=0
    : > "$log"
    for program in codec_test kernels_test bodies_test; do
        "$emulator" -cpu "$cpu" "build/$build/$program" >> "$log" 2>&1 || status=1
    done
    for program in plugin_test fault_test; do
        "$emulator" -cpu "$cpu" "build/$build/$program" "build/$build/Base64Plugin.so" >> "$log" 2>&1 || status=1
    done
    local chosen
    chosen=$(sed -n 's/^chosen kernel: //p' "$log" | head -1)
    if [ "$status" != 0 ] || [ "$chosen" != "$want" ]; then
        echo "cpu models: $build as $cpu FAILED (chose ${chosen:-nothing}, want $want; see $log)"
        failed=1
    else
        echo "cpu models: $build as $cpu chose $chosen, all tests passed"
    fi
}

run qemu-x86_64 Haswell native avx2
run qemu-x86_64 SandyBridge native ssse3   # AVX, but not AVX2
run qemu-x86_64 Nehalem native ssse3
run qemu-x86_64 qemu64 native portable     # no SSSE3
run qemu-i386 Haswell linux32 avx2
run qemu-i386 Nehalem linux32 ssse3
run qemu-i386 pentium2 linux32 portable    # no SSE at all
exit $failed

#!/bin/bash
# Runs the native and linux32 test programs under qemu-user as CPUs that
# lack what the faster kernels use, so that each kernel is tested through
# the real chooser where it is the one chosen, and a kernel the CPU lacks
# would trap (SIGILL) if the chooser picked it. Under pentium2 (no SSE at
# all) the 32-bit code outside the kernels proves it needs nothing beyond
# i686. The linux-arm64 programs run as an ARMv8.0 core (cortex-a53) and as
# qemu's max, with every feature it has. Needs build/native, build/linux32
# and build/linux-arm64 built.
# Prints "cpu models: ..." per run; fails on any failure or wrong choice.
set -uo pipefail
cd "$(dirname "$0")/.."

# The kernels linux-arm64 must choose on the AArch64 models: every AArch64
# CPU has NEON (Advanced SIMD); an in-order core (cortex-a53) gets the
# 128-entry table's kernel, any other the nibbles'. "portable" in a build
# without the NEON kernels.
arm64_in_order=neon_tables
arm64_kernel=neon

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
# The cross root's loader and libraries, for the AArch64 runs alone.
QEMU_LD_PREFIX=/usr/aarch64-linux-gnu run qemu-aarch64 cortex-a53 linux-arm64 "$arm64_in_order"  # ARMv8.0
QEMU_LD_PREFIX=/usr/aarch64-linux-gnu run qemu-aarch64 max linux-arm64 "$arm64_kernel"
exit $failed

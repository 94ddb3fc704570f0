#!/bin/bash
# Checks that the x86 kernels' speed does not hang on where their code
# lands: builds the native benchmark with the kernels' code shifted by 0, 16,
# 32 and 48 bytes, with the codec's 64-byte alignment of functions and loops
# and without it, and prints each kernel's GB/s per shift and the spread
# (slowest over fastest). "win32" does the same for the win32 build, run
# under Wine. Pin it to an idle core for steady figures:
#   taskset -c 3 scripts/placement.sh [native|win32]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-native}
filter=${PLACEMENT_FILTER:-'^(encode|decode)/(ssse3|avx2)/(1024|65536)$'}
out=build/placement-$build
mkdir -p "$out"
for align in ON OFF; do
    for shift in 0 16 32 48; do
        dir=$out/align-$align-shift-$shift
        if [ "$build" = win32 ]; then
            cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
                -DBASE64_TESTS=OFF -DBASE64_ALIGN_CODE=$align -DBASE64_CODE_SHIFT=$shift >/dev/null
            cmake --build "$dir" --target base64_bench -j"$(nproc)" >/dev/null
            WINEPREFIX=$PWD/$out/wineprefix cmake/wine-run.sh "$dir/base64_bench.exe" --benchmark_filter="$filter" \
                --csv="$dir/bench.csv" >/dev/null 2>&1
        else
            cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBASE64_TESTS=OFF -DBASE64_ALIGN_CODE=$align \
                -DBASE64_CODE_SHIFT=$shift >/dev/null
            cmake --build "$dir" --target base64_bench -j"$(nproc)" >/dev/null
            "$dir/base64_bench" --benchmark_filter="$filter" --csv="$dir/bench.csv" >/dev/null 2>&1
        fi
    done
done
python3 - "$out" "$build" <<'PY'
import csv, sys, os
out = sys.argv[1]
rows = {}
for align in ("ON", "OFF"):
    for shift in (0, 16, 32, 48):
        with open(os.path.join(out, f"align-{align}-shift-{shift}", "bench.csv")) as f:
            for r in csv.reader(l for l in f if not l.startswith("#")):
                if r[0] == "codec": continue
                rows.setdefault((align, r[0], r[1], int(r[2])), {})[shift] = float(r[3])
print(f"GB/s with the kernels' code shifted by 0 / 16 / 32 / 48 bytes ({sys.argv[2]} build)")
print("| 64-byte alignment | kernel | operation | size | 0 | 16 | 32 | 48 | slowest / fastest |")
print("|---|---|---|---|---|---|---|---|---|")
for (align, codec, op, size), by in sorted(rows.items(), key=lambda kv: (kv[0][0] == "OFF", kv[0][1], kv[0][2], kv[0][3])):
    values = [by.get(s, 0) for s in (0, 16, 32, 48)]
    spread = min(values) / max(values) if max(values) > 0 else 0
    name = f"{size >> 10} KiB"
    print(f"| {'on' if align == 'ON' else 'off'} | {codec} | {op} | {name} | " + " | ".join(f"{v:.2f}" for v in values) + f" | {spread:.2f} |")
PY

#!/usr/bin/env bash
# Instructions per byte of the NEON kernel and the NEON peers (aklomp's and
# simdutf's own choices), counted under qemu-aarch64 by the benchmark's count
# mode, as a Markdown table with the kernel over the best peer.
#
# usage: scripts/count-table.sh BUILD_DIR     (an aarch64 build with base64_bench)
#
# ICOUNT=PATH names the counter (default: ../shared/tools/icount beside the
# project); COUNT_ITERATIONS=N the calls counted per row (default 20). Each
# row is counted with N calls and with none, and the difference divided by N,
# so making the input costs nothing.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 1
fi
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$1/base64_bench"
icount=${ICOUNT:-$root/../shared/tools/icount}
iterations=${COUNT_ITERATIONS:-20}
sysroot=/usr/aarch64-linux-gnu
if [[ ! -x $bench ]]; then
    echo "$0: no $bench (build the base64_bench target for aarch64)" >&2
    exit 1
fi
if [[ ! -x $icount ]]; then
    echo "$0: no instruction counter at $icount (set ICOUNT=)" >&2
    exit 1
fi

# Instructions per call of CODEC/OPERATION/SIZE.
count() {
    echo "counting $1" >&2
    "$icount" --qemu qemu-aarch64 -L "$sysroot" --per "$iterations" -- \
        "$bench" "--count=$1" "--iterations={}"
}

# One table row: its label, the operation, the size given to it, the bytes
# a count is divided by, then the codecs counted ("-" for one left out).
row() {
    local label=$1 op=$2 size=$3 bytes=$4
    shift 4
    local cells=()
    for codec in "$@"; do
        if [[ $codec == - ]]; then cells+=(-)
        else cells+=("$(count "$codec/$op/$size")")
        fi
    done
    awk -v label="$label" -v bytes="$bytes" 'BEGIN {
        line = "| " label " |"
        best = 0
        for (i = 1; i < ARGC; ++i) {
            if (ARGV[i] == "-") { line = line " – |"; continue }
            per = ARGV[i] / bytes
            line = line sprintf(" %.2f |", per)
            if (i == 1) own = per
            else if (best == 0 || per < best) best = per
        }
        if (best > 0) line = line sprintf(" %.2f |", own / best)
        else line = line " – |"
        print line
    }' "${cells[@]}"
}

commit=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
compiler=$(cat "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake 2>/dev/null |
    sed -n 's/^set(CMAKE_CXX_COMPILER_\(ID\|VERSION\) "\(.*\)")$/\2/p' | head -2 | paste -sd' ' || true)

rows=$(
    for size in 1024 65536; do
        name=$((size / 1024))\ KiB
        row "encode, $name" encode $size $size neon aklomp simdutf
    done
    for size in 1024 65536; do
        name=$((size / 1024))\ KiB
        row "clean decode, $name" decode $size $size neon aklomp simdutf
    done
    for size in 1024 65536; do
        name=$((size / 1024))\ KiB
        row "MIME decode, $name" mime $size $size neon - simdutf
    done
    for size in 1024 65536; do
        name=$((size / 1024))\ KiB
        row "noisy decode, $name" noisy $size $size neon - -
    done
    row "encode, 16 B" short_encode 16 16 neon aklomp simdutf
    row "decode, 24 characters" short_decode 24 18 neon aklomp simdutf
)

echo "| operation | neon | aklomp | simdutf | neon ÷ best peer |"
echo "|---|---|---|---|---|"
echo "$rows"
echo
echo "Instructions executed per byte under qemu-aarch64, $iterations calls counted less none:"
echo "per input byte for the encodes, per plain (decoded) byte for the decodes (the"
echo "24 characters give 18 bytes). aklomp and simdutf run their own choices, NEON64"
echo "and arm64. MIME text has 76 characters and CR LF a line; noisy text a stray space,"
echo "\"=\", CR or LF after every 1 to 79 characters; aklomp rejects both, simdutf the"
echo "noisy text. Below 1 the kernel runs fewer instructions. Counts weigh no"
echo "instruction by its cost. Commit $commit${compiler:+, $compiler}."

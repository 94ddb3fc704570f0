#!/bin/bash
# Builds the plug-in a second time from the same sources in another, fresh
# build tree and checks that the two files are byte for byte the same: no
# time stamp and no build path in the binary.
# Usage: repro_test.sh SOURCE BUILT WORK CMAKE_ARGS... (the toolchain file or
# the options that make the first build)
set -u
source_dir=$1
built=$2
work=$3
shift 3
rm -rf "$work"
cmake -S "$source_dir" -B "$work/other-build-tree" "$@" -DCMAKE_BUILD_TYPE=Release \
      -DBASE64_TESTS=OFF -DBASE64_BENCH=OFF > "$work.log" 2>&1 &&
    cmake --build "$work/other-build-tree" --target Base64Plugin -j 8 >> "$work.log" 2>&1 ||
    { echo "FAIL: second build"; cat "$work.log"; exit 1; }
second=$work/other-build-tree/$(basename "$built")
if cmp "$built" "$second"; then
    echo "ok: two builds in different trees are identical ($(sha256sum < "$built" | cut -c1-16))"
else
    echo "FAIL: the second build differs"
    exit 1
fi

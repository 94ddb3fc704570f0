#!/bin/bash
# Every test: sets up what is missing, then builds and runs the native suite
# and the 32-bit Windows suite (under Wine).
set -uo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh test || exit 1

status=0
summary=()
for preset in native win32; do
    if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; then
        if ctest --preset "$preset"; then
            summary+=("$preset: passed")
        else
            summary+=("$preset: FAILED"); status=1
        fi
    else
        summary+=("$preset: build FAILED"); status=1
    fi
done
printf '%s\n' "${summary[@]}"
exit $status

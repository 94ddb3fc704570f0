#!/bin/bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for
# FUZZ_SECONDS (default 60) from the committed seed corpus, all at once.
# New inputs go to build/fuzz/corpus/, crashes to build/fuzz/findings/.
# Prints "fuzz: TARGET N runs, K findings" per target; fails on any finding.
# A long session:  FUZZ_SECONDS=3600 scripts/fuzz.sh
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null || { echo "fuzz: build FAILED"; exit 1; }
declare -A names=([decode]=decoder [roundtrip]=roundtrip [kernels]=kernels)
pids=()
for target in decode roundtrip kernels; do
    mkdir -p build/fuzz/corpus/$target build/fuzz/findings/$target
    build/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix=build/fuzz/findings/$target/ build/fuzz/corpus/$target fuzz/corpus/$target \
        > build/fuzz/$target.log 2>&1 &
    pids+=($!)
done
status=0
for i in 0 1 2; do wait "${pids[$i]}" || status=1; done
for target in decode roundtrip kernels; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' build/fuzz/$target.log | tail -1)
    findings=$(find build/fuzz/findings/$target -type f | wc -l)
    [ "$findings" = 0 ] || status=1
    echo "fuzz: ${names[$target]} ${runs:-0} runs, $findings findings"
    [ "$findings" = 0 ] || grep -E 'ERROR|SUMMARY|Test unit written' build/fuzz/$target.log | head -5
done
exit $status

#!/bin/bash
# Prints the README's speed table in Markdown from one or more of the
# benchmark's CSVs (base64_bench --csv=FILE --commit=COMMIT), one CSV per
# build: per build and kernel, GB/s of encode and clean decode at 1 MiB,
# each over the fastest peer of the kernel's instruction set in the same
# run, and MIME and noisy decode over clean decode. The reference kernel,
# the rules read a byte at a time, is left out. A note under the table
# names each CSV's build, date, commit and CPU, a commit or CPU that all
# share once. It warns, on standard error, where a kernel file (base64/) is
# newer than the results a CSV holds: changed since the CSV's commit, or,
# outside a git checkout or for a commit git lacks, modified after the CSV.
# Usage: scripts/speed-table.sh BENCH.csv [BENCH.csv...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: scripts/speed-table.sh BENCH.csv [BENCH.csv...]" >&2; exit 2; }
for csv in "$@"; do
    [ -r "$csv" ] || { echo "speed-table: cannot read $csv" >&2; exit 1; }
done

awk -F, -v size=1048576 '
function fail(message) { print "speed-table: " FILENAME ": " message > "/dev/stderr"; failed = 1; exit 1 }
function cell(x, digits) { return x > 0 ? sprintf("%." digits "f", x) : "–" }
function ratio(a, b) { return a > 0 && b > 0 ? sprintf("%.2f", a / b) : "–" }

{ sub(/\r$/, "") }
FNR == 1 {
    if ($0 !~ /^# /) fail("no build line; not a CSV of base64_bench --csv=")
    files[++nfiles] = FILENAME
    line = substr($0, 3)
    comma = index(line, ", ")
    build[nfiles] = comma ? substr(line, 1, comma - 1) : line
    compiler[nfiles] = comma ? substr(line, comma + 2) : ""
    run[nfiles] = ""
    delete column
    next
}
/^# run / { run[nfiles] = substr($0, 7); next }
/^#/ { next }
!("codec" in column) {
    for (i = 1; i <= NF; ++i) column[$i] = i
    if (!("codec" in column) || !("operation" in column) || !("bytes" in column) || !("gbps" in column))
        fail("no header codec,operation,bytes,gbps")
    if (!("kernel" in column))
        fail("no column \"kernel\"; rerun base64_bench --csv= to write one")
    next
}
$column["bytes"] == size {
    codec = $column["codec"]; op = $column["operation"]; gbps = $column["gbps"] + 0
    rate[nfiles, codec, op] = gbps
    if ($column["kernel"] == codec) kernels[nfiles, codec] = 1
    else if ($column["kernel"] != "" && gbps > best[nfiles, $column["kernel"], op])
        best[nfiles, $column["kernel"], op] = gbps
}

# Appends a word to the note, which is printed wrapped at 76 columns.
function say(text,    n, i, words) {
    n = split(text, words, " ")
    for (i = 1; i <= n; ++i) {
        if (note != "" && length(note) + 1 + length(words[i]) > 76) { print note; note = "" }
        note = note == "" ? words[i] : note " " words[i]
    }
}

END {
    if (failed) exit 1
    print "| build | kernel | encode, decode GB/s | ÷ best peer: encode, decode | MIME, noisy ÷ clean |"
    print "|---|---|---|---|---|"
    split("avx512 avx2 ssse3 portable", order, " ")
    for (f = 1; f <= nfiles; ++f) {
        for (k = 1; k <= 4; ++k) {
            kernel = order[k]
            if (!((f, kernel) in kernels)) continue
            encode = rate[f, kernel, "encode"]; decode = rate[f, kernel, "decode"]
            peers = ratio(encode, best[f, kernel, "encode"]) ", " ratio(decode, best[f, kernel, "decode"])
            if (peers == "–, –") peers = "– (no peer runs)"
            printf "| %s | %s | %s, %s | %s | %s, %s |\n", build[f], kernel, cell(encode, 1), cell(decode, 1), peers,
                ratio(rate[f, kernel, "mime"], decode), ratio(rate[f, kernel, "noisy"], decode)
            shown = 1
        }
    }
    if (!shown) {
        print "speed-table: no kernel rows at 1 MiB (a --benchmark_filter that leaves out /1048576?)" > "/dev/stderr"
        exit 1
    }
    # Each run line reads "DATE, commit COMMIT, CPU NAME"; a commit or CPU
    # that all the CSVs share is named once.
    for (f = 1; f <= nfiles; ++f) {
        date[f] = run[f]; commit[f] = "unknown"; cpu[f] = "unknown"
        at = index(run[f], ", commit ")
        if (at) { date[f] = substr(run[f], 1, at - 1); commit[f] = substr(run[f], at + 9) }
        at = index(commit[f], ", CPU ")
        if (at) { cpu[f] = substr(commit[f], at + 6); commit[f] = substr(commit[f], 1, at - 1) }
        if (date[f] == "") date[f] = "date not recorded"
        if (commit[f] == "unknown")
            print "speed-table: " files[f] " names no commit (base64_bench --commit=...)" > "/dev/stderr"
        if (commit[f] != commit[1]) commits = 1
        if (cpu[f] != cpu[1]) cpus = 1
    }
    print ""
    say("Best peer: the fastest peer library of the same instruction set in the same run.")
    shared = (commits ? "" : "commit " commit[1]) (commits || cpus ? "" : ", ") (cpus ? "" : "CPU " cpu[1])
    say("Runs" (shared != "" ? " (" shared ")" : "") ":")
    for (f = 1; f <= nfiles; ++f)
        say(build[f] (compiler[f] != "" ? ", " compiler[f] : "") ", " date[f] (commits ? ", commit " commit[f] : "") \
            (cpus ? ", CPU " cpu[f] : "") (f < nfiles ? ";" : "."))
    print note
}
' "$@"

# The kernel files newer than each CSV's results.
root=$(cd "$(dirname "$0")/.." && pwd)
for csv in "$@"; do
    commit=$(sed -n 's/^# run .*, commit \([^,]*\).*/\1/p' "$csv" | head -n 1)
    newer=
    if [ -n "$commit" ] && git -C "$root" rev-parse -q --verify "${commit%-dirty}^{commit}" >/dev/null 2>&1; then
        [ "${commit%-dirty}" != "$commit" ] &&
            echo "speed-table: warning: $csv is from a tree with changes beyond ${commit%-dirty}" >&2
        newer=$(git -C "$root" diff --name-only "${commit%-dirty}" -- base64 | tr '\n' ' ')
        [ -n "$newer" ] && echo "speed-table: warning: $csv is from ${commit%-dirty}; kernel files changed since: $newer" >&2
    else
        newer=$(cd "$root" && find base64 -type f -newer "$csv" | sort | tr '\n' ' ')
        [ -n "$newer" ] && echo "speed-table: warning: kernel files modified after $csv: $newer" >&2
    fi
done
exit 0

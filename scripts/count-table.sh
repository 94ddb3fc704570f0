#!/usr/bin/env bash
# Instructions per byte of the two NEON kernels (neon, which classifies by
# nibbles, and neon_tables, by the 128-entry table; one encoder) and the
# NEON peers (aklomp's and simdutf's own choices), counted under qemu-aarch64
# by the benchmark's count mode, as a Markdown table with each kernel over
# the best peer; given a cycle tool, also llvm-mca's cycles per byte of the
# same calls, a table per model, with the kernel that model's platform
# chooses over the best peer.
#
# usage: scripts/count-table.sh BUILD_DIR     (an aarch64 build with base64_bench)
#
# ICOUNT=PATH names the counter (default: ../shared/tools/icount beside the
# project); COUNT_ITERATIONS=N the calls counted per row (default 20). Each
# row is counted with N calls and with none, and the difference divided by N,
# so making the input costs nothing.
#
# CYCLES=PATH (e.g. ../shared/tools/cycles) adds the cycles tables: the tool
# traces CYCLES_CALLS=N calls (default 2) with the benchmark's loop between
# them, as the counter counts them, and llvm-mca-19 times them on each of
# MODELS=LIST (llvm-mca -mcpu names, comma-separated; default neoverse-n1,
# neoverse-n2, neoverse-v1, neoverse-v2, cortex-a55, apple-m1).
# TABLES_MODELS=LIST names the models whose platform chooses neon_tables
# (default cortex-a55, an in-order core on Linux, and apple-m1, the macOS
# slice's cores); every other model's chooses neon.
# ROWS="WORD ..." keeps the rows whose operation or OPERATION/SIZE is a word,
# e.g. ROWS="decode mime/65536 short_encode" (operations as in --count=).
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 1
fi
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$1/base64_bench"
icount=${ICOUNT:-$root/../shared/tools/icount}
iterations=${COUNT_ITERATIONS:-20}
cycles=${CYCLES:-}
calls=${CYCLES_CALLS:-2}
models=${MODELS:-neoverse-n1,neoverse-n2,neoverse-v1,neoverse-v2,cortex-a55,apple-m1}
tablesModels=${TABLES_MODELS:-cortex-a55,apple-m1}
sysroot=/usr/aarch64-linux-gnu
if [[ ! -x $bench ]]; then
    echo "$0: no $bench (build the base64_bench target for aarch64)" >&2
    exit 1
fi
if [[ ! -x $icount ]]; then
    echo "$0: no instruction counter at $icount (set ICOUNT=)" >&2
    exit 1
fi
if [[ -n $cycles && ! -x $cycles ]]; then
    echo "$0: no cycle tool at $cycles (CYCLES=, e.g. ../shared/tools/cycles)" >&2
    exit 1
fi

# The rows: the label, the operation, the size given to it, the bytes a
# count is divided by, then the codecs of the columns ("-" for one left out).
table=(
    "encode, 1 KiB|encode|1024|1024|neon - aklomp simdutf"
    "encode, 64 KiB|encode|65536|65536|neon - aklomp simdutf"
    "clean decode, 1 KiB|decode|1024|1024|neon neon_tables aklomp simdutf"
    "clean decode, 64 KiB|decode|65536|65536|neon neon_tables aklomp simdutf"
    "MIME decode, 1 KiB|mime|1024|1024|neon neon_tables - simdutf"
    "MIME decode, 64 KiB|mime|65536|65536|neon neon_tables - simdutf"
    "noisy decode, 1 KiB|noisy|1024|1024|neon neon_tables - -"
    "noisy decode, 64 KiB|noisy|65536|65536|neon neon_tables - -"
    "encode, 16 B|short_encode|16|16|neon - aklomp simdutf"
    "decode, 24 characters|short_decode|24|18|neon neon_tables aklomp simdutf"
)

# The rows ROWS keeps (all without it); a word that names no row is a typo.
picked=()
for spec in "${table[@]}"; do
    IFS='|' read -r _ op size _ _ <<< "$spec"
    keep=${ROWS:+no}
    for word in ${ROWS:-}; do
        [[ $word == "$op" || $word == "$op/$size" ]] && keep=
    done
    [[ -z $keep ]] && picked+=("$spec")
done
for word in ${ROWS:-}; do
    if ! printf '%s\n' "${table[@]}" | awk -F'|' -v w="$word" '$2 == w || $2 "/" $3 == w { found = 1 } END { exit !found }'; then
        echo "$0: ROWS: no row $word (OPERATION or OPERATION/SIZE, e.g. decode or mime/65536)" >&2
        exit 1
    fi
done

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
            if (i <= 2) own[i] = per
            else if (best == 0 || per < best) best = per
        }
        for (i = 1; i <= 2; ++i)
            line = line ((best > 0 && i in own) ? sprintf(" %.2f |", own[i] / best) : " – |")
        print line
    }' "${cells[@]}"
}

# The commit of the build's sources (the script may run from another tree).
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null || true)
commit=$(git -C "${source:-$root}" describe --always --dirty 2>/dev/null || echo unknown)
compiler=$(cat "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake 2>/dev/null |
    sed -n 's/^set(CMAKE_CXX_COMPILER_\(ID\|VERSION\) "\(.*\)")$/\2/p' | head -2 | paste -sd' ' || true)

rows=$(
    for spec in "${picked[@]}"; do
        IFS='|' read -r label op size bytes codecs <<< "$spec"
        # shellcheck disable=SC2086 # the codecs are words
        row "$label" "$op" "$size" "$bytes" $codecs
    done
)

echo "| operation | neon | neon_tables | aklomp | simdutf | neon ÷ best peer | neon_tables ÷ best peer |"
echo "|---|---|---|---|---|---|---|"
echo "$rows"
echo
echo "Instructions executed per byte under qemu-aarch64, $iterations calls counted less none:"
echo "per input byte for the encodes, per plain (decoded) byte for the decodes (the"
echo "24 characters give 18 bytes). neon_tables encodes with neon's encoder (no row"
echo "of its own). aklomp and simdutf run their own choices, NEON64"
echo "and arm64. MIME text has 76 characters and CR LF a line; noisy text a stray space,"
echo "\"=\", CR or LF after every 1 to 79 characters; aklomp rejects both, simdutf the"
echo "noisy text. Below 1 the kernel runs fewer instructions. Counts weigh no"
echo "instruction by its cost. Commit $commit${compiler:+, $compiler}."

[[ -z $cycles ]] && exit 0

# The cycles tool's --tsv rows for CODEC/OPERATION/SIZE, a row a model (model,
# cycles a call, instructions a call, ..., LLVM's model, spread %), each led
# by the table's row and column.
measure() {
    local at=$1 column=$2 what=$3
    echo "cycles of $what" >&2
    "$cycles" --tsv --mcpu "$models" --qemu qemu-aarch64 -L "$sysroot" -- \
        "$bench" "--count=$what" "--iterations=$calls" |
        awk -v lead="$at	$column" '{ print lead "\t" $0 }'
}

data=$(mktemp)
trap 'rm -f "$data"' EXIT
at=0
for spec in "${picked[@]}"; do
    IFS='|' read -r label op size bytes codecs <<< "$spec"
    at=$((at + 1))
    printf 'row\t%s\t%s\t%s\t%s\t%s\t%s\n' "$at" "$label" "$op" "$size" "$bytes" "$codecs" >> "$data"
    column=0
    for codec in $codecs; do
        column=$((column + 1))
        [[ $codec == - ]] || measure "$at" "$column" "$codec/$op/$size" >> "$data"
    done
done

echo
awk -F'\t' -v models="$models" -v tablesModels="$tablesModels" -v calls="$calls" -v commit="$commit" -v compiler="$compiler" '
    # Three figures whatever the size.
    function fig(x) { return sprintf(x >= 10 ? "%.1f" : x >= 1 ? "%.2f" : "%.3f", x) }
    $1 == "row" { rows = $2; label[$2] = $3; op[$2] = $4; size[$2] = $5; bytes[$2] = $6
                  at[$4 "/" $5] = $2; split($7, codec, " ")
                  for (c in codec) name[$2, c] = codec[c]
                  next }
    {
        cyc[$1, $2, $3] = $4 / bytes[$1]
        llvm[$3] = $9
        if ($10 + 0 >= spread) { spread = $10 + 0; where = label[$1] ", " name[$1, $2] ", " $3 }
    }
    END {
        n = split(models, model, ",")
        split(tablesModels, tm, ",")
        for (t in tm) tables[tm[t]] = 1
        for (m = 1; m <= n; ++m) {
            k = model[m]
            chosen = k in tables ? 2 : 1
            printf "**%s**, LLVM'\''s %s model, %s chosen: cycles a byte\n\n", k, llvm[k], chosen == 2 ? "neon_tables" : "neon"
            print "| operation | neon | neon_tables | aklomp | simdutf | chosen ÷ best peer | chosen ÷ its clean decode |"
            print "|---|---|---|---|---|---|---|"
            for (r = 1; r <= rows; ++r) {
                line = "| " label[r] " |"
                best = 0
                for (c = 1; c <= 4; ++c) {
                    if (!((r, c, k) in cyc)) { line = line " – |"; continue }
                    line = line " " fig(cyc[r, c, k]) " |"
                    if (c > 2 && (best == 0 || cyc[r, c, k] < best)) best = cyc[r, c, k]
                }
                # The chosen kernel; the encodes are neon'\''s for both.
                own = (r, chosen, k) in cyc ? cyc[r, chosen, k] : cyc[r, 1, k]
                line = line (best > 0 ? sprintf(" %.2f |", own / best) : " – |")
                clean = at["decode/" size[r]]
                if ((op[r] == "mime" || op[r] == "noisy") && clean != "")
                    line = line sprintf(" %.2f |", own / cyc[clean, chosen, k])
                else line = line " – |"
                ratio[r, k] = best > 0 ? own / best : 0
                print line
            }
            print ""
        }
        head = "| operation |"; rule = "|---|"
        for (m = 1; m <= n; ++m) { head = head " " model[m] " |"; rule = rule "---|" }
        print "The chosen kernel ÷ best peer in cycles, by model\n"
        print head; print rule
        for (r = 1; r <= rows; ++r) {
            if (ratio[r, model[1]] == 0) continue
            line = "| " label[r] " |"
            for (m = 1; m <= n; ++m) line = line sprintf(" %.2f |", ratio[r, model[m]])
            print line
        }
        print ""
        print "llvm-mca-19'\''s cycles per byte of the same calls (bytes as above), traced under"
        print "qemu-aarch64 by the cycles tool, " calls " calls: each with the benchmark'\''s loop around"
        print "it, as the instructions are counted (no --exclude); each figure the median of"
        print "llvm-mca run from three points in the stream, which differ by at most " sprintf("%.1f", spread) "%" \
            (spread > 0 ? "\n(" where ")." : ".")
        print "The models'\'' limits: every load hits L1, no load and store alias, no branch is"
        print "mispredicted (noisy text'\''s per-block paths cost nothing for a wrong guess), the"
        other = ""
        for (m = 1; m <= n; ++m) {
            lname = tolower(llvm[model[m]]); gsub(/ /, "-", lname)
            if (lname != model[m]) other = other sprintf(" %s is LLVM 19'\''s %s model.", model[m], llvm[model[m]])
        }
        print "front end is the model'\''s dispatch width."
        if (other != "") print substr(other, 2)
        if ("apple-m1" in tables)
            print "apple-m1'\''s neon_tables is this build'\''s: the macOS slice'\''s tests two blocks a clean step."
        print "Below 1 the kernel takes fewer cycles; ÷ its clean decode: the kernel on the"
        print "lenient text over the kernel on clean text of the same size. Commit " commit \
            (compiler != "" ? ", " compiler : "") "."
    }' "$data"

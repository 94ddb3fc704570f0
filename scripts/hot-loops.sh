#!/usr/bin/env bash
# Each kernel's hot loops as compiled: the innermost loops of its named
# functions (its encode and decode and the paths kept out of line: the
# blocks' decode, the lines, the gathering and its drain, the wide encode,
# the streaming steps), from objdump of the build's kernel objects, so that
# a reader sees one loop without opening the headers that make it.
#
# usage: scripts/hot-loops.sh [--whole] BUILD_DIR [KERNEL [FUNCTION_REGEX]]
#   BUILD_DIR       a build tree (build/native, build/win32, build/linux-arm64, ...)
#   KERNEL          avx2, ssse3, avx512, neon, ... (default: every kernel)
#   FUNCTION_REGEX  the functions to show, by their demangled names
#   --whole         each function whole, not only its innermost loops
#
# A loop is the run of instructions from a backward branch's target to the
# branch; an innermost one holds no other. OBJDUMP=PATH names the
# disassembler (default: objdump for x86 objects, llvm-objdump for others).
set -euo pipefail

whole=0
if [[ ${1:-} == --whole ]]; then
    whole=1
    shift
fi
if [[ $# -lt 1 || $# -gt 3 ]]; then
    echo "usage: $0 [--whole] BUILD_DIR [KERNEL [FUNCTION_REGEX]]" >&2
    exit 1
fi
build=$1
kernel=${2:-}
functions=${3:-'(Encode|Decode)[A-Za-z0-9]+\(|DecodeByBlocks<|DecodeLines<|Gather<|Drain[A-Za-z]*::Run<|Wide<.*true>::Run|EncodeNarrowApart<|EncodeStreaming<'}
objects=$(find "$build/CMakeFiles/base64_codec.dir/base64" -path '*/simd/*' -prune -o \
    -name "Kernel${kernel:+*}*.cpp.o*" ! -name '*.d' -print 2>/dev/null | sort)
[[ -n $kernel ]] && objects=$(grep -i "/Kernel${kernel}\.cpp\.o" <<<"$objects" || true)
objects=$(grep -v -e '/KernelReference\.' -e '/KernelPortable\.' <<<"$objects" || true)
if [[ -z $objects ]]; then
    echo "$0: no kernel object${kernel:+ for $kernel} under $build (build the codec first)" >&2
    exit 1
fi

for object in $objects; do
    if [[ -n ${OBJDUMP:-} ]]; then
        dump=("$OBJDUMP" -d -C --no-show-raw-insn)
    elif od=$(od -An -tx1 -j18 -N2 "$object" 2>/dev/null) && [[ $od == *" b7 00"* ]]; then
        dump=(llvm-objdump -d -C --no-show-raw-insn)
    else
        dump=(objdump -d -C --no-show-raw-insn -w)
    fi
    echo "=== ${object#"$build/CMakeFiles/base64_codec.dir/"}"
    "${dump[@]}" "$object" | awk -v want="$functions" -v whole="$whole" '
    function hex(s,    i, c, v) {
        v = 0
        s = tolower(s)
        sub(/^0x/, "", s)
        for (i = 1; i <= length(s); i++) {
            c = index("0123456789abcdef", substr(s, i, 1))
            if (c == 0) break
            v = v * 16 + c - 1
        }
        return v
    }
    function flush(    i, j, k, inner, count) {
        if (name == "" || name !~ want) { n = 0; return }
        print ""
        print "--- " name
        if (whole) {
            for (i = 0; i < n; i++) print text[i]
            n = 0
            return
        }
        count = 0
        for (i = 0; i < loops; i++) {
            inner = 1
            for (j = 0; j < loops; j++)
                if (j != i && from[j] >= from[i] && to[j] <= to[i] && (from[j] != from[i] || to[j] != to[i])) inner = 0
            if (!inner) continue
            k = 0
            for (j = 0; j < n; j++) if (at[j] >= from[i] && at[j] <= to[i]) k++
            printf "loop at +0x%x, %d instructions:\n", from[i] - base, k
            for (j = 0; j < n; j++) if (at[j] >= from[i] && at[j] <= to[i]) print text[j]
            count++
        }
        if (count == 0) print "(no loop)"
        n = 0
    }
    /^[0-9a-f]+ <.*>:$/ {
        flush()
        name = $0
        sub(/^[0-9a-f]+ </, "", name)
        sub(/>:$/, "", name)
        base = hex($1)
        n = 0
        loops = 0
        next
    }
    /^ *[0-9a-f]+:/ {
        line = $0
        addr = line
        sub(/^ */, "", addr)
        sub(/:.*/, "", addr)
        at[n] = hex(addr)
        body = line
        sub(/^ *[0-9a-f]+:[ \t]*/, "", body)
        shown = body
        sub(/ <.*\+0x/, " <+0x", shown)
        text[n] = sprintf("  %5x  %s", at[n] - base, shown)
        # A branch to an address of this function at or before itself.
        if (body ~ /^(j[a-z]*|b|b\.[a-z]+|cbn?z|tbn?z)[ \t]/ && match(body, /(0x)?[0-9a-f]+ </)) {
            target = hex(substr(body, RSTART, RLENGTH - 2))
            if (target <= at[n] && target >= base) {
                from[loops] = target
                to[loops] = at[n]
                loops++
            }
        }
        n++
    }
    END { flush() }'
done

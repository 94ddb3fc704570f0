#!/bin/bash
# Checks that each x86 kernel's object holds no instruction of a feature its
# list lacks (base64/x86/Cpu.h): the list that compiles a kernel is the list
# that chooses it, so an instruction beyond it would fault on a CPU that has
# exactly the list. The compiler can emit such instructions on its own (EVEX
# moves on xmm and ymm registers, which need AVX512VL, where only AVX512BW
# was asked for).
# Usage: isa_test.sh kernels CXX OBJDUMP SOURCE_DIR OBJECT...
#        isa_test.sh scan OBJDUMP OBJECT FEATURES     (FEATURES: "avx2,popcnt")
set -u

# What a list gives, with what the compiler enables along with each feature.
closure() {
    local have=",$1," changed=1 rule
    local rules=(
        avx512vbmi2:avx512f avx512vbmi:avx512f avx512bw:avx512f avx512vl:avx512f avx512dq:avx512f
        avx512f:avx2 avx512f:fma avx512f:f16c avx2:avx fma:avx f16c:avx avx:sse4.2 sse4.2:sse4.1
        sse4.1:ssse3 ssse3:sse3 sse3:sse2 sse2:sse
    )
    while [ $changed = 1 ]; do
        changed=0
        for rule in "${rules[@]}"; do
            if [[ $have == *",${rule%%:*},"* && $have != *",${rule##*:},"* ]]; then
                have+="${rule##*:},"
                changed=1
            fi
        done
    done
    echo "$have"
}

# Prints each instruction of OBJECT that needs a feature outside FEATURES,
# with the feature; fails if there is any.
scan() {
    local objdump=$1 object=$2 features
    features=$(closure "$3")
    "$objdump" -d --no-addresses --insn-width=16 "$object" | awk -F'\t' -v have="$features" '
    function need(feature) { if (index(have, "," feature ",") == 0) { print feature ": " $0; bad = 1 } }
    NF >= 3 {
        n = split($2, b, " ")
        i = 1
        while (i <= n && b[i] ~ /^(26|2e|36|3e|64|65|66|67|f0|f2|f3)$/) i++
        split($3, w, " ")
        m = w[1]
        if (m ~ /^(rep|repz|repnz|lock|data16|addr32|notrack|bnd|cs|ds|es|ss|fs|gs)$/) m = w[2]
        ops = $3
        vector = m ~ /^v/
        if (b[i] == "62" && vector) {
            need("avx512f")
            # EVEX.LL below 512 bits on a vector operation: the VL forms.
            ll = int((index("0123456789abcdef", substr(b[i + 3], 1, 1)) - 1) / 2) % 4
            scalar = m ~ /(ss|sd|sh)$/ || m ~ /^v(movd|movq|pextr[bwdq]|pinsr[bwdq]|extractps|insertps)$/ || m ~ /^vcvt(u?si2|.*2u?si$)/
            if (ll < 2 && !scalar && ops !~ /-sae\}/) need("avx512vl")
            if (m ~ /^v(permb|permi2b|permt2b|pmultishiftqb)$/) need("avx512vbmi")
            if (m ~ /^v(pcompress[bw]|pexpand[bw]|pshld|pshrd)/) need("avx512vbmi2")
            if (m ~ /^v(movdqu(8|16)|pmov[bw]2m|pmovm2[bw]|ptestn?m[bw]|pcmpu?[bw]|pshufb|pmaddubsw|pmaddwd|permw|pbroadcast[bw]|pmovzxbw|pmovsxbw|packus(wb|dw)|packss(wb|dw)|pmovu?s?wb|psadbw|palignr|pblendm[bw]|pabs[bw]|padd(u?s)?[bw]|psub(u?s)?[bw]|pmin[su][bw]|pmax[su][bw]|pavg[bw]|pmulhu?w|pmullw|pmulhrsw|ps[lr]l[wv]w?|psraw|psravw|psllvw|psrlvw|punpck[lh](bw|wd))$/) need("avx512bw")
        } else if (b[i] ~ /^c[45]$/ && vector) {
            need("avx")
            if (ops ~ /%ymm/ && m ~ /^vp/) need("avx2")
            if (m ~ /^v(pbroadcast|permq$|permd$|pblendd|inserti128|extracti128|perm2i128|pmaskmov|psllv|psrlv|psrav|gather|pgather)/) need("avx2")
            if (m ~ /^vf(n?m(add|sub)|maddsub|msubadd)/) need("fma")
            if (m ~ /^vcvt(ph2ps|ps2ph)$/) need("f16c")
        } else if (b[i] ~ /^c[45]$/ && m ~ /^k/) {
            need("avx512f")
            if (m ~ /^k(movb|andb|andnb|orb|xorb|xnorb|notb|ortestb|testb|testw|addb|addw|shift[lr]b)$/) need("avx512dq")
            if (m ~ /^k[a-z]+[dq]$/) need("avx512bw")
        } else if (b[i] ~ /^c[45]$/) {
            if (m ~ /^(andn|bextr|blsi|blsmsk|blsr)$/) need("bmi")
            if (m ~ /^(bzhi|pdep|pext|mulx|rorx|sarx|shlx|shrx)$/) need("bmi2")
        } else {
            if (m == "popcnt") need("popcnt")
            if (m == "lzcnt") need("lzcnt")
            if (m ~ /^(pshufb|palignr|pmaddubsw|ph(add|sub)s?[wd]|pabs[bwd]|psign[bwd]|pmulhrsw)$/) need("ssse3")
            if (m ~ /^(ptest|pblendvb|pblendw|pmov[sz]x[bwd][wdq]|pinsr[bdq]|pextr[bdq]|pmulld|pmuldq|pmin(sb|uw|ud|sd)|pmax(sb|uw|ud|sd)|pcmpeqq|packusdw|round[ps][sd]|dpp[sd]|insertps|extractps|blendv?p[sd]|mpsadbw|phminposuw|movntdqa)$/) need("sse4.1")
            if (m ~ /^(pcmpgtq|pcmp[ei]str[im]|crc32[bwlq]?)$/) need("sse4.2")
            if (m ~ /^(lddqu|movddup|movs[hl]dup|h(add|sub)p[sd]|addsubp[sd]|fisttp[sl]?l?)$/) need("sse3")
            if (ops ~ /%xmm/) need("sse2")
        }
    }
    END { exit bad }'
}

case ${1:-} in
scan)
    [ $# = 4 ] || { echo "usage: isa_test.sh scan OBJDUMP OBJECT FEATURES" >&2; exit 2; }
    scan "$2" "$3" "$4"
    ;;
kernels)
    [ $# -ge 5 ] || { echo "usage: isa_test.sh kernels CXX OBJDUMP SOURCE_DIR OBJECT..." >&2; exit 2; }
    cxx=$2 objdump=$3 source=$4
    shift 4
    fail=0 checked=0
    for object in "$@"; do
        # base64/x86/KernelAvx2.cpp's object is checked against BASE64_AVX2_FEATURES.
        name=$(basename "$object")
        [[ $name =~ ^Kernel([A-Za-z0-9]+)\.cpp\.o(bj)?$ ]] || continue
        [[ $object == */x86/* ]] || continue
        list=BASE64_$(echo "${BASH_REMATCH[1]}" | tr '[:lower:]' '[:upper:]')_FEATURES
        features=$(printf '#include "base64/x86/Cpu.h"\nBASE64_TARGET_OF(%s)\n' "$list" |
            "$cxx" -E -P -x c++ -I "$source" - | tail -n 1 | tr -d '" \n')
        if [ -z "$features" ] || [[ $features == *BASE64_* ]]; then
            echo "FAIL: $name: no feature list $list"
            fail=1
            continue
        fi
        checked=$((checked + 1))
        if found=$(scan "$objdump" "$object" "$features"); then
            echo "ok: $name uses only $features"
        else
            echo "FAIL: $name needs features its list ($features) lacks:"
            printf '%s\n' "$found" | sort | uniq -c | sort -rn | head -20
            fail=1
        fi
    done
    if [ $checked = 0 ]; then
        echo "FAIL: no x86 kernel object among the arguments"
        fail=1
    fi
    exit $fail
    ;;
*)
    echo "usage: isa_test.sh kernels CXX OBJDUMP SOURCE_DIR OBJECT... | scan OBJDUMP OBJECT FEATURES" >&2
    exit 2
    ;;
esac

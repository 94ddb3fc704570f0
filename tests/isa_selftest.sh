#!/bin/bash
# Shows that isa_test.sh refuses what it should: each planted instruction,
# assembled into an object of its own, must fail the scan against a list
# that lacks its feature, and pass once the list has it; an object of the
# AVX-512 kernel's kinds of instruction passes its whole list.
# Usage: isa_selftest.sh CXX OBJDUMP
set -u
cxx=$1 objdump=$2
checker=$(cd "$(dirname "$0")" && pwd)/isa_test.sh
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
fail=0 n=0

# Instruction, a list without its feature, the feature it needs.
cases=(
    'vmovdqu8 %ymm0,(%eax)|avx512f,avx512bw|avx512vl'
    'vpaddd %xmm1,%xmm2,%xmm3{%k1}|avx512f|avx512vl'
    'vpermb %zmm0,%zmm1,%zmm2|avx512f,avx512bw|avx512vbmi'
    'vpmultishiftqb %zmm0,%zmm1,%zmm2|avx512bw|avx512vbmi'
    'vpcompressb %zmm1,%zmm0{%k1}{z}|avx512vbmi|avx512vbmi2'
    'kmovd %k1,%eax|avx512f|avx512bw'
    'vpaddd %zmm0,%zmm1,%zmm2|avx2|avx512f'
    'vpshufb %ymm0,%ymm1,%ymm2|ssse3|avx2'
    'vpshufb %xmm0,%xmm1,%xmm2|ssse3|avx'
    'pshufb %xmm0,%xmm1|popcnt|ssse3'
    'popcnt %eax,%eax|avx2|popcnt'
    'bzhi %eax,%ecx,%edx|avx2,bmi|bmi2'
    'ptest %xmm0,%xmm1|ssse3|sse4.1'
)
for entry in "${cases[@]}"; do
    IFS='|' read -r instruction without feature <<<"$entry"
    n=$((n + 1))
    object=$work/planted$n.o
    if ! printf '\t%s\n' "$instruction" | "$cxx" -c -x assembler -o "$object" -; then
        echo "FAIL: could not assemble: $instruction"
        fail=1
        continue
    fi
    if out=$(bash "$checker" scan "$objdump" "$object" "$without"); then
        echo "FAIL: passed without $feature: $instruction"
        fail=1
    elif ! grep -q "^$feature: " <<<"$out"; then
        echo "FAIL: $instruction: $feature not named: $out"
        fail=1
    elif ! bash "$checker" scan "$objdump" "$object" "$without,$feature" >/dev/null; then
        echo "FAIL: refused with $feature: $instruction"
        fail=1
    else
        echo "ok: refused without $feature: $instruction"
    fi
done

# What the AVX-512 kernel emits, all within its list: 512-bit work, moves
# from a 512-bit register to a narrower one, mask moves, BMI2, POPCNT and
# the narrower blocks' VEX and SSE forms.
printf '\t%s\n' 'vpermb %zmm0,%zmm1,%zmm2' 'vextracti32x4 $1,%zmm0,%xmm1' 'vpcompressb %zmm1,%zmm0{%k1}{z}' \
    'vmovdqu8 %ymm1,(%eax){%k2}' 'kmovd %k1,%eax' 'kortestq %k1,%k1' 'bzhi %eax,%ecx,%edx' 'popcnt %eax,%eax' \
    'vpshufb %ymm0,%ymm1,%ymm2' 'pshufb %xmm0,%xmm1' 'vzeroupper' >"$work/whole.s"
if ! "$cxx" -c -x assembler -o "$work/whole.o" "$work/whole.s"; then
    echo "FAIL: could not assemble the kernel's kinds of instruction"
    fail=1
elif ! bash "$checker" scan "$objdump" "$work/whole.o" avx512f,avx512vl,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,avx2,popcnt; then
    echo "FAIL: the kernel's kinds of instruction refused with its whole list"
    fail=1
else
    echo "ok: the kernel's kinds of instruction pass its whole list"
fi
exit $fail

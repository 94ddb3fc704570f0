#!/bin/bash
# Fails when a file includes from outside what its layer may use, or when the
# SIMD core names an instruction set. Layers and what each may include:
#   base64/<file>   the generic codec: only base64/<file>, never simd/ or an
#                   arch. The kernel list (base64/Kernels.h) takes the arch's
#                   list by the name the build gives it, BASE64_ARCH_KERNEL_LIST:
#                   the one computed include, and no other file has one.
#   base64/simd/    the arch-neutral SIMD core: base64/<file> and simd/. Its
#                   code (comments aside) has no intrinsics header, no asm and
#                   no test of an arch macro.
#   base64/<arch>/  any other folder of base64/ is one instruction-set family:
#                   base64/<file>, simd/ and its own folder; never another's.
#   plugin/         itself and the codec's public header, base64/Base64.h.
#   host/           itself and plugin/PluginBoundary.h, since it loads the
#                   plug-in as a library, as a host does.
# Include paths start at the source root and have no . or .. step.
# Usage: layering_test.sh SOURCE_DIR
set -u
cd "$1" || exit 2

# Angle-bracket headers that bind code to an instruction set.
intrinsics_headers='<([a-z0-9_]*intrin|arm_[a-z0-9_]+|arm64_[a-z0-9_]+|cpuid|altivec|riscv_[a-z0-9_]+|wasm_simd128|msa)\.h>'
# Predefined macros that tell one instruction set from another.
arch_macros='(__x86_64|__amd64|__i[3-6]86|_M_X64|_M_AMD64|_M_IX86|__aarch64|__arm|_M_ARM|__ARM_|__SSE|__SSSE|__AVX|__BMI|__riscv|__powerpc|__PPC|__wasm_simd)[[:alnum:]_]*'
not_ident='(^|[^[:alnum:]_])'

# Sets `layer` to the layer of a path: generic, simd, arch:<name>,
# plugin, host or other.
layer_of() {
    case $1 in
        base64/simd/*) layer=simd ;;
        base64/*/*) layer=${1#base64/}; layer=arch:${layer%%/*} ;;
        base64/*) layer=generic ;;
        plugin/*) layer=plugin ;;
        host/*) layer=host ;;
        *) layer=other ;;
    esac
}

# Whether a file of layer $1 may include path $3, of layer $2.
permits() {
    case $1:$2 in
        generic:generic) ;;
        simd:generic | simd:simd) ;;
        arch:*:generic | arch:*:simd) ;;
        arch:*:arch:*) [ "${1#arch:}" = "${2#arch:}" ] ;;
        plugin:plugin | host:host) ;;
        plugin:generic) [ "$3" = base64/Base64.h ] ;;
        host:plugin) [ "$3" = plugin/PluginBoundary.h ] ;;
        *) false ;;
    esac
}

# The rule a file of layer $1 follows, in words.
rule_of() {
    case $1 in
        generic) echo "the generic codec includes only base64/<file>" ;;
        simd) echo "simd/ includes only base64/<file> and simd/" ;;
        arch:*) echo "base64/${1#arch:}/ includes only base64/<file>, simd/ and base64/${1#arch:}/" ;;
        plugin) echo "plugin/ includes only plugin/ and base64/Base64.h" ;;
        host) echo "host/ includes only host/ and plugin/PluginBoundary.h" ;;
    esac
}

# Prints stdin with comments blanked, line for line, so that prose may name
# what code may not. A "//" inside a string literal ends that line's code.
strip_comments() {
    local line code head in_block=0
    while IFS= read -r line || [ -n "$line" ]; do
        code=
        while :; do
            if [ "$in_block" = 1 ]; then
                [[ $line == *'*/'* ]] || break
                line=${line#*'*/'}
                in_block=0
            fi
            head=${line%%/[/*]*}
            if [ "$head" = "$line" ]; then code+=$line; break; fi
            code+="$head "
            [ "${line:${#head}:2}" = '//' ] && break
            line=${line:${#head}+2}
            in_block=1
        done
        printf '%s\n' "$code"
    done
}

# Reports where the code of simd/ file $1 names an instruction set.
check_arch_neutral() {
    local file=$1 code n text hit
    code=$(strip_comments <"$file")
    while IFS=: read -r n text; do
        hit=$(grep -oE "$intrinsics_headers" <<<"$text" | head -n 1)
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include ]]; then
            echo "FAIL: $file includes $hit, an intrinsics header: simd/ names no arch"
        else
            echo "FAIL: $file:$n names $hit, an intrinsics header: simd/ names no arch"
        fi
    done < <(grep -nE "$intrinsics_headers" <<<"$code")
    while IFS=: read -r n _; do
        echo "FAIL: $file:$n has asm: simd/ names no arch"
    done < <(grep -nE "$not_ident(asm|__asm|__asm__)([^[:alnum:]_]|\$)" <<<"$code")
    while IFS=: read -r n text; do
        hit=$(grep -oE "$not_ident$arch_macros" <<<"$text" | head -n 1)
        echo "FAIL: $file:$n tests ${hit#[^_]}, an arch macro: simd/ names no arch"
    done < <(grep -nE "$not_ident$arch_macros" <<<"$code")
}

fail=0
checked=0
while IFS= read -r file; do
    checked=$((checked + 1))
    layer_of "$file"
    file_layer=$layer
    while IFS= read -r path; do
        if [[ $path =~ (^|/)\.\.?(/|$) ]]; then
            echo "FAIL: $file includes \"$path\": include paths have no . or .. step"
            fail=1
            continue
        fi
        layer_of "$path"
        if ! permits "$file_layer" "$layer" "$path"; then
            echo "FAIL: $file includes \"$path\": $(rule_of "$file_layer")"
            fail=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    while IFS= read -r name; do
        [ "$file:$name" = base64/Kernels.h:BASE64_ARCH_KERNEL_LIST ] && continue
        echo "FAIL: $file includes $name, a computed include: only base64/Kernels.h has one, of BASE64_ARCH_KERNEL_LIST"
        fail=1
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' "$file")
    if [ "$file_layer" = simd ]; then
        report=$(check_arch_neutral "$file")
        if [ -n "$report" ]; then
            printf '%s\n' "$report"
            fail=1
        fi
    fi
done < <(find base64 plugin host -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.inc' \
                                          -o -name '*.cpp' -o -name '*.rc' \) 2>/dev/null | sort)

if [ "$checked" = 0 ]; then
    echo "FAIL: no source files found under $PWD"
    exit 1
fi
[ "$fail" = 0 ] && echo "ok: $checked files include only what their layer may use; simd/ names no arch"
exit "$fail"

#!/bin/bash
# Checks the built plug-in file itself: exactly one export, REALPluginMain,
# and on Windows a self-contained DLL importing only Windows' own DLLs, with
# a version resource, relocatable, non-executable data, no time stamp and
# no debug sections (on ARM64 too, with no frame that needs a stack probe
# and no use of x18); on AArch64 Linux, a 64-bit AArch64 file importing only
# the C library; on macOS, a universal dylib of an x86_64 and an arm64 slice,
# each importing only what libSystem's stub lists, with its minimum OS, and
# the arm64 one signed with page hashes that match its pages.
# Usage: artifact_test.sh LIBRARY SYSTEM [PROCESSOR]
set -u
lib=$1
system=$2
processor=${3:-}
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi; }
# The version resource's strings are UTF-16: each field name, then its value.
check_version_resource() {
    local resource field
    resource=$(strings -el "$lib")
    value() { printf '%s\n' "$resource" | grep -A1 -x "$1" | sed -n 2p; }
    for field in FileDescription ProductName FileVersion ProductVersion LegalCopyright; do
        echo "  $field: $(value $field)"
        check "version resource has $field" '[ -n "$(value $field)" ]'
    done
    check "version resource names the product" '[ "$(value ProductName)" = Base64Plugin ]'
}

if [ "$system" = Windows ] && [ "$processor" = ARM64 ]; then
    # No binutils here read ARM64 PE files: LLVM's tools do.
    tool() { command -v "$1" || command -v "$1-14"; }
    readobj=$(tool llvm-readobj)
    objdump=$(tool llvm-objdump)
    headers=$($readobj --file-headers "$lib")
    exports=$($readobj --coff-exports "$lib" | sed -n 's/^ *Name: \(..*\)$/\1/p' | tr '\n' ' ')
    imports=$($readobj --coff-imports "$lib" | sed -n 's/^ *Name: //p' | sort -u | tr '\n' ' ')
    symbols=$($readobj --coff-imports "$lib" | sed -n 's/^ *Symbol: \([^ ]*\).*/\1/p' | sort | tr '\n' ' ')
    echo "exports: $exports"
    echo "imports: $imports($symbols)"
    field() { printf '%s\n' "$headers" | sed -n "s/^ *$1: //p" | head -1; }
    check "PE32+ for ARM64" '[[ $(field Machine) == *"(0xAA64)"* ]] && [ "$(field Magic)" = 0x20B ]'
    check "a DLL" 'printf "%s\n" "$headers" | grep -q IMAGE_FILE_DLL'
    check "exactly one export, REALPluginMain" '[ "$exports" = "REALPluginMain " ]'
    # The table holds that one address: lld counts ordinals from 0 and
    # leaves slot 0 empty, which Windows skips.
    check "one address in the export table" '[ "$($readobj --coff-exports "$lib" | grep -c "RVA: 0x[1-9a-fA-F]")" = 1 ]'
    check "imports only msvcrt.dll (and KERNEL32.dll)" '[ "$imports" = "msvcrt.dll " ] || [ "$imports" = "KERNEL32.dll msvcrt.dll " ]'
    defs=$(dirname "$0")/../cmake/win-arm64
    listed=$(sed -n '/^EXPORTS/,$p' "$defs"/*.def | grep -v '^EXPORTS' | grep -v '^;' | awk '{print $1}' | sort | tr '\n' ' ')
    check "every import is in the .def files" '[ -z "$(comm -23 <(printf "%s\n" $symbols) <(printf "%s\n" $listed))" ]'
    flags=$(printf '%s\n' "$headers" | sed -n '/ImageOptionalHeader/,/SizeOfStackReserve/p')
    for flag in DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA; do
        check "$flag" '[[ $flags == *IMAGE_DLL_CHARACTERISTICS_$flag* ]]'
    done
    check "no time stamp" '[[ $(field TimeDateStamp) == *"(0x0)"* ]]'
    check "no symbols or debug directory" '[ "$(field SymbolCount)" = 0 ] && [ "$(field DebugRVA)" = 0x0 ]'
    check "no TLS (nothing runs at load)" '[ "$(field TLSTableRVA)" = 0x0 ]'
    code=$($objdump -d "$lib")
    # x18 is the thread's own block on Windows: the code never names it.
    check "no use of x18" '! printf "%s\n" "$code" | grep -qE "\b[xw]18\b"'
    # No frame reaches a page, so no stack probe is needed (the link has
    # none to call): each frame's one subtraction from sp stays below 4096.
    frames=$(printf '%s\n' "$code" | sed -n 's/.*\bsub[[:space:]]*sp, sp, #\(0x[0-9a-f]*\|[0-9]*\)\(, lsl #12\)\{0,1\}$/\1\2/p')
    echo "stack frames: $(printf '%s\n' "$frames" | sort -u | tr '\n' ' ')"
    big() { local f; for f in $frames; do [[ $f == *lsl* ]] && return 0; [ $((f)) -ge 4096 ] && return 0; done; return 1; }
    check "no frame of a page or more" '! big'
    check_version_resource
elif [ "$system" = Windows ]; then
    objdump=i686-w64-mingw32-objdump
    if ! header=$($objdump -f "$lib" 2>/dev/null) || [[ $header != *pei-i386* ]]; then
        objdump=x86_64-w64-mingw32-objdump
        header=$($objdump -f "$lib")
    fi
    private=$($objdump -p "$lib")
    exports=$(printf '%s\n' "$private" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^[[:space:]]*\[ *[0-9]+\] ' | sed 's/.*\] //')
    imports=$(printf '%s\n' "$private" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
    echo "exports: $exports"
    echo "imports: $imports"
    case $objdump in
    i686*) check "PE32 for i386" '[[ $header == *"pei-i386"* ]] && printf "%s\n" "$private" | grep -q "^Magic[[:space:]]*010b"' ;;
    *) check "PE32+ for x86-64" '[[ $header == *"pei-x86-64"* ]]' ;;
    esac
    check "a DLL" 'printf "%s\n" "$private" | grep -q "DLL$"'
    check "exactly one export, REALPluginMain" '[ "$exports" = REALPluginMain ]'
    check "imports only KERNEL32.dll and msvcrt.dll" '[ "$imports" = "KERNEL32.dll msvcrt.dll " ]'
    flags=$(printf '%s\n' "$private" | sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p')
    check "DYNAMIC_BASE" '[[ $flags == *DYNAMIC_BASE* ]]'
    check "NX_COMPAT" '[[ $flags == *NX_COMPAT* ]]'
    case $objdump in x86_64*) check "HIGH_ENTROPY_VA" '[[ $flags == *HIGH_ENTROPY_VA* ]]' ;; esac
    check "no time stamp" 'printf "%s\n" "$private" | grep -q "^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970"'
    check "no debug sections" '! $objdump -h "$lib" | grep -q "\.debug"'
    check "no debug directory" 'printf "%s\n" "$private" | grep -Eq "^Entry 6 0+ 0+ Debug Directory"'
    check_version_resource
elif [ "$system" = Darwin ]; then
    tool() { command -v "$1" || command -v "$1-14"; }
    objdump=$(tool llvm-objdump)
    lipo=$(tool llvm-lipo)
    stub=$(dirname "$0")/../cmake/macos/sdk/usr/lib/libSystem.tbd
    be32() { od -An -tu4 --endian=big -j "$2" -N4 "$1" | tr -d ' '; }
    le32() { od -An -tu4 --endian=little -j "$2" -N4 "$1" | tr -d ' '; }
    byte() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
    check "a universal file of x86_64 and arm64" '[ "$($lipo -archs "$lib" | xargs)" = "x86_64 arm64" ]'
    # The symbols the stub gives a slice: its lines for both CPUs and its own.
    stub_symbols() {
        sed -n '/^exports:/,/^\.\.\./p' "$stub" | awk -v arch="$1" '
            /targets:/ { keep = index($0, arch "-macos") > 0 }
            /symbols:/ && keep { gsub(/.*\[|\].*/, ""); gsub(/,/, " "); print }' | tr ' ' '\n' | grep -v '^$' | sort
    }
    for arch in x86_64 arm64; do
        echo "--- $arch"
        headers=$($objdump --macho --arch=$arch --private-headers "$lib")
        commands=$(printf '%s\n' "$headers" | sed -n 's/^ *cmd //p' | sort | uniq -c | awk '{print $2 ($1 > 1 ? "x" $1 : "")}' | tr '\n' ' ')
        echo "load commands: $commands"
        exports=$($objdump --macho --arch=$arch --exports-trie "$lib" | awk '/^0x/ {print $2}' | tr '\n' ' ')
        echo "exports: $exports"
        check "$arch: exactly one export, _REALPluginMain" '[ "$exports" = "_REALPluginMain " ]'
        dylibs=$(printf '%s\n' "$headers" | awk '/cmd LC_LOAD_DYLIB|cmd LC_LOAD_WEAK_DYLIB|cmd LC_REEXPORT_DYLIB|cmd LC_LAZY_LOAD_DYLIB/ {getline; getline; print $2}' | tr '\n' ' ')
        echo "libraries: $dylibs"
        check "$arch: imports from libSystem alone" '[ "$dylibs" = "/usr/lib/libSystem.B.dylib " ]'
        bound=$($objdump --macho --arch=$arch --bind --lazy-bind "$lib" | awk '$NF ~ /^_|^dyld_/ {print $NF}' | sort -u)
        echo "imports: $(printf '%s\n' "$bound" | tr '\n' ' ')"
        check "$arch: every import is in the libSystem stub" '[ -z "$(comm -23 <(printf "%s\n" "$bound") <(stub_symbols $arch))" ]'
        check "$arch: no weak binds" '[ -z "$($objdump --macho --arch=$arch --weak-bind "$lib" | grep "^__")" ]'
        check "$arch: no text relocations (rebases and binds only in data)" \
            '! $objdump --macho --arch=$arch --rebase --bind --lazy-bind "$lib" | awk "NR > 1 && /^__/" | grep -q "^__TEXT "'
        check "$arch: no LC_RPATH" '[[ $commands != *LC_RPATH* ]]'
        check "$arch: no initializers" '! printf "%s\n" "$headers" | grep -q "__mod_init_func\|__init_offsets"'
        check "$arch: an install name by the file" 'printf "%s\n" "$headers" | grep -A2 "cmd LC_ID_DYLIB" | grep -q "name @loader_path/Base64Plugin.dylib"'
        # The linker states a minimum before 10.14 in the older command,
        # which every macOS reads, and a later one in LC_BUILD_VERSION.
        case $arch in
        x86_64)
            minos=$(printf '%s\n' "$headers" | awk '/cmd LC_VERSION_MIN_MACOSX/ {b = 1} b && /version/ {print $2; exit}')
            check "$arch: LC_VERSION_MIN_MACOSX 10.13" '[ "$minos" = 10.13 ] && [[ $commands != *LC_BUILD_VERSION* ]]' ;;
        arm64)
            minos=$(printf '%s\n' "$headers" | awk '/cmd LC_BUILD_VERSION/ {b = 1} b && /minos/ {print $2; exit}')
            platform=$(printf '%s\n' "$headers" | awk '/cmd LC_BUILD_VERSION/ {b = 1} b && /platform/ {print $2; exit}')
            check "$arch: LC_BUILD_VERSION macos 11.0" '[ "$platform" = macos ] && [ "$minos" = 11.0 ]' ;;
        esac
        if [ $arch = arm64 ]; then
            # x18 is the platform's on macOS: the code never names it.
            check "arm64: no use of x18" '! $objdump -d --arch=arm64 "$lib" | grep -qE "\b[xw]18\b"'
            # The ad-hoc signature: a code directory whose hash of each page
            # of the slice, up to its code limit, is that page's SHA-256.
            slice=$($objdump --macho --universal-headers "$lib" | awk '/^architecture arm64/ {a = 1} a && /offset/ {print $2; exit}')
            dataoff=$(printf '%s\n' "$headers" | awk '/cmd LC_CODE_SIGNATURE/ {c = 1} c && /dataoff/ {print $2; exit}')
            signature_ok() {
                [ -n "$slice" ] && [ -n "$dataoff" ] || return 1
                local blob=$((slice + dataoff))
                [ "$(be32 "$lib" $blob)" = $((0xfade0cc0)) ] || return 1  # a super blob
                local count i cd=""
                count=$(be32 "$lib" $((blob + 8)))
                for ((i = 0; i < count; i++)); do
                    if [ "$(be32 "$lib" $((blob + 12 + 8 * i)))" = 0 ]; then cd=$((blob + $(be32 "$lib" $((blob + 16 + 8 * i))))); fi
                done
                [ -n "$cd" ] && [ "$(be32 "$lib" $cd)" = $((0xfade0c02)) ] || return 1  # a code directory
                [ $(($(be32 "$lib" $((cd + 12))) & 2)) = 2 ] || return 1  # ad hoc: signed by no identity
                local hashes=$((cd + $(be32 "$lib" $((cd + 16)))))
                local slots limit hash_size hash_type page
                slots=$(be32 "$lib" $((cd + 28)))
                limit=$(be32 "$lib" $((cd + 32)))
                hash_size=$(byte "$lib" $((cd + 36)))
                hash_type=$(byte "$lib" $((cd + 37)))
                page=$((1 << $(byte "$lib" $((cd + 39)))))
                echo "signature: $slots page hashes of $page bytes up to $limit, hash type $hash_type"
                [ "$hash_type" = 2 ] && [ "$hash_size" = 32 ] || return 1   # SHA-256
                [ $((slots * page)) -ge "$limit" ] && [ "$limit" -le "$dataoff" ] || return 1
                for ((i = 0; i < slots; i++)); do
                    local start=$((i * page)) size=$page
                    [ $((start + size)) -gt "$limit" ] && size=$((limit - start))
                    local want_hash got_hash
                    want_hash=$(tail -c +$((slice + start + 1)) "$lib" | head -c $size | sha256sum | cut -c1-64)
                    got_hash=$(od -An -tx1 -v -j $((hashes + 32 * i)) -N32 "$lib" | tr -d ' \n')
                    [ "$want_hash" = "$got_hash" ] || { echo "page $i: hash $got_hash, page $want_hash"; return 1; }
                done
            }
            check "arm64: an ad-hoc code signature whose page hashes match" signature_ok
        fi
    done
else
    exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | tr '\n' ' ')
    echo "exports: $exports"
    check "exactly one export, REALPluginMain" '[ "$exports" = "REALPluginMain " ]'
    check "an ELF shared object" 'readelf -h "$lib" | grep -q "DYN"'
    check "no unique symbols that would pin it in memory" '! readelf -s --wide "$lib" | grep -q UNIQUE'
    if [ "$processor" = aarch64 ]; then
        header=$(readelf -h "$lib")
        imports=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort | tr '\n' ' ')
        echo "imports: $imports"
        check "ELF64 for AArch64" '[[ $header == *"Class:"*ELF64* && $header == *"Machine:"*AArch64* ]]'
        check "imports only libc.so.6" '[ "$imports" = "libc.so.6 " ]'
    fi
fi
exit $fail

#!/bin/bash
# Checks the built plug-in file itself: exactly one export, REALPluginMain,
# and on Windows a self-contained DLL importing only Windows' own DLLs, with
# a version resource, relocatable, non-executable data, no time stamp and
# no debug sections; on AArch64 Linux, a 64-bit AArch64 file importing only
# the C library. Usage: artifact_test.sh LIBRARY SYSTEM [PROCESSOR]
set -u
lib=$1
system=$2
processor=${3:-}
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi; }

if [ "$system" = Windows ]; then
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
    # The version resource's strings are UTF-16: each field name, then its value.
    resource=$(strings -el "$lib")
    value() { printf '%s\n' "$resource" | grep -A1 -x "$1" | sed -n 2p; }
    for field in FileDescription ProductName FileVersion ProductVersion LegalCopyright; do
        echo "  $field: $(value $field)"
        check "version resource has $field" '[ -n "$(value $field)" ]'
    done
    check "version resource names the product" '[ "$(value ProductName)" = Base64Plugin ]'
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

#!/bin/bash
# Checks the built plug-in file itself: exactly one export, REALPluginMain,
# and (on Windows) a self-contained PE32 for i386 importing only Windows' DLLs.
set -u
lib=$1
system=$2
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi; }

if [ "$system" = Windows ]; then
    objdump=i686-w64-mingw32-objdump
    header=$($objdump -f "$lib")
    case $header in *x86-64*) objdump=x86_64-w64-mingw32-objdump; header=$($objdump -f "$lib");; esac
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
else
    exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | tr '\n' ' ')
    echo "exports: $exports"
    check "exactly one export, REALPluginMain" '[ "$exports" = "REALPluginMain " ]'
    check "an ELF shared object" 'readelf -h "$lib" | grep -q "DYN"'
    check "no unique symbols that would pin it in memory" '! readelf -s --wide "$lib" | grep -q UNIQUE'
fi
exit $fail

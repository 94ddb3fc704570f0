#!/bin/bash
# plughost from the outside: listing, calls, standard input, a binary round
# trip of a file, and each kind of bad use with its exit status.
set -u
emulator=$1
plughost=$2
plugin=$3
work=$4
no_entry=$5     # a library without REALPluginMain
nil_plugin=$6   # a plug-in whose one method answers nil
mkdir -p "$work"
fail=0
run() { if [ -n "$emulator" ]; then "$emulator" "$plughost" "$@"; else "$plughost" "$@"; fi; }
run_foobar() { printf foobar | run "$@"; }
expect() {  # name, expected status, expected stdout (or - to skip), stderr pattern (or -), command...
    local name=$1 status=$2 out=$3 err=$4; shift 4
    local got_out got_status
    got_out=$("$@" 2>"$work/stderr"; echo "status=$?")
    got_status=${got_out##*status=}
    got_out=${got_out%status=*}
    local ok=1
    [ "$got_status" = "$status" ] || ok=0
    [ "$out" = - ] || [ "$got_out" = "$out" ] || ok=0
    [ "$err" = - ] || grep -q -- "$err" "$work/stderr" || ok=0
    if [ $ok = 1 ]; then echo "ok: $name"; else
        echo "FAIL: $name (status $got_status, stdout '$got_out', stderr '$(cat "$work/stderr")')"; fail=1; fi
}

expect "lists version and declarations" 0 \
"plug-in version 5
Base64Encode(s as String) as String
Base64Decode(s as String) as String
" - run "$plugin"
expect "encodes an argument" 0 "QUI=" - run "$plugin" Base64Encode AB
expect "decodes an argument" 0 "AB" - run "$plugin" Base64Decode "QU I="
expect "empty argument" 0 "" - run "$plugin" Base64Encode ""
expect "reads standard input for -" 0 "Zm9vYmFy" - run_foobar "$plugin" Base64Encode -
expect "reads standard input when TEXT is absent" 0 "Zm9vYmFy" - run_foobar "$plugin" Base64Encode
expect "help" 0 - - run --help
expect "no arguments" 1 - "usage" run
expect "missing file" 2 - "no such file" run "$work/nothing.dll"
printf 'not a library' > "$work/text.dll"
expect "not a library" 2 - "not a loadable library" run "$work/text.dll"
expect "no entry point" 2 - "no REALPluginMain" run "$no_entry"
expect "nil result" 4 - "Nothing returned nil" run "$nil_plugin" Nothing x
expect "unknown method" 3 - "registered: Base64Encode, Base64Decode" run "$plugin" Base64Frobnicate x

expect "--list shows each registration" 0 \
"plug-in version 5
1. Base64Encode(s as String) as String (extra 0)
2. Base64Decode(s as String) as String (extra 0)
" - run --list "$plugin"
expect "--repeat times the calls and writes the last result" 0 "QUJD" "3 calls of Base64Encode on 3 bytes" \
    run --repeat 3 "$plugin" Base64Encode ABC
# With glibc a second line times the calls in a heap that keeps its memory.
case "$plugin" in
    *.so) expect "--repeat with glibc times a warm heap too" 0 "QUJD" "allocator's share of a call" \
              run --repeat 3 "$plugin" Base64Encode ABC ;;
esac
expect "--repeat 0 is bad use" 1 - "at least 1" run --repeat 0 "$plugin" Base64Encode ABC
expect "unknown option" 1 - "unknown option --frobnicate" run --frobnicate "$plugin"
expect "--in and TEXT together" 1 - "not both" run --in "$work/x" "$plugin" Base64Encode ABC
expect "--in of a missing file" 5 - "cannot open" run --in "$work/missing.bin" "$plugin" Base64Encode
expect "--out into a missing folder" 5 - "cannot create" run --out "$work/no/such/dir/out" "$plugin" Base64Encode ABC

# A binary file of every byte value and some random bytes, there and back.
{ for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done; head -c 100000 /dev/urandom; } > "$work/binary.in"
run "$plugin" Base64Encode - < "$work/binary.in" > "$work/binary.b64"
run "$plugin" Base64Decode - < "$work/binary.b64" > "$work/binary.out"
if cmp -s "$work/binary.in" "$work/binary.out" && ! grep -q $'\r' "$work/binary.b64"; then
    echo "ok: binary round trip through standard input and output"
else
    echo "FAIL: binary round trip"; fail=1
fi
rm -f "$work/binary.b64" "$work/binary.out"
run --in "$work/binary.in" --out "$work/binary.b64" "$plugin" Base64Encode &&
    run --in "$work/binary.b64" --out "$work/binary.out" "$plugin" Base64Decode
if cmp -s "$work/binary.in" "$work/binary.out"; then
    echo "ok: binary round trip through --in and --out"
else
    echo "FAIL: binary round trip through --in and --out"; fail=1
fi
exit $fail

#!/bin/bash
# valgrind memcheck over the native test programs that load the plug-in and
# run the codec: any invalid access or leak fails. Needs build/native.
# Prints one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."
build=build/native
plugin=$build/Base64Plugin.so
log=$build/valgrind
mkdir -p "$log"
status=0
programs=0
errors=0
run() {
    local name=$1; shift
    programs=$((programs + 1))
    if valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
            --show-leak-kinds=definite,indirect --log-file="$log/$name.log" "$@" > "$log/$name.out" 2>&1; then
        echo "valgrind: $name clean"
    else
        echo "valgrind: $name FAILED (see $log/$name.log)"; tail -30 "$log/$name.log"
        status=1
        errors=$((errors + 1))
    fi
}
run plugin_test $build/plugin_test "$plugin"
run fault_test $build/fault_test "$plugin"
run bodies_test $build/bodies_test
run codec_test $build/codec_test
run kernels_test $build/kernels_test
run soak_test $build/soak_test "$plugin" 20000 --no-flat-check
echo "valgrind: $programs programs, $errors with errors or leaks"
exit $status

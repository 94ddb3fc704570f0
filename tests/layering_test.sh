#!/bin/bash
# Fails when a file includes from a layer below its own. The codec
# (base64/) includes only itself; the plug-in (plugin/) itself and the
# codec's public header; the stand-in host (host/) itself and the boundary
# header, since it loads the plug-in as a library, as a host does.
# Usage: layering_test.sh SOURCE_DIR
set -u
cd "$1" || exit 2

# The include paths a file of each layer may name, as extended regexes.
allowed_base64='^base64/'
allowed_plugin='^(plugin/|base64/Base64\.h$)'
allowed_host='^(host/|plugin/PluginBoundary\.h$)'

fail=0
checked=0
for layer in base64 plugin host; do
    allowed_var=allowed_$layer
    allowed=${!allowed_var}
    while IFS= read -r file; do
        checked=$((checked + 1))
        while IFS= read -r path; do
            if ! [[ $path =~ $allowed ]]; then
                echo "FAIL: $file includes \"$path\", outside what $layer/ may use"
                fail=1
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(find "$layer" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' \) | sort)
done

if [ "$checked" = 0 ]; then
    echo "FAIL: no source files found under $PWD"
    exit 1
fi
[ "$fail" = 0 ] && echo "ok: $checked files include only their own layer and what it may use"
exit "$fail"

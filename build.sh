#!/bin/bash
# The main job: sets up what is missing, builds the plug-in and plughost for
# every target (win32, the primary one; win64; native Linux x86-64; linux32;
# linux-arm64; the universal macOS dylib; the Windows ARM64 DLL),
# shows the 32-bit DLL at work under Wine, and gathers what ships into dist/.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh build

targets=(win32 win64 native linux32 linux-arm64 macos win-arm64)
for preset in "${targets[@]}"; do
    echo "=== building $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target Base64Plugin plughost
done

dll=build/win32/Base64Plugin.dll
plughost() { WINEPREFIX="$PWD/build/win32/wineprefix" cmake/wine-run.sh build/win32/plughost.exe "$@"; }
echo
echo "--- plughost $dll (under Wine)"
plughost "$dll"
echo "--- plughost $dll Base64Encode 'Hello, plug-in!'"
encoded=$(plughost "$dll" Base64Encode 'Hello, plug-in!')
echo "$encoded"
echo "--- plughost $dll Base64Decode '$encoded'"
plughost "$dll" Base64Decode "$encoded"
echo
echo "--- the macOS dylib's x86_64 slice, through the tests' Mach-O loader"
build/macos/plughost build/macos/Base64Plugin.dylib Base64Encode 'Hello, plug-in!'
echo

# One folder per target: the library, the user's part of the README, checksums.
rm -rf dist
for preset in "${targets[@]}"; do
    folder=dist/$preset
    mkdir -p "$folder"
    for file in build/$preset/Base64Plugin.{dll,so,dylib}; do [ -f "$file" ] && cp "$file" "$folder/"; done
    sed -n '/<!-- user -->/,/<!-- \/user -->/p' README.md | sed '1d;$d' > "$folder/README.md"
    (cd "$folder" && sha256sum Base64Plugin.* README.md > SHA256SUMS && sha256sum --quiet -c SHA256SUMS)
done
echo "Shipped files:"
find dist -type f | sort | while read -r f; do printf '  %-32s %8d bytes\n' "$f" "$(stat -c %s "$f")"; done

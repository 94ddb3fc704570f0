#!/bin/bash
# The main job: sets up what is missing, builds the 32-bit Windows DLL and
# plughost (and the native library), and shows the plug-in at work under Wine.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh build

for preset in win32 native; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target Base64Plugin plughost
done

dll=build/win32/Base64Plugin.dll
plughost() { WINEPREFIX="$PWD/build/win32/wineprefix" cmake/wine-run.sh build/win32/plughost.exe "$@"; }
echo
echo "Built $dll and build/native/Base64Plugin.so"
echo "--- plughost $dll (under Wine)"
plughost "$dll"
echo "--- plughost $dll Base64Encode 'Hello, plug-in!'"
encoded=$(plughost "$dll" Base64Encode 'Hello, plug-in!')
echo "$encoded"
echo "--- plughost $dll Base64Decode '$encoded'"
plughost "$dll" Base64Decode "$encoded"
echo

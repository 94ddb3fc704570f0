#!/bin/bash
# Makes the Wine prefix of a build tree (WINEPREFIX) and waits until Wine has
# finished setting it up, so that the tests that follow never meet a prefix
# still being written.
set -e
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine wineboot --init
wineserver -w

#!/bin/bash
# Runs a Windows program under Wine with a prefix of the build tree's own.
# WINEPREFIX may be set by the caller; otherwise it sits beside the program.
set -e
program=$1
shift
: "${WINEPREFIX:=$(cd "$(dirname "$program")" && pwd)/wineprefix}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$program" "$@"

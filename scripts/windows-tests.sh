#!/usr/bin/env bash
# Cross-builds every target without a window for Windows and runs their tests under Wine,
# in a fresh Wine prefix with one Wine server kept for the whole run.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEPREFIX="$PWD/build/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko: the tests need neither, and their installers would ask for a window.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A server left over from an interrupted run would keep serving the old prefix.
if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

wineserver -p
trap 'wineserver -k || true' EXIT
# Set up the prefix and start Wine's services before anything else runs: services started
# by a test program would inherit its output pipes and keep ctest waiting for them to close.
wine wineboot </dev/null >/dev/null 2>&1

jobs=$(nproc)
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"

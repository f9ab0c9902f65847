#!/usr/bin/env bash
# Cross-builds every target without a window for Windows and runs their tests under Wine,
# in a fresh Wine prefix with one Wine server kept for the whole run.
# scripts/windows-build.sh does this and the window, the installer and the ZIP besides.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-session.sh
start_wine_session

jobs=$(nproc)
# SQLite for the Windows records, from Debian's source (cached); where it cannot be had the
# Windows build keeps no records and their tests skip, with the reason above.
sqlite_status=0
sqlite_prefix=$(scripts/windows-sqlite.sh) || sqlite_status=$?
case "$sqlite_status" in
  0) TAVRIN_SQLITE_MINGW_PREFIX=$(printf '%s\n' "$sqlite_prefix" | tail -n1) ;;
  77) TAVRIN_SQLITE_MINGW_PREFIX="" ;;
  *) echo "windows: SQLite for MinGW failed" >&2; exit "$sqlite_status" ;;
esac
export TAVRIN_SQLITE_MINGW_PREFIX
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"

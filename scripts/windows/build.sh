#!/usr/bin/env bash
# The whole Windows side in one command: Qt for MinGW (from the cache, or built once by
# scripts/windows/qt.sh), the cross build with the window, every test under Wine (the
# window's start-up and production runs on Qt's windows platform), the installer and the
# ZIP, and the installer checked under Wine (scripts/windows/installer-check.sh: install, the
# station folder, a run there, an upgrade that keeps its records, uninstall). The
# installer's path is the last line printed.
#
# Where Qt for MinGW cannot be had in the time allowed (see scripts/windows/qt.sh), the
# window-less Windows build and its tests run as before and the script exits 77 (skipped)
# with the reason.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh
. scripts/lib/mingw.sh
. scripts/lib/wine-session.sh

need_packages test
use_sqlite_for_mingw
use_libpq_for_mingw
use_linux_station_for_windows

started=$(date +%s)
qt_status=0
qt_prefix=$(scripts/windows/qt.sh) || qt_status=$?
say "Qt for MinGW took $(( $(date +%s) - started ))s"

start_wine_session

# The Windows test presets run a failed test once more: now and then Wine ends a program at
# its start, with no output at all (seen in about one run in six, on a different test each
# time); a test that fails twice still fails the run.
if [ "$qt_status" -eq 77 ]; then
  cmake --preset windows
  cmake --build --preset windows -j "$jobs"
  ctest --preset windows -j "$jobs"
  skip "the window, the installer and the ZIP: no Qt for MinGW (reason above)"
fi
[ "$qt_status" -eq 0 ] || { say "Qt for MinGW failed"; exit "$qt_status"; }
qt_prefix=$(printf '%s\n' "$qt_prefix" | tail -n1)

# The build tree's programs find Qt's libraries and the MinGW runtime through Wine's
# search path; the installed ones must not need it, and are started without it below.
export TAVRIN_QT_MINGW_PREFIX="$qt_prefix"
WINEPATH="Z:$qt_prefix/bin;$(mingw_runtime_path)${WINEPATH:+;$WINEPATH}"
export WINEPATH

cmake --preset windows-window
cmake --build --preset windows-window -j "$jobs"
ctest --preset windows-window -j "$jobs"

build=build/windows-window
rm -f "$build"/tavrin-*-win64.exe "$build"/tavrin-*-win64.zip
(cd "$build" && cpack >/dev/null)
installer=$(ls "$build"/tavrin-*-win64.exe)
zip=$(ls "$build"/tavrin-*-win64.zip)
installer=$(realpath "$installer")

# The installer as an administrator and the operators meet it, under Wine: install, a run in
# the station folder, an upgrade to a later version that keeps the station's records, and
# the uninstall.
scripts/windows/installer-check.sh "$build" "$installer" "$zip" "$jobs"
say "installer installed, upgraded, started and uninstalled under Wine; ZIP: $(realpath "$zip")"
echo "$installer"

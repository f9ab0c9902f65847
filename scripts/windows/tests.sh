#!/usr/bin/env bash
# Cross-builds every target without a window for Windows and runs their tests under Wine,
# in a fresh Wine prefix with one Wine server kept for the whole run.
# scripts/windows/build.sh does this and the window, the installer and the ZIP besides.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh
. scripts/lib/wine-session.sh
start_wine_session

use_sqlite_for_mingw
use_libpq_for_mingw
use_linux_station_for_windows
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"

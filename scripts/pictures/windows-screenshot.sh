#!/usr/bin/env bash
# Takes docs/screenshot-windows.png: the cross-built window under Wine on a virtual X
# display, on Qt's windows platform (FreeType engine, as the Wine runs use). Run
# scripts/windows/build.sh first: it builds build/windows-window and fills the Qt cache.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh
. scripts/lib/mingw.sh
. scripts/lib/wine-session.sh
qt_prefix=$(TAVRIN_QT_BUILD=never scripts/windows/qt.sh | tail -n1)
bin=build/windows-window/src/ui/tavrin.exe
[ -f "$bin" ] || fail "no $bin: run scripts/windows/build.sh first"
out=docs/screenshot-windows.png
shot=$(mktemp --suffix=.png)
wine_environment "$repo/build/wine-prefix-screenshot"
WINEPATH="Z:$qt_prefix/bin;$(mingw_runtime_path)"
export WINEPATH
trap 'rm -f "$shot"; wineserver -k 2>/dev/null || true' EXIT
# No window manager runs on the virtual display: Wine draws the window's frame itself.
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  wine wineboot </dev/null >/dev/null 2>&1
  wine "$1" -platform windows:fontengine=freetype & pid=$!
  sleep 8
  import -window root "$2"
  kill "$pid"; wait "$pid" 2>/dev/null || true
' _ "$bin" "$shot"
convert "$shot" -trim +repage "$out"
echo "wrote $out"

#!/usr/bin/env bash
# Takes docs/screenshot.png: the window on a virtual X display (Xvfb), with its Chinese
# texts in the dialog font. Needs xvfb and imagemagick (scripts/install-deps.sh has both).
#   scripts/pictures/screenshot.sh [path/to/tavrin]     (default: the release build)
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/release/src/ui/tavrin}
out=docs/screenshot.png
mkdir -p docs
shot=$(mktemp --suffix=.png)
trap 'rm -f "$shot"' EXIT
# No window manager runs on the virtual display, so the picture is the window's client area.
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  "$1" --device-root /nonexistent & pid=$!
  sleep 3
  import -window root "$2"
  kill "$pid"; wait "$pid" 2>/dev/null || true
' _ "$bin" "$shot"
convert "$shot" -trim +repage "$out"
echo "wrote $out"

#!/usr/bin/env bash
# The shift report looked at in a real browser: records from two stations' logs and a
# refused run, the page written by tavrin-cli, a headless Chromium screenshot of it, and
# the chart's bars found among the screenshot's pixels. Skips (77) without Chromium or
# ImageMagick. Usage: report_screenshot.sh TAVRIN_CLI KEEP_PNG
set -euo pipefail
cli=$1
keep=$2

browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "skipped: no chromium on PATH"; exit 77; }
command -v convert >/dev/null || { echo "skipped: no ImageMagick convert"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

line() {  # time, run number, serial
  printf '[%s](%04d) pt=K20,sn=%s,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n' "$1" "$2" "$3"
}
{
  line "2023-05-30 08:10:00" 1 E823050001
  line "2023-05-30 08:20:00" 2 E823050002
  line "2023-05-30 09:05:00" 3 E823050003
  line "2023-05-30 10:40:00" 4 E823050004
} > east.txt
{
  line "2023-05-30 08:15:00" 1 E823050101
  line "2023-05-30 09:15:00" 2 E823050102
  line "2023-05-30 09:25:00" 3 E823050103
  line "2023-05-30 09:35:00" 4 E823050004
} > west.txt
"$cli" records import-log east.txt --station line-east --records r.db >/dev/null
"$cli" records import-log west.txt --station line-west --records r.db >/dev/null
# A refused run, so that the failures table has a row.
"$cli" produce --serial 0 --records r.db --device-root "$work" 2>/dev/null && exit 1
"$cli" records report --html report.html --records r.db

grep -q '<svg id="runs-per-hour"' report.html
grep -q 'E823050004' report.html
if grep -Eq '<script|src=|href=|url\(|@import' report.html; then echo "the page must be self-contained"; exit 1; fi

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars --disable-dev-shm-usage
       --user-data-dir="$work/profile" --window-size=1000,900 --screenshot="$work/shot.png")
# The browser will not start as root without this; the project's users are not root.
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
timeout 120 "$browser" "${flags[@]}" "file://$work/report.html" >browser.log 2>&1 || {
  cat browser.log; exit 1; }
[ -s shot.png ] || { echo "no screenshot"; cat browser.log; exit 1; }
cp shot.png "$keep"

# The bars of the two stations, in their two colours, drawn in enough pixels to be bars.
count() { convert shot.png -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:mean*w*h]' info:; }
east=$(count '#1f77b4')
west=$(count '#ff7f0e')
echo "bar pixels: line-east $east, line-west $west"
awk -v e="$east" -v w="$west" 'BEGIN { exit !(e > 2000 && w > 2000) }'

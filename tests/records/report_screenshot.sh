#!/usr/bin/env bash
# The shift report looked at in a real browser: a day of two stations (records_report_day
# writes their logs and the records of the afternoon), the logs brought in with
# `tavrin-cli records import-log`, a refused run of today made by `tavrin-cli produce`, the
# page of that day written by tavrin-cli, its counts compared with what the day was made of,
# and a headless Chromium screenshot of it with the chart's bars, its scale and the box of
# the unconfirmed runs found among its pixels. Skips (77) without Chromium or ImageMagick.
# Usage: report_screenshot.sh TAVRIN_CLI RECORDS_REPORT_DAY KEEP_PNG
# The screenshot in docs/ is made so, from the dev build:
#   bash tests/records/report_screenshot.sh build/dev/tools/cli/tavrin-cli \
#     build/dev/tests/records/records_report_day docs/shift-report.png
set -euo pipefail
cli=$(realpath "$1")
day=$(realpath "$2")
keep=$(realpath "$3")

browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "skipped: no chromium on PATH"; exit 77; }
command -v convert >/dev/null || { echo "skipped: no ImageMagick convert"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "$*"; exit 1; }

"$day" "$work" > expected.txt
declare -A want
while read -r key a b; do
  if [ -n "${b-}" ]; then want["$key $a"]=$b; else want[$key]=$a; fi
done < expected.txt

# The afternoon is in the records already; import-log adds the morning and counts the rest.
for station in line-east line-west; do
  logged=${want["logged $station"]}
  recorded=${want["recorded $station"]}
  took=$("$cli" records import-log "$station.txt" --station "$station" --records records.db)
  expect="took $logged of $logged lines: added $((logged - recorded)), already recorded $recorded, unreadable 0"
  [ "$took" = "$expect" ] || fail "import-log of $station: '$took', expected '$expect'"
done
# A refused run of today: outside the day asked for, so in none of the counts below.
"$cli" produce --serial 0 --records records.db --device-root "$work" 2>/dev/null && exit 1
"$cli" records report --html report.html --records records.db --since 2023-05-30 --until 2023-05-30

page=$(cat report.html)
has() { [[ $page == *"$1"* ]] || fail "the page lacks: $1"; }
failed=$((want[runs] - want[successes]))
has '<html lang="en">'
has "${want[runs]} production runs: ${want[successes]} successful, $failed did not succeed"
has 'Records asked for: since 2023-05-30 00:00:00, until 2023-05-30 23:59:59.'
has "Printers: <b>${want[printers]}</b>"
has "<b>${want[unknown]}</b> of those runs were on a printer not known"
has "${want[unconfirmed]} unconfirmed runs: ${want[open]} to check"
for key in "${!want[@]}"; do
  case $key in
    "station "*) has "<tspan>${key#station }</tspan>: ${want[$key]} runs" ;;
    "failure "*) has "<td>${key#failure }</td><td class=\"n\">${want[$key]}</td>" ;;
  esac
done
# Chinese messages say so; the page is English.
has '<span lang="zh">设备命令返回失败</span>'
[ "$(grep -c 'lang="zh"' <<<"${page%%<body>*}")" -eq 0 ] || fail "the page's head is not English"
# A scale of round ticks, more than the top one.
ticks=$(grep -o '<text class="tick"[^>]*>[0-9]*</text>' report.html | sed 's/.*>\([0-9]*\)<.*/\1/' | tr '\n' ' ')
[ "$(wc -w <<<"$ticks")" -ge 3 ] || fail "the chart's scale has too few ticks: $ticks"
# The serials that the morning's old release gave twice.
grep -q '<td>E823050004</td>' report.html || fail "E823050004 is not among the serials given twice"
grep -q '<svg id="runs-per-hour"' report.html || fail "no chart"
if grep -Eq '<script|src=|href=|url\(|@import' report.html; then fail "the page must be self-contained"; fi

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars --disable-dev-shm-usage
       --user-data-dir="$work/profile" --window-size=1100,1900 --screenshot="$work/shot.png")
# The browser will not start as root without this; the project's users are not root.
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
timeout 120 "$browser" "${flags[@]}" "file://$work/report.html" >browser.log 2>&1 || {
  cat browser.log; exit 1; }
[ -s shot.png ] || { echo "no screenshot"; cat browser.log; exit 1; }
# Kept without the empty end of the window, in few colours (a third of the size).
convert shot.png -trim +repage -bordercolor white -border 24 -strip +dither -colors 128 "$keep"

# Pixels of one colour in the screenshot.
count() { convert shot.png -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:mean*w*h]' info:; }
east=$(count '#1f77b4')
west=$(count '#ff7f0e')
grid=$(count '#d9d9d9')
box=$(count '#b00020')
echo "bar pixels: line-east $east, line-west $west; scale lines $grid; unconfirmed box $box"
# The bars of the two stations in their colours, the scale's lines across the chart, and
# the red frame of the unconfirmed runs.
awk -v e="$east" -v w="$west" -v g="$grid" -v b="$box" \
  'BEGIN { exit !(e > 10000 && w > 10000 && g > 600 && b > 2000) }' ||
  fail "the screenshot does not show the chart's bars, its scale and the unconfirmed runs"

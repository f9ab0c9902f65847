#!/usr/bin/env bash
# Takes docs/line-window.png: the line station window (tavrin --line) on a virtual X display
# (Xvfb), with printers the simulator plays on its slots: configured, refused, replugged,
# still configuring, two with one USB serial, one on a port the slot table does not list.
# Needs xvfb and imagemagick (scripts/install-deps.sh has both).
#   scripts/pictures/line-screenshot.sh [build folder]     (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/release}")
out=$PWD/docs/line-window.png
mkdir -p docs
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -z "$sim_pid" ] || { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

"$build/tools/cli/tavrin-cli" line --write-profile line.toml --model K24 --serial E823050001 \
  --languages Chinese,English --default-language Chinese \
  --slot 1=1-1.1 --slot 2=1-1.2 --slot 3=1-1.3 --slot 4=1-1.4 \
  --slot 5=1-1.5 --slot 6=1-1.6 --slot 7=1-1.7 --slot 8=1-1.8
mkdir root
"$build/tools/printer-sim/tavrin-printer-sim" --device-root root --control --state-dir state \
  >sim.log 2>&1 & sim_pid=$!
for _ in $(seq 100); do [ -S root/control ] && break; sleep 0.1; done
[ -S root/control ] || { cat sim.log >&2; exit 1; }

# The script the virtual display runs: the window, the printers plugged one after another,
# the picture once the last runs have ended (the slow printer's reply is still to come).
cat >show.sh <<'SHOW'
set -euo pipefail
send() {
  python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n"); s.shutdown(socket.SHUT_WR)
answer = s.makefile().read()
sys.exit(0 if answer.rstrip().endswith("ok") else answer)' root/control "$1"
}
"$1" --line line.toml --device-root root --records none & window=$!
sleep 3
send 'plug a --usb-port 1-1.1 --serial PRN-0001'
send 'plug b --usb-port 1-1.2 --serial PRN-0002 --refuse-frame 1'
send 'plug c --usb-port 1-1.3 --serial PRN-0003'
sleep 2
send 'unplug c'
sleep 1.5
send 'plug c --usb-port 1-1.3 --serial PRN-0003'
send 'plug d --usb-port 1-1.4 --serial PRN-0004 --late-frame 1 --late-ms 25000'
send 'plug e --usb-port 1-1.5 --serial PRN-TWIN'
send 'plug f --usb-port 1-1.6 --serial PRN-TWIN'
send 'plug g --usb-port 1-2.1 --serial PRN-0009'
sleep 3
import -window root "$2"
kill "$window"; wait "$window" 2>/dev/null || true
SHOW
# No window manager runs on the virtual display, so the picture is the window's client area.
xvfb-run -a -s "-screen 0 1280x900x24" bash show.sh "$build/src/ui/tavrin" "$work/shot.png"
convert "$work/shot.png" -trim +repage "$out"
echo "wrote $out"

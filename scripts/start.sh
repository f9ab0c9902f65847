#!/usr/bin/env bash
# One command from a fresh Debian machine to a working window without hardware: installs
# what is missing, builds the optimised window and simulator (`app` preset), starts the
# printer simulator on a pseudo-terminal under a temporary device root and the window
# connected to it. Closing the window stops the simulator. With a real printer attached,
# run `tavrin` with no option.
#   [TAVRIN_JOBS=N] scripts/start.sh [window options, e.g. --lang en]
# Without a display (no DISPLAY, no WAYLAND_DISPLAY) it starts itself on a virtual one
# (xvfb-run), where the window runs unseen until Ctrl+C.
set -euo pipefail

# Before anything is installed or built: a look at the help must change nothing.
for arg in "$@"; do
  case "$arg" in
    -h | --help)
      cat <<'HELP'
Usage: [TAVRIN_JOBS=N] scripts/start.sh [WINDOW OPTIONS]

Starts the Tavrin window on a simulated printer, without hardware: installs the Debian
packages the window and the simulator need (scripts/install-deps.sh run, through sudo
when not root), builds the optimised window and simulator (CMake preset "app", in
build/app), starts tavrin-printer-sim on a pseudo-terminal under a temporary device root
and the window connected to it. Closing the window stops the simulator and removes the
temporary folder. Without a display (no DISPLAY, no WAYLAND_DISPLAY) it runs on a virtual
one (xvfb-run), unseen, until Ctrl+C.

Arguments:
  WINDOW OPTIONS   passed on to the window, e.g. --lang en (see tavrin --help)
  -h, --help       print this help and exit, starting nothing

Environment:
  TAVRIN_JOBS=N    build jobs (default: every core)
  TMPDIR           where the temporary device root goes (default /tmp)
HELP
      exit 0
      ;;
  esac
done

cd "$(dirname "$0")/.."
. scripts/lib/common.sh

# Only what the window and the simulator need, a virtual display included; the tests'
# packages come with scripts/test.sh.
need_packages run

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  [ -z "${TAVRIN_START_VIRTUAL_DISPLAY:-}" ] || fail "xvfb-run gave no display"
  say "no display found (DISPLAY and WAYLAND_DISPLAY are unset): starting on a virtual display"
  TAVRIN_START_VIRTUAL_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$repo/scripts/start.sh" "$@"
fi

cmake --preset app
cmake --build --preset app -j "$jobs" --target tavrin tavrin-printer-sim

build=build/app
sim="$build/tools/printer-sim/tavrin-printer-sim"
window="$build/src/ui/tavrin"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-demo.XXXXXX")
sim_pid=""

stop_simulator() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=""
  rm -rf "$work"
}
trap stop_simulator EXIT
trap 'exit 130' INT TERM

"$sim" --device-root "$work/root" --state-dir "$work/printer" >"$work/simulator.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -qx ready "$work/simulator.log" 2>/dev/null && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    say "the printer simulator ended at start:"
    cat "$work/simulator.log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -qx ready "$work/simulator.log" || fail "the printer simulator did not get ready within 10 s"

# A few files to import: choose this folder with "浏览文件夹" and the type "作业" or "图片".
samples="$work/import-samples"
mkdir -p "$samples"
printf 'demo job 1\n' >"$samples/demo1.xjob"
printf 'demo job 2\n' >"$samples/demo2.xjob"
cp src/ui/resources/icons/tavrin-48.png "$samples/logo.png"

cat <<INFO
Printer simulator running (pid $sim_pid) under $work/root.
Files for a data import:     $samples
What the printer receives:   $work/printer (removed when the window closes)
Production log:              $(pwd)/TavrinLog.txt
INFO
if [ -n "${TAVRIN_START_VIRTUAL_DISPLAY:-}" ]; then
  echo "The window runs on the virtual display $DISPLAY; Ctrl+C ends it."
fi

"$window" --device-root "$work/root" "$@"

#!/bin/sh
# Runs inside the bench's guest (busybox sh, the host's file system at /host). Plays a USB
# printer with the project's simulator on the printer gadget, bound to the dummy host
# controller so that usblp sees it, and runs one scenario of the host-side client against
# /dev/usb/lp0 through the project's own locator and channel. The line scenario instead
# makes two gadgets, one on each of two dummy controllers, and hands them to the line
# client. Parameters come from params.sh (written by usb_bench.sh): SCENARIO, VID, PID,
# SIM, CLIENT, CLI, LINE_CLIENT, BENCH.
say() { echo "TAVRIN-USB: $*"; }

gadgets=/sys/kernel/config/usb_gadget
gadget=$gadgets/tavrin
# The chroot sees the same kernel objects as this script, at the host's own paths.
in_host="chroot /host /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp ASAN_OPTIONS=detect_leaks=1"

# A printer gadget with the build's identifiers and the given USB serial, not plugged yet.
# Each gets its own /dev/g_printerN, numbered in the order the gadgets are made.
make_gadget() {  # folder, serial
  mkdir "$1" || return 1
  echo "0x$VID" >"$1/idVendor"
  echo "0x$PID" >"$1/idProduct"
  echo 0x0200 >"$1/bcdUSB"
  mkdir "$1/strings/0x409"
  echo "$2" >"$1/strings/0x409/serialnumber"
  echo "Tavrin bench" >"$1/strings/0x409/manufacturer"
  echo "Handheld coder" >"$1/strings/0x409/product"
  mkdir "$1/configs/c.1"
  mkdir "$1/functions/printer.usb0"
  echo 10 >"$1/functions/printer.usb0/q_len"
  echo "MFG:Tavrin;MDL:Bench;CMD:PJL,ACL;CLS:PRINTER;" >"$1/functions/printer.usb0/pnp_string"
  ln -s "$1/functions/printer.usb0" "$1/configs/c.1/"
}

plug() {
  make_gadget "$gadget" TB0001 && echo dummy_udc.0 >"$gadget/UDC"
}

wait_for() {  # path, tenths of a second
  n=0
  while [ ! -e "$1" ]; do
    n=$((n + 1))
    [ "$n" -gt "$2" ] && return 1
    sleep 0.1
  done
}

mount -t proc proc /host/proc
mount -t sysfs sysfs /host/sys
mount -t configfs configfs /host/sys/kernel/config
mount -t devtmpfs devtmpfs /host/dev
mount -t tmpfs tmpfs /host/tmp
# The guest's own /tmp hides the host's; a tree checked out under /tmp (as CI may do) comes
# back through its own share, at its own path.
mkdir -p "/host$PROJECT"
if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose project "/host$PROJECT"; then
  say "RESULT $SCENARIO FAIL cannot mount the project tree $PROJECT"
  exit 1
fi

# The line station: two gadgets, plugged and unplugged by the line client itself, which
# also runs their simulators and tavrin-cli line (see usb_line_client.cpp).
if [ "$SCENARIO" = line ]; then
  # No udev daemon runs here; the host's /run/udev, seen through the share, would have the
  # station's watch wait for udev's events instead of the kernel's.
  if ! mount -t tmpfs tmpfs /host/run; then
    say "RESULT $SCENARIO FAIL cannot mount the guest's own /run"
    exit 1
  fi
  if [ ! -e /sys/class/udc/dummy_udc.1 ]; then
    say "RESULT $SCENARIO FAIL no second dummy controller (dummy_hcd.num=2 not taken)"
    exit 1
  fi
  if ! make_gadget "$gadgets/tavrin0" TB1001 || ! make_gadget "$gadgets/tavrin1" TB1002; then
    say "RESULT $SCENARIO FAIL gadget configuration"
    exit 1
  fi
  timeout 150 $in_host "$LINE_CLIENT" --cli "$CLI" --sim "$SIM" --work /tmp/line \
    --gadget "$gadgets/tavrin0=dummy_udc.0" --gadget "$gadgets/tavrin1=dummy_udc.1"
  rc=$?
  if [ "$rc" -eq 0 ]; then
    say "RESULT $SCENARIO PASS"
  else
    say "RESULT $SCENARIO FAIL line client exit $rc"
  fi
  exit "$rc"
fi

if ! plug; then say "RESULT $SCENARIO FAIL gadget configuration"; exit 1; fi
if ! wait_for /dev/g_printer0 50 || ! wait_for /dev/usb/lp0 100; then
  say "RESULT $SCENARIO FAIL no /dev/g_printer0 or /dev/usb/lp0 after plugging the gadget"
  exit 1
fi
say "PLUGGED $VID:$PID as $(ls /sys/class/usbmisc)"

# One simulator per boot: the gadget keeps what it received queued after its reader closes.
sim_args=""
client_args=""
case "$SCENARIO" in
  exchange) client_args="--gtest_filter=UsbPrinter.*:Sizes/UsbFileTransfer.*" ;;
  unplug-write) client_args="--gtest_filter=UsbUnplug.DuringFileData*" ;;
  unplug-read) sim_args="--silent-frame 1"; client_args="--gtest_filter=UsbUnplug.WhileWaitingForTheReply*" ;;
  silent) sim_args="--silent-frame 1"; client_args="--gtest_filter=UsbSilent.*" ;;
  stalled) sim_args="--stop-after-bytes 262144"; client_args="--gtest_filter=UsbStalled.*" ;;
  late) sim_args="--late-frame 1 --late-frame 3 --late-ms 4000 --refuse-frame 2 --refuse-frame 4 --split-reply-frame 5"; client_args="--gtest_filter=UsbLate.*" ;;
  produce | import | channel-bench) ;;
  *) say "RESULT $SCENARIO FAIL unknown scenario"; exit 1 ;;
esac

mkdir -p /host/tmp/sim
$in_host "$SIM" --gadget /dev/g_printer0 --state-dir /tmp/sim $sim_args >/tmp/sim.log 2>&1 &
sim_pid=$!
sleep 0.5
if ! kill -0 "$sim_pid" 2>/dev/null; then
  cat /tmp/sim.log
  say "RESULT $SCENARIO FAIL the simulator did not start"
  exit 1
fi

# A production run of the command-line twin, end to end: the printer takes over the block
# (product name, splice rows) and the run appends its log line.
run_produce() {
  mkdir -p /host/tmp/work
  timeout 120 $in_host /bin/sh -c 'cd /tmp/work && exec "$0" produce --model K20 --serial E823050001 --splice' \
    "$CLI" >/tmp/cli.log 2>&1
  cli_rc=$?
  sed 's/^/  cli| /' /tmp/cli.log
  [ "$cli_rc" -eq 0 ] || { say "produce: tavrin-cli exit $cli_rc"; return 1; }
  config=/host/tmp/sim/config.txt
  sed 's/^/  config| /' "$config"
  for line in "product name=K20" "splice mode=2"; do
    grep -q "^$line" "$config" || { say "produce: the printer did not take \"$line\""; return 1; }
  done
  log=/host/tmp/work/TavrinLog.txt
  [ -f "$log" ] && [ "$(wc -l <"$log")" -eq 1 ] || { say "produce: not one log line"; return 1; }
  serial=$(sed -n 's/^serial number=//p' "$config" | tr -d '\r')
  sed "s/^/  log| /" "$log"
  grep -q "$serial" "$log" || { say "produce: the log line lacks the serial $serial sent"; return 1; }
}

# The data import of the command-line twin, end to end: three jobs (one empty, one of
# several pieces) and a file of another type that must stay behind.
run_import() {
  jobs=/host/tmp/jobs
  stored=/host/tmp/sim/fs/data/jobs
  mkdir -p "$jobs"
  dd if=/dev/urandom of="$jobs/small.xjob" bs=100 count=1 2>/dev/null
  dd if=/dev/urandom of="$jobs/large.xjob" bs=1024 count=300 2>/dev/null
  : >"$jobs/empty.xjob"
  echo "not a job" >"$jobs/notes.txt"
  # Output to a file: on the console (a terminal) the progress bar would be redrawn in place.
  timeout 120 $in_host "$CLI" import --folder /tmp/jobs --type jobs >/tmp/cli.log 2>&1
  cli_rc=$?
  sed 's/^/  cli| /' /tmp/cli.log
  [ "$cli_rc" -eq 0 ] || { say "import: tavrin-cli exit $cli_rc"; return 1; }
  for job in small large empty; do
    cmp "$jobs/$job.xjob" "$stored/$job.xjob" || {
      say "import: $job.xjob is not stored as sent"
      return 1
    }
  done
  [ ! -e "$stored/notes.txt" ] || { say "import: notes.txt was imported"; return 1; }
  grep -q "files=3" /host/tmp/sim/syncs.txt || {
    say "import: no file sync after three files: $(cat /host/tmp/sim/syncs.txt 2>&1)"
    return 1
  }
}

# Inside the host's bound on the whole boot, so that a hang still shows which test it was
# and what the simulator said.
if [ "$SCENARIO" = produce ]; then
  run_produce
  rc=$?
elif [ "$SCENARIO" = import ]; then
  run_import
  rc=$?
elif [ "$SCENARIO" = channel-bench ]; then
  timeout 150 $in_host "$BENCH" --device /dev/usb/lp0 $BENCH_ARGS
  rc=$?
else
  timeout 120 $in_host "$CLIENT" --udc "$gadget/UDC" --state-dir /tmp/sim $client_args
  rc=$?
fi
say "simulator output:"
sed 's/^/  sim| /' /tmp/sim.log
if [ "$rc" -eq 0 ]; then
  say "RESULT $SCENARIO PASS"
else
  say "RESULT $SCENARIO FAIL client exit $rc"
fi
# No re-plugging and no waiting for the simulator: re-binding while it holds
# /dev/g_printer0 can crash the guest kernel, and a read blocked in the gadget is not woken
# by an unplug. Powering off ends both. (The line client re-plugs only after killing the
# gadget's simulator.)

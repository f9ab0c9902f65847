#!/bin/bash
# Host side of the real USB test bench: builds (once) the boot image, boots Debian's kernel
# under qemu with the host's file system shared read-only, runs one scenario in the guest
# (guest_bench.sh) and judges it by the guest's result line. Every wait is bounded.
#
#   usb_bench.sh --scenario NAME --work-dir DIR --cache-dir DIR --vid XXXX --pid XXXX
#                --sim PATH --client PATH [--cli PATH] [--line-client PATH]
#                [--bench PATH [--bench-args "..."]]
#
# Exit codes: 0 passed, 1 failed, 77 skipped (qemu or the kernel cannot be had here).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# The source tree with its build folders; shared with the guest a second time (below).
project=$(cd "$here/../.." && pwd)
scenario="" work="" cache="" vid="" pid="" sim="" client="" cli="" line_client="" bench="" bench_args=""
boot_timeout=${TAVRIN_USB_BOOT_TIMEOUT:-180}
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) scenario=$2 ;;
    --work-dir) work=$2 ;;
    --cache-dir) cache=$2 ;;
    --vid) vid=$2 ;;
    --pid) pid=$2 ;;
    --sim) sim=$2 ;;
    --client) client=$2 ;;
    --cli) cli=$2 ;;
    --line-client) line_client=$2 ;;
    --bench) bench=$2 ;;
    --bench-args) bench_args=$2 ;;
    *) echo "usb_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
for v in scenario work cache vid pid sim client; do
  [ -n "${!v}" ] || { echo "usb_bench.sh: --${v/_/-} is required" >&2; exit 2; }
done

skip() { echo "SKIP: $*"; exit 77; }
qemu=${TAVRIN_USB_QEMU:-$(command -v qemu-system-x86_64 || true)}
if [ -z "$qemu" ] || [ ! -x "$qemu" ]; then
  skip "qemu-system-x86_64 not found (Debian package qemu-system-x86)"
fi
case "$scenario" in
  produce | import) [ -n "$cli" ] || { echo "usb_bench.sh: $scenario needs --cli" >&2; exit 2; } ;;
  line)
    if [ -z "$cli" ] || [ -z "$line_client" ]; then
      echo "usb_bench.sh: line needs --cli and --line-client" >&2
      exit 2
    fi ;;
esac
for program in "$sim" "$client" ${cli:+"$cli"} ${line_client:+"$line_client"} ${bench:+"$bench"}; do
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
done

# The cache may serve several checkouts; the image, made from this checkout's scripts, is
# kept with its build.
image="$work/image"
mkdir -p "$cache" "$work"
# Scenarios may run in parallel; the image and the accelerator probe are made once.
exec 9>"$cache/lock"
flock 9
set +e
"$here/make_usb_image.sh" "$cache" "$image" "$here/guest_init.sh"
rc=$?
set -e
[ "$rc" -eq 77 ] && exit 77
[ "$rc" -eq 0 ] || { echo "FAIL: the boot image could not be made"; exit 1; }

# shellcheck disable=SC2054 # the commas belong to qemu's option values
qemu_base=("$qemu" -m 1024 -smp 1 -nographic -monitor none -nic none -no-reboot
  -kernel "$image/vmlinuz" -initrd "$image/initramfs.cpio.gz"
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap
  -virtfs local,path="$project",mount_tag=project,security_model=none,readonly=on,multidevs=remap)

boot() {  # accel args..., then: run dir, log file, seconds[, more kernel arguments]
  local -a accel_opts=()
  while [ "$1" != "--" ]; do accel_opts+=("$1"); shift; done
  shift
  local run=$1 log=$2 seconds=$3 more=${4:-}
  : >"$log"
  timeout --kill-after=5 "$seconds" "${qemu_base[@]}" "${accel_opts[@]}" -serial "file:$log" \
    -append "console=ttyS0 quiet panic=-1 tavrin_run=$run${more:+ $more}" </dev/null >"$log.qemu" 2>&1
}

# KVM only where it really works: /dev/kvm may exist while a guest barely moves under it,
# so a probe boot must reach the guest's script quickly; otherwise software emulation.
boot_id=$(cat /proc/sys/kernel/random/boot_id 2>/dev/null || echo unknown)
accel_file="$cache/accel-$boot_id"
if [ ! -f "$accel_file" ]; then
  accel=tcg
  if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
    probe="$work/probe"
    mkdir -p "$probe"
    printf 'GUEST_SCRIPT=%s\n' "$probe/probe.sh" >"$probe/params.sh"
    echo 'echo "TAVRIN-USB: PROBE OK"' >"$probe/probe.sh"
    if boot -accel kvm -cpu host -- "$probe" "$probe/log" 10 &&
       grep -q "TAVRIN-USB: PROBE OK" "$probe/log"; then
      accel=kvm
    fi
  fi
  rm -f "$cache"/accel-*
  echo "$accel" >"$accel_file"
fi
accel=$(cat "$accel_file")
flock -u 9

run="$work/$scenario"
rm -rf "$run"
mkdir -p "$run"
{
  printf 'GUEST_SCRIPT=%q\n' "$here/guest_bench.sh"
  printf 'SCENARIO=%q\nVID=%q\nPID=%q\nSIM=%q\nCLIENT=%q\n' "$scenario" "$vid" "$pid" "$sim" "$client"
  printf 'CLI=%q\nLINE_CLIENT=%q\nBENCH=%q\nBENCH_ARGS=%q\n' "$cli" "$line_client" "$bench" "$bench_args"
  printf 'PROJECT=%q\n' "$project"
} >"$run/params.sh"

if [ "$accel" = kvm ]; then accel_args=(-accel kvm -cpu host); else accel_args=(-accel tcg); fi
# The line station's two printers need a second dummy controller; the other scenarios keep
# the one they were written for.
kernel_args=""
[ "$scenario" = line ] && kernel_args="dummy_hcd.num=2"
echo "usb bench: scenario $scenario, qemu with $accel, log $run/console.log"
start=$(date +%s)
set +e
boot "${accel_args[@]}" -- "$run" "$run/console.log" "$boot_timeout" "$kernel_args"
qemu_rc=$?
set -e
elapsed=$(($(date +%s) - start))
# The console log, without the firmware's screen control sequences.
sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1bc//g' "$run/console.log" | tr -d '\r' |
  grep -v -e '^$' -e SeaBIOS -e iPXE -e 'Press Ctrl-B' -e 'Booting from ROM' || true
cat "$run/console.log.qemu"
if [ "$qemu_rc" -eq 124 ] || [ "$qemu_rc" -eq 137 ]; then
  echo "FAIL: the guest did not finish within ${boot_timeout}s"
  exit 1
fi
if grep -q "TAVRIN-USB: RESULT $scenario PASS" "$run/console.log"; then
  echo "PASS: scenario $scenario in ${elapsed}s"
  exit 0
fi
echo "FAIL: scenario $scenario (qemu exit $qemu_rc after ${elapsed}s)"
exit 1

#!/bin/sh
# /init of the USB test bench's initramfs. Loads the gadget, printer and 9p modules, mounts
# the host's file system read-only at /host and runs the bench script named on the kernel
# command line (tavrin_run=DIR: DIR/params.sh and the script it names, both on the host).
# Whatever happens, the machine powers off at the end so that qemu exits.
/bin/busybox --install -s /bin
export PATH=/bin

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp

say() { echo "TAVRIN-USB: $*"; }
finish() {
  say "END $1"
  sync
  poweroff -f
  sleep 10
}

# A module's parameters come from the kernel command line as MODULE.PARAM=VALUE, as modprobe
# takes them (busybox's insmod does not look there): dummy_hcd.num=2 gives two controllers.
module_params() {
  for arg in $(cat /proc/cmdline); do
    case "$arg" in "${1%.ko}".*=*) echo "${arg#"${1%.ko}".}" ;; esac
  done
}
while read -r module; do
  # shellcheck disable=SC2046 # one word per parameter
  insmod "/lib/modules/$module" $(module_params "$module") || say "cannot load $module"
done </lib/modules/load-order
mount -t configfs configfs /sys/kernel/config || finish "no configfs"

if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /host; then
  finish "cannot mount the host's file system"
fi

run=""
for arg in $(cat /proc/cmdline); do
  case "$arg" in tavrin_run=*) run=${arg#tavrin_run=} ;; esac
done
if [ -z "$run" ] || [ ! -f "/host$run/params.sh" ]; then
  finish "no bench parameters (tavrin_run=$run)"
fi
set -a
. "/host$run/params.sh"
set +a
say "BOOTED $(cat /lib/modules/release)"
sh "/host$GUEST_SCRIPT"
finish "script exit $?"

#!/bin/bash
# Builds the boot image of the USB test bench: Debian's kernel and a small initramfs with a
# static busybox, the USB gadget and printer modules and virtio 9p, so that the guest can
# mount the host's file system and run the project's binaries unchanged.
#
#   make_usb_image.sh CACHE_DIR OUT_DIR INIT_SCRIPT
#
# CACHE_DIR keeps the downloaded kernel package between builds; OUT_DIR receives vmlinuz and
# initramfs.cpio.gz. Exit code 77 means the image cannot be made here (no kernel package
# obtainable, no static busybox); the reason is printed.
set -euo pipefail

cache=$1
out=$2
init_script=$3
skip() { echo "SKIP: $*" >&2; exit 77; }

modules_wanted=(dummy_hcd libcomposite usb_f_printer usblp 9p 9pnet_virtio virtio_pci configfs)

busybox=/bin/busybox
if [ ! -x "$busybox" ] || [[ "$(LC_ALL=C ldd "$busybox" 2>&1 || true)" != *"not a dynamic"* ]]; then
  skip "no static busybox at $busybox (Debian package busybox-static)"
fi

mkdir -p "$cache" "$out"

# The versioned kernel package that linux-image-amd64 points at. One package, downloaded once.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -1
}
package=$(kernel_package || true)
if [ -z "$package" ]; then
  apt-get update -qq >/dev/null 2>&1 || true
  package=$(kernel_package || true)
fi

deb=""
if [ -n "$package" ]; then
  deb=$(ls -1 "$cache"/"${package}"_*_amd64.deb 2>/dev/null | tail -1 || true)
  if [ -z "$deb" ]; then
    echo "usb bench: downloading $package" >&2
    (cd "$cache" && apt-get download -q "$package" >&2) || true
    deb=$(ls -1 "$cache"/"${package}"_*_amd64.deb 2>/dev/null | tail -1 || true)
  fi
fi
if [ -z "$deb" ]; then
  # Offline: any kernel package fetched before will do.
  deb=$(ls -1 "$cache"/linux-image-*-amd64_*_amd64.deb 2>/dev/null | sort -V | tail -1 || true)
fi
[ -n "$deb" ] || skip "no Debian kernel package obtainable (apt-get download ${package:-linux-image-*-amd64} failed)"

key="$(basename "$deb") $(sha256sum "$init_script" "$0" | sha256sum | cut -c1-16) ${modules_wanted[*]}"
if [ -f "$out/image.key" ] && [ "$(cat "$out/image.key")" = "$key" ] &&
   [ -f "$out/vmlinuz" ] && [ -f "$out/initramfs.cpio.gz" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pkg"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/pkg" ./boot ./lib/modules
release=$(ls "$work/pkg/lib/modules" | head -1)
moddir="$work/pkg/lib/modules/$release"
# The package ships no modules.dep (the installer makes it); busybox's depmod makes the same.
[ -f "$moddir/modules.dep" ] || "$busybox" depmod -b "$work/pkg" "$release"

# Load order: every module after the modules it depends on.
declare -A path_of=() done_=()
while IFS=: read -r path _; do
  name=$(basename "$path" .ko)
  path_of[${name//-/_}]=$path
done <"$moddir/modules.dep"
order=()
add_module() {
  local name=${1//-/_} path dep
  [ -n "${done_[$name]:-}" ] && return 0
  path=${path_of[$name]:-}
  [ -n "$path" ] || { echo "usb bench: module $1 not in $release" >&2; exit 1; }
  for dep in $(grep "^$path:" "$moddir/modules.dep" | cut -d: -f2); do
    add_module "$(basename "$dep" .ko)"
  done
  done_[$name]=1
  order+=("$path")
}
for m in "${modules_wanted[@]}"; do add_module "$m"; done

root="$work/root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,host,lib/modules}
cp "$busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
install -m 0755 "$init_script" "$root/init"
: >"$root/lib/modules/load-order"
for path in "${order[@]}"; do
  cp "$moddir/$path" "$root/lib/modules/"
  basename "$path" >>"$root/lib/modules/load-order"
done
echo "$release" >"$root/lib/modules/release"

(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -6 >"$out/initramfs.cpio.gz.new"
cp "$work/pkg/boot/vmlinuz-$release" "$out/vmlinuz.new"
mv "$out/initramfs.cpio.gz.new" "$out/initramfs.cpio.gz"
mv "$out/vmlinuz.new" "$out/vmlinuz"
echo "$key" >"$out/image.key"
echo "usb bench: image for $release with ${#order[@]} modules in $out" >&2

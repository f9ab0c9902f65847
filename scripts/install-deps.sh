#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Tavrin need, when missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev
  clang clang-format clang-tidy libclang-rt-dev
  qt6-base-dev libgl-dev fonts-wqy-microhei xvfb xauth
  g++-mingw-w64-x86-64-posix wine wine64 nsis unzip
  qemu-system-x86 busybox-static cpio kmod
  imagemagick file dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

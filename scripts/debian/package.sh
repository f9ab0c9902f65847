#!/usr/bin/env bash
# Builds the Debian packages tavrin, tavrin-cli and tavrin-printer-sim in build/package, the
# way Debian builds: installs what making them needs (scripts/install-deps.sh package), then a plain
# Release configure with CMake's default generator and Debian's own flags (dpkg-buildflags,
# full hardening) and warnings as errors, builds only what the packages hold (no tests, no
# benchmarks), and runs `cpack -G DEB`. Prints the paths of the packages, one a line, on
# standard output.
#   TAVRIN_PACKAGE_MAINTAINER="Name <address>" [TAVRIN_JOBS=N] scripts/debian/package.sh [extra cmake options]
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

if [ -z "${TAVRIN_PACKAGE_MAINTAINER:-}" ]; then
  echo "$script_name: set TAVRIN_PACKAGE_MAINTAINER=\"Name <address>\" for the packages' Maintainer field" >&2
  exit 2
fi

need_packages package >&2
build=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads CXXFLAGS and LDFLAGS but not CPPFLAGS, where Debian keeps _FORTIFY_SOURCE.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
# A fresh configure: CMake takes the flags from the environment only on the first one. No
# -G and no CMAKE_GENERATOR: the generator a packager gets (Unix Makefiles), so that a plain
# `cmake -S . -B build && cmake --build build` keeps working.
rm -rf "$build"
env -u CMAKE_GENERATOR cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTAVRIN_WARNINGS_AS_ERRORS=ON -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCH=OFF \
  -DTAVRIN_PACKAGE_MAINTAINER="$TAVRIN_PACKAGE_MAINTAINER" "$@" >&2
cmake --build "$build" -j "$jobs" >&2
(cd "$build" && cpack -G DEB) >&2

# The identifiers the build took (defaults or -D options alike), from its cache. The
# defaults are pid.codes' test pair, which no real printer carries: a udev rule for them
# gives group lp no printer at all.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
vendor=$(cached TAVRIN_VENDOR_ID)
product=$(cached TAVRIN_PRODUCT_ID)
if [ "${vendor,,}" = 1209 ] && [ "${product,,}" = 0001 ]; then
  cat >&2 <<WARNING
$script_name: WARNING: built for the TEST identifiers $vendor:$product, which belong to no real
$script_name: WARNING: printer: the packaged udev rule (60-tavrin-printer.rules) and the programs
$script_name: WARNING: look for that test pair only. For a station, build again with
$script_name: WARNING:   scripts/debian/package.sh -DTAVRIN_VENDOR_ID=XXXX -DTAVRIN_PRODUCT_ID=YYYY
WARNING
fi
ls "$PWD/$build"/*.deb

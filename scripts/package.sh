#!/usr/bin/env bash
# Builds the Debian packages tavrin and tavrin-printer-sim in build/package, the way Debian
# builds: a plain Release configure with Debian's own flags (dpkg-buildflags, full
# hardening) and warnings as errors, every target (tests and benchmarks too), then
# `cpack -G DEB`. Prints the paths of the packages, one a line, on standard output.
#   TAVRIN_PACKAGE_MAINTAINER="Name <address>" scripts/package.sh [extra cmake options]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh

if [ -z "${TAVRIN_PACKAGE_MAINTAINER:-}" ]; then
  echo "package.sh: set TAVRIN_PACKAGE_MAINTAINER=\"Name <address>\" for the packages' Maintainer field" >&2
  exit 2
fi

build=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads CXXFLAGS and LDFLAGS but not CPPFLAGS, where Debian keeps _FORTIFY_SOURCE.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
# A fresh configure: CMake takes the flags from the environment only on the first one.
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_WARNINGS_AS_ERRORS=ON \
  -DTAVRIN_PACKAGE_MAINTAINER="$TAVRIN_PACKAGE_MAINTAINER" "$@" >&2
cmake --build "$build" -j "$jobs" >&2
(cd "$build" && cpack -G DEB) >&2
ls "$PWD/$build"/*.deb

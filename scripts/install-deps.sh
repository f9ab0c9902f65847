#!/usr/bin/env bash
# Installs the Debian packages Tavrin needs, when missing.
#   scripts/install-deps.sh run      what building and running the window needs, also without
#                                    a display (scripts/start.sh)
#   scripts/install-deps.sh package  that and what making the Debian packages needs
#                                    (scripts/debian/package.sh)
#   scripts/install-deps.sh test     all of that and what the tests, the checks and the
#                                    Windows cross build need (scripts/test.sh; the default)
# One package a line, in the set that first needs it.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

# Building the window, the command-line twin and the printer simulator, and running them.
run_packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  libcli11-dev
  # the records' JSON lines
  nlohmann-json3-dev
  # the production records: SQLite on a station, PostgreSQL's client for a line's server
  libsqlite3-dev
  libpq-dev
  # the line station's printer watch
  libudev-dev
  # line profiles (header-only, also for the Windows build)
  libtomlplusplus-dev
  qt6-base-dev
  # the window's translations: lrelease at build time, Qt's own Chinese at run time
  qt6-l10n-tools
  qt6-translations-l10n
  libgl-dev
  fonts-wqy-microhei
  # a window without a desktop session: scripts/start.sh starts itself under xvfb-run
  xvfb
  xauth
)

# The Debian packages, on top of the run set: Debian's build flags (dpkg-buildflags) and
# cpack's library dependencies (dpkg-shlibdeps, and file, with which cpack finds the programs).
package_packages=(
  dpkg-dev
  file
)

# The tests and the checks, on top of the package set.
test_packages=(
  git
  libgtest-dev
  libgmock-dev
  googletest
  libbenchmark-dev
  # fuzz target, style and static checks
  clang
  clang-format
  clang-tidy
  libclang-rt-dev
  # Windows cross build and its tests
  g++-mingw-w64-x86-64-posix
  # SQLite for MinGW is made from Debian's source with its Tcl tools (scripts/windows/sqlite.sh)
  tcl
  wine
  wine64
  # the Windows installer, and a look into the ZIP of the same files
  nsis
  unzip
  # real-USB bench
  qemu-system-x86
  busybox-static
  cpio
  kmod
  # the records' PostgreSQL tests (a server the tests start) and the report in a browser
  postgresql-15
  # the export benchmark's yardstick (bench_export): the sqlite3 program's CSV
  sqlite3
  chromium
  # icons and screenshots
  imagemagick
  # Debian package: check, install, read its man pages, verify its systemd unit
  lintian
  desktop-file-utils
  systemd
  man-db
)

set_name=${1:-test}
case "$set_name" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|package|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"

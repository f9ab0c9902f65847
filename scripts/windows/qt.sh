#!/usr/bin/env bash
# Makes Qt for MinGW-w64 available and prints its install prefix as the last line.
#
# Debian ships no Qt for MinGW, but its archive has the source of the very Qt the Linux
# build uses. That source is cross-built once, with the few modules the window needs, into
# a cache outside the checkout, keyed by the Qt version and the build options:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/tavrin/qt-mingw-<version>-<hash of options>
# Later runs take it from there in seconds.
#
# Exit 77 (skipped) with the reason when the source cannot be had, or when the build would
# not fit the time given to it (TAVRIN_QT_BUILD_BUDGET_MIN, minutes; see below).
# TAVRIN_QT_BUILD=always builds regardless of the estimate, TAVRIN_QT_BUILD=never only
# takes the cache.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh
. scripts/lib/debian-source.sh
. scripts/lib/mingw.sh

qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
[ -n "$qt_version" ] || skip "qt6-base-dev is not installed, so there is no Qt version to match"
# The host tools (moc, rcc, uic) of the cross build are the Linux build's own: the source
# must be the same version.
qt_upstream=${qt_version%%+*}
qt_upstream=${qt_upstream#*:}

# Everything that changes what is built goes into the options, and so into the cache key.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
  -DQT_GENERATE_SBOM=OFF
  # Only QtCore, QtGui, QtWidgets and, for the window's tests, QtTest.
  -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_openssl=OFF
  -DFEATURE_sql_sqlite=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF
  # Debian's source lacks wintab.h, which tablet events need.
  -DFEATURE_tabletevent=OFF
  # Third-party libraries from Qt's own source: Debian has none of them for MinGW.
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON
)
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
# The compiler's version belongs to the key; the rest of the toolchain file serves the
# project's own build as well and may change without touching Qt.
compiler=$($mingw_cxx -dumpfullversion 2>/dev/null || true)
[ -n "$compiler" ] || skip "the MinGW-w64 compiler $mingw_cxx is not installed"
prefix=$cache_root/qt-mingw-$qt_upstream-$(cache_key "$qt_version" "$compiler" "${options[@]}")
stamp=$(cache_stamp "$prefix")

# Qt's own Chinese texts: the translations of Debian's Qt are this very version's, and .qm
# files serve every system. A Qt install carries them in its translations folder, where
# the window and its tests look for them; qttranslations is not built here.
add_translations() {
  mkdir -p "$prefix/translations"
  local qm
  for qm in qtbase_zh_CN.qm qt_zh_CN.qm; do
    [ -f "$prefix/translations/$qm" ] || [ ! -f "/usr/share/qt6/translations/$qm" ] ||
      cp "/usr/share/qt6/translations/$qm" "$prefix/translations/"
  done
}

if [ -f "$stamp" ]; then
  add_translations
  say "Qt $qt_version for MinGW from the cache: $prefix"
  echo "$prefix"
  exit 0
fi

[ "${TAVRIN_QT_BUILD:-auto}" != never ] || skip "no Qt for MinGW in $prefix and TAVRIN_QT_BUILD=never"

# Cost of the build, measured here: 40 CPU-minutes of compiling, the same with 8 jobs on a
# large machine (7.5 minutes) as on two cores (25 minutes); with fetching, configuring and
# installing about 45. The default budget lets a two-core machine build it once (about 23
# minutes, within a CI run's time) and take it from the cache afterwards; a single core
# would take too long, and there the window part skips until the cache is filled
# (TAVRIN_QT_BUILD=always once).
cores=$(nproc)
core_minutes=${TAVRIN_QT_BUILD_CORE_MINUTES:-45}
estimate=$(( (core_minutes + cores - 1) / cores ))
budget=${TAVRIN_QT_BUILD_BUDGET_MIN:-25}
if [ "${TAVRIN_QT_BUILD:-auto}" != always ] && [ "$estimate" -gt "$budget" ]; then
  skip "building Qt for MinGW would take about $estimate minutes on $cores cores, more than the" \
       "$budget minutes allowed (TAVRIN_QT_BUILD_BUDGET_MIN); no cached build in $prefix." \
       "Run with TAVRIN_QT_BUILD=always once to fill the cache"
fi

# The fetched source serves every set of options.
work=$cache_root/qt-mingw-work-$qt_upstream
mkdir -p "$work"
source_dir=$(find "$work" -maxdepth 1 -type d -name "qt6-base-$qt_upstream*" 2>/dev/null | head -n1)
if [ -z "$source_dir" ]; then
  say "fetching the source of qt6-base $qt_version from Debian"
  reason=$(fetch_debian_source qt6-base "$qt_version" "$work") || skip "$reason"
  source_dir=$(find "$work" -maxdepth 1 -type d -name "qt6-base-$qt_upstream*" | head -n1)
  [ -n "$source_dir" ] || skip "the source of qt6-base did not unpack in $work"
fi

jobs=${TAVRIN_QT_JOBS:-$cores}
say "building Qt $qt_version for MinGW with $jobs jobs (estimate: $estimate minutes)"
start=$(date +%s)
rm -rf "$work/build" "$prefix"
cmake -S "$source_dir" -B "$work/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
      "${options[@]}" >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; fail "configuring Qt failed"; }
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; fail "building Qt failed"; }
cmake --install "$work/build" >"$work/install.log" 2>&1 ||
  { tail -n 40 "$work/install.log" >&2; fail "installing Qt failed"; }
seconds=$(( $(date +%s) - start ))
add_translations
echo "built in ${seconds}s with $jobs jobs on $cores cores" >"$stamp"
say "Qt built in ${seconds}s, cached in $prefix"
# The sources and objects are not needed any more; the installed tree is.
rm -rf "$work"
echo "$prefix"

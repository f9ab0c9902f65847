#!/usr/bin/env bash
# Makes SQLite for MinGW-w64 available and prints its install prefix as the last line.
#
# Debian ships no SQLite for MinGW, but its archive has the source of the very SQLite the
# Linux build uses. Of that source only the amalgamation sqlite3.c is made (on the host)
# and compiled with the MinGW compiler into a static library, once, into a cache outside
# the checkout, keyed by the SQLite version, the compiler and the options:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/tavrin/sqlite-mingw-<version>-<hash of options>
# with include/sqlite3.h and lib/libsqlite3.a. Later runs take it from there at once.
#
# Exit 77 (skipped) with the reason when the source cannot be had: the Windows build then
# keeps no records, as a build without SQLite does.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh
. scripts/lib/debian-source.sh
. scripts/lib/mingw.sh

# The Linux build's SQLite, so both builds keep the same file format and behaviour.
version=$(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null || true)
[ -n "$version" ] || skip "libsqlite3-dev is not installed, so there is no SQLite version to match"
upstream=${version%%-*}
upstream=${upstream#*:}
compiler=$($mingw_cc -dumpfullversion 2>/dev/null || true)
[ -n "$compiler" ] || skip "the MinGW-w64 compiler $mingw_cc is not installed"
command -v tclsh >/dev/null || skip "tclsh is not installed: the amalgamation is made with it"

# Everything that changes what is built goes into the key. Thread-safe (serialized) as
# Debian's; no loadable extensions: the program loads none.
cflags=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION)
prefix=$cache_root/sqlite-mingw-$upstream-$(cache_key "$version" "$compiler" "${cflags[@]}")
stamp=$(cache_stamp "$prefix")

if [ -f "$stamp" ]; then
  say "SQLite $version for MinGW from the cache: $prefix"
  echo "$prefix"
  exit 0
fi

start=$(date +%s)
mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/sqlite-mingw-work-XXXXXX")
trap 'rm -rf "$work"' EXIT
say "fetching the source of sqlite3 $version from Debian"
reason=$(fetch_debian_source sqlite3 "$version" "$work/source") || skip "$reason"
source_dir=$(find "$work/source" -maxdepth 1 -type d -name "sqlite3-$upstream*" | head -n1)
[ -n "$source_dir" ] || skip "the source of sqlite3 did not unpack in $work/source"

mkdir -p "$work/build" "$work/prefix/include" "$work/prefix/lib"
(cd "$work/build" && "$source_dir/configure" --disable-tcl >"$work/configure.log" 2>&1 &&
   make sqlite3.c >"$work/make.log" 2>&1) ||
  { tail -n 40 "$work"/*.log >&2; fail "making sqlite3.c failed"; }
say "compiling the amalgamation for MinGW"
$mingw_cc "${cflags[@]}" -c "$work/build/sqlite3.c" -o "$work/build/sqlite3.o"
$mingw_ar rcs "$work/prefix/lib/libsqlite3.a" "$work/build/sqlite3.o"
cp "$work/build/sqlite3.h" "$work/prefix/include/"
cp "$source_dir/LICENSE.md" "$work/prefix/" 2>/dev/null || true
seconds=$(( $(date +%s) - start ))
echo "SQLite $version built in ${seconds}s" >"$(cache_stamp "$work/prefix")"
# Another run may have finished first: its result is the same, keep it.
mv -T "$work/prefix" "$prefix" 2>/dev/null || [ -f "$stamp" ] ||
  fail "cannot install into $prefix"
say "SQLite built in ${seconds}s, cached in $prefix"
echo "$prefix"

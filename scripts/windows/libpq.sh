#!/usr/bin/env bash
# Makes libpq (PostgreSQL's client library) for MinGW-w64 available and prints its install
# prefix as the last line.
#
# Debian ships no libpq for MinGW, but its archive has the source of the very PostgreSQL the
# Linux build's libpq comes from (postgresql-15). Of that source only the client library is
# built (src/interfaces/libpq and what it takes from src/common and src/port), once, into a
# cache outside the checkout, keyed by the PostgreSQL version, the compiler, the options
# and this script:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/tavrin/libpq-mingw-<version>-<hash>
# with include/ (libpq-fe.h and the two headers it includes), lib/libpq.dll.a and
# bin/libpq.dll. Later runs take it from there at once.
#
# No TLS: OpenSSL is not built for MinGW here, so the Windows libpq speaks to the records
# server in the clear (sslmode=require is refused; see docs/windows-window.md).
#
# Exit 77 (skipped) with the reason when the source cannot be had: the Windows build then
# has no PostgreSQL back end, as before.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh
. scripts/lib/debian-source.sh
. scripts/lib/mingw.sh

# The Linux build's libpq, so both speak the same client version.
version=$(dpkg-query -W -f='${Version}' libpq-dev 2>/dev/null || true)
[ -n "$version" ] || skip "libpq-dev is not installed, so there is no PostgreSQL version to match"
upstream=${version%%-*}
upstream=${upstream#*:}
major=${upstream%%.*}
compiler=$($mingw_cc -dumpfullversion 2>/dev/null || true)
[ -n "$compiler" ] || skip "the MinGW-w64 compiler $mingw_cc is not installed"

# Everything that changes what is built goes into the key, this script's text with it.
options=(--host="$mingw_triple" --without-readline --without-zlib --without-icu
         --without-openssl --without-gssapi --without-ldap --disable-nls)
prefix=$cache_root/libpq-mingw-$upstream-$(cache_key "$version" "$compiler" "${options[@]}" \
  "$(sha256sum "$repo/scripts/windows/libpq.sh" | cut -c1-16)")
stamp=$(cache_stamp "$prefix")

if [ -f "$stamp" ]; then
  say "libpq $version for MinGW from the cache: $prefix"
  echo "$prefix"
  exit 0
fi

start=$(date +%s)
mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/libpq-mingw-work-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The source package that built the installed libpq-dev.
source_package=$(dpkg-query -W -f='${source:Package}' libpq-dev 2>/dev/null || true)
source_package=${source_package:-postgresql-$major}
say "fetching the source of $source_package $version from Debian"
reason=$(fetch_debian_source "$source_package" "$version" "$work/source") || skip "$reason"
source_dir=$(find "$work/source" -maxdepth 1 -type d -name "postgresql-*$upstream*" | head -n1)
[ -n "$source_dir" ] || skip "the source of $source_package did not unpack in $work/source"

mkdir -p "$work/build" "$work/prefix/include" "$work/prefix/lib" "$work/prefix/bin"
say "building libpq $version for MinGW with $jobs jobs"
(cd "$work/build" &&
   "$source_dir/configure" "${options[@]}" CC="$mingw_cc" AR="$mingw_ar" \
     --prefix="$work/install" >"$work/configure.log" 2>&1) ||
  { tail -n 40 "$work/configure.log" >&2; fail "configuring PostgreSQL failed"; }
make -C "$work/build/src/interfaces/libpq" -j "$jobs" >"$work/make.log" 2>&1 ||
  { tail -n 40 "$work/make.log" >&2; fail "building libpq failed"; }

built=$work/build/src/interfaces/libpq
dll=$(find "$built" -maxdepth 1 -name 'libpq*.dll' | head -n1)
[ -n "$dll" ] || fail "the build made no libpq DLL in $built"
cp "$dll" "$work/prefix/bin/libpq.dll"
# On Windows the build's libpq.a is the DLL's import library (--out-implib), not a static
# library: the programs load libpq.dll.
cp "$built/libpq.a" "$work/prefix/lib/libpq.dll.a"
cp "$source_dir/src/interfaces/libpq/libpq-fe.h" "$source_dir/src/include/postgres_ext.h" \
   "$work/build/src/include/pg_config_ext.h" "$work/prefix/include/"
cp "$source_dir/COPYRIGHT" "$work/prefix/" 2>/dev/null || true
seconds=$(( $(date +%s) - start ))
echo "libpq $version built in ${seconds}s with $jobs jobs" >"$(cache_stamp "$work/prefix")"
# Another run may have finished first: its result is the same, keep it.
mv -T "$work/prefix" "$prefix" 2>/dev/null || [ -f "$stamp" ] ||
  fail "cannot install into $prefix"
say "libpq built in ${seconds}s, cached in $prefix"
echo "$prefix"

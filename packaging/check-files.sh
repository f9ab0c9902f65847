#!/bin/sh
# Checks a packaged file the way Debian's tools read it; exit 77 when the tool is missing.
#   check-files.sh desktop FILE      desktop-file-validate: no error, no warning
#   check-files.sh man PAGE...       man: formats each page without a warning
#   check-files.sh unit UNIT TWIN ROOT
#                                    systemd-analyze verify: no error, no warning, for an
#                                    instance of the template UNIT in the scratch root ROOT,
#                                    with this machine's systemd units and the program TWIN
#                                    where the unit's ExecStart names it
set -u
kind=$1
shift
need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "$1 not installed (Debian package $2)"
  exit 77
}
case "$kind" in
  desktop)
    need desktop-file-validate desktop-file-utils
    out=$(desktop-file-validate "$1" 2>&1) || { echo "$out"; exit 1; }
    [ -z "$out" ] || { echo "$out"; exit 1; }
    ;;
  man)
    need man man-db
    status=0
    for page in "$@"; do
      out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
      if [ -n "$out" ]; then
        echo "$page: $out"
        status=1
      fi
    done
    exit "$status"
    ;;
  unit)
    need systemd-analyze systemd
    [ -d /usr/lib/systemd/system ] || { echo "no /usr/lib/systemd/system (Debian package systemd)"; exit 77; }
    unit=$1 twin=$2 root=$3
    name=$(basename "$unit")
    instance=$(echo "$name" | sed "s/@\./@verify./")
    program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
    [ -n "$program" ] || { echo "$unit: no ExecStart"; exit 1; }
    rm -rf "$root"
    mkdir -p "$root/usr/lib/systemd" "$root$(dirname "$program")"
    cp -a /usr/lib/systemd/system "$root/usr/lib/systemd/"
    cp "$unit" "$root/usr/lib/systemd/system/$instance"
    cp "$twin" "$root$program"
    # The manual page is looked up on this machine, not in the root: the installed package's
    # check (scripts/debian/check.sh) verifies it.
    out=$(systemd-analyze verify --man=no --root="$root" "$instance" 2>&1) || { echo "$out"; exit 1; }
    [ -z "$out" ] || { echo "$out"; exit 1; }
    ;;
  *)
    echo "usage: $0 desktop FILE | man PAGE... | unit UNIT TWIN ROOT" >&2
    exit 2
    ;;
esac

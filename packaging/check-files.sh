#!/bin/sh
# Checks a packaged file the way Debian's tools read it; exit 77 when the tool is missing.
#   check-files.sh desktop FILE      desktop-file-validate: no error, no warning
#   check-files.sh man PAGE...       man: formats each page without a warning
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
  *)
    echo "usage: $0 desktop FILE | man PAGE..." >&2
    exit 2
    ;;
esac

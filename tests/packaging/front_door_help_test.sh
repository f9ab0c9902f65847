#!/usr/bin/env bash
# The front-door scripts' --help and -h: they print what the script does and its
# environment and end with 0 before anything is installed, built or started. Every
# program they would reach for first is a stub here that notes its call and fails.
#   front_door_help_test.sh SCRIPT [TEXT...]   (TEXT: what the help must mention)
set -euo pipefail

script=$1
shift
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for program in apt-get sudo dpkg dpkg-query cmake ctest ninja xvfb-run lintian wine; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$program" "$stubs" >"$stubs/$program"
  chmod +x "$stubs/$program"
done

problems=0
for flag in --help -h; do
  status=0
  out=$(PATH="$stubs:$PATH" bash "$script" "$flag" 2>"$stubs/err") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$script $flag ended with $status: $(cat "$stubs/err")"
    problems=$((problems + 1))
  fi
  for text in Usage: TAVRIN_JOBS "$@"; do
    grep -qF -- "$text" <<<"$out" || { echo "$script $flag does not mention $text"; problems=$((problems + 1)); }
  done
  if [ -s "$stubs/called" ]; then
    echo "$script $flag ran: $(cat "$stubs/called")"
    problems=$((problems + 1))
  fi
done
[ "$problems" -eq 0 ] || exit 1
echo "$script: --help and -h print the help and start nothing"

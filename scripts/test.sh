#!/usr/bin/env bash
# Installs what is missing, checks style first, builds every configuration and runs every
# test: the style and static checks (against the sanitizer build's compile commands, before
# anything is built), the sanitizer build (all tests, the real-USB bench included), the
# Debian packages (built as a packager builds, with CMake's default generator, checked with
# lintian, installed, started and removed), the fuzz target, and the Windows side under
# Wine (the window, its tests, the installer and the ZIP). TAVRIN_JOBS=N sets the jobs.
set -euo pipefail

# Before anything is installed or built: a look at the help must change nothing.
case "${1:-}" in
  -h | --help)
    cat <<'HELP'
Usage: [TAVRIN_JOBS=N] scripts/test.sh

Installs what is missing (scripts/install-deps.sh test, through sudo when not root) and
runs every check, stopping at the first that fails:
  1. the style and static checks (scripts/lint.sh), before anything is built;
  2. the sanitizer build (CMake preset "dev", in build/dev) and all its tests, the
     real-USB bench included;
  3. the Debian packages (scripts/debian/check.sh): built as a packager builds, checked
     with lintian, installed, started and removed (installing needs root or
     password-less sudo, and is skipped otherwise);
  4. the fuzz target (preset "fuzz");
  5. the Windows side under Wine (scripts/windows/build.sh): the window, its tests, the
     installer and the ZIP; the window part is skipped, saying why, when it cannot run.

Arguments:
  -h, --help       print this help and exit, starting nothing

Environment:
  TAVRIN_JOBS=N    build and test jobs (default: every core)
HELP
    exit 0
    ;;
esac

cd "$(dirname "$0")/.."
. scripts/lib/common.sh

need_packages test

# clang-tidy reads the compile commands and the headers made at configure time: no build
# is needed for it, so the quick checks fail a run before the long steps start.
cmake --preset dev
scripts/lint.sh

cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

scripts/debian/check.sh

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz

# Exit 77: the window-less Windows tests ran, the window part was skipped (reason printed).
windows=0
scripts/windows/build.sh || windows=$?
if [ "$windows" -eq 77 ]; then
  say "the Windows window, installer and ZIP were skipped (see above)"
elif [ "$windows" -ne 0 ]; then
  exit "$windows"
fi

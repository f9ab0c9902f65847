#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# the sanitizer build (all tests, the real-USB bench included), the Debian packages (built
# the way Debian builds, checked with lintian, installed, started and removed), the fuzz
# target, the Windows side under Wine (the window, its tests, the installer and the ZIP),
# and the style checks.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

scripts/check-package.sh

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz

# Exit 77: the window-less Windows tests ran, the window part was skipped (reason printed).
windows=0
scripts/windows-build.sh || windows=$?
if [ "$windows" -eq 77 ]; then
  echo "test.sh: the Windows window, installer and ZIP were skipped (see above)"
elif [ "$windows" -ne 0 ]; then
  exit "$windows"
fi
scripts/lint.sh

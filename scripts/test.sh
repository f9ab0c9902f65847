#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# the sanitizer build (all tests, the real-USB bench included), the Debian packages (built
# the way Debian builds, checked with lintian, installed, started and removed), the fuzz
# target, the Windows cross build under Wine, and the style checks.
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

scripts/windows-tests.sh
scripts/lint.sh

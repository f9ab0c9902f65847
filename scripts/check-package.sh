#!/usr/bin/env bash
# The Debian packages as a packager and an operator meet them: builds them (scripts/package.sh:
# Release, Debian's flags, warnings as errors), runs lintian (failing on errors), installs
# them with apt-get, starts the installed window once, looks up the manual pages, and
# removes the packages again. Installing needs root or password-less sudo; without either,
# or when the packages are installed already (a station's own installation is left alone),
# that part is skipped, saying why.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only for the check: the packages built here are not shipped.
export TAVRIN_PACKAGE_MAINTAINER=${TAVRIN_PACKAGE_MAINTAINER:-"Tavrin CI <ci@tavrin.invalid>"}

start=$SECONDS
list=$(scripts/package.sh)
mapfile -t debs <<<"$list"
[ "${#debs[@]}" -eq 2 ] || { echo "check-package.sh: expected two packages, got: ${debs[*]}" >&2; exit 1; }
echo "check-package.sh: built ${debs[*]} in $((SECONDS - start)) s"

# lintian warns that it runs as root; that is CI's normal case.
lintian --fail-on error --tag-display-limit 0 "${debs[@]}"
echo "check-package.sh: lintian found no errors"

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then
    sudo="sudo -n"
  else
    echo "check-package.sh: SKIPPED installing the packages: not root and no password-less sudo"
    exit 0
  fi
fi
for package in tavrin tavrin-printer-sim; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    echo "check-package.sh: SKIPPED installing the packages: $package is installed on this machine already"
    exit 0
  fi
done

remove() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 purge -y -qq tavrin tavrin-printer-sim >/dev/null
}
trap remove EXIT
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${debs[@]}"

fail() {
  echo "check-package.sh: $*" >&2
  exit 1
}
[ "$(command -v tavrin)" = /usr/bin/tavrin ] || fail "tavrin is not /usr/bin/tavrin after the install"
QT_QPA_PLATFORM=offscreen tavrin --smoke-test || fail "the installed tavrin --smoke-test failed"
tavrin-cli frame --serial E823050001 >/dev/null || fail "the installed tavrin-cli does not run"
tavrin-printer-sim --help >/dev/null || fail "the installed tavrin-printer-sim does not run"
desktop-file-validate /usr/share/applications/tavrin.desktop || fail "the installed desktop entry is not valid"
if grep -rqs '^path-exclude=*/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
  echo "check-package.sh: SKIPPED the manual pages: dpkg on this machine excludes /usr/share/man"
else
  for page in tavrin tavrin-cli tavrin-printer-sim; do
    man -w "$page" || fail "man does not find the manual page $page"
    man "$page" 2>&1 >/dev/null | grep . && fail "man $page: warnings above"
  done
fi

trap - EXIT
remove
for file in /usr/bin/tavrin /usr/bin/tavrin-cli /usr/bin/tavrin-printer-sim \
  /usr/lib/udev/rules.d/60-tavrin-printer.rules; do
  [ ! -e "$file" ] || fail "$file is still there after removing the packages"
done
echo "check-package.sh: installed, started, manual pages found, removed ($((SECONDS - start)) s in all)"

#!/usr/bin/env bash
# The Debian packages as a packager and an operator meet them: builds them
# (scripts/debian/package.sh: CMake's default generator, Release, Debian's flags, warnings
# as errors), runs lintian (failing on errors and warnings), checks that the twin's package
# pulls in no Qt, installs them with apt-get, starts the installed window once, checks the
# station folder and the desktop entry that starts the window in it, makes a run of the
# installed twin there against the installed simulator, looks up the manual pages, and
# removes and purges the packages again (the station's log and records stay). Installing
# needs root or password-less sudo; without either, or when the packages are installed
# already (a station's own installation is left alone), that part is skipped, saying why.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

# Only for the check: the packages built here are not shipped.
export TAVRIN_PACKAGE_MAINTAINER=${TAVRIN_PACKAGE_MAINTAINER:-"Tavrin CI <ci@tavrin.invalid>"}

start=$SECONDS
list=$(scripts/debian/package.sh)
mapfile -t debs <<<"$list"
packages=(tavrin tavrin-cli tavrin-printer-sim)
[ "${#debs[@]}" -eq "${#packages[@]}" ] || fail "expected the packages ${packages[*]}, got: ${debs[*]}"
say "built ${debs[*]} in $((SECONDS - start)) s"

# lintian says it should not run as root; that is CI's normal case (a remark, not a finding).
lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}"
say "lintian found no errors and no warnings"

deb_of() {
  local deb
  for deb in "${debs[@]}"; do
    [ "$(dpkg-deb -f "$deb" Package)" = "$1" ] && { echo "$deb"; return 0; }
  done
  fail "no package $1 among ${debs[*]}"
}
version=$(dpkg-deb -f "$(deb_of tavrin)" Version)
# A host for line automation has no display: the twin's package needs no Qt and no X.
cli_depends=$(dpkg-deb -f "$(deb_of tavrin-cli)" Depends)
if grep -Eiq 'qt|libx|libgl|xcb|fonts-' <<<"$cli_depends"; then
  fail "tavrin-cli depends on graphical packages: $cli_depends"
fi
# The files of a package, one path a line (read whole: grep -q must not cut dpkg-deb short).
files_of() { dpkg-deb -c "$(deb_of "$1")" | awk '{print $6}'; }
grep -qx './usr/bin/tavrin-cli' <<<"$(files_of tavrin-cli)" || fail "tavrin-cli does not hold /usr/bin/tavrin-cli"
grep -qx './usr/bin/tavrin-cli' <<<"$(files_of tavrin)" && fail "tavrin still holds /usr/bin/tavrin-cli"
window_depends=$(dpkg-deb -f "$(deb_of tavrin)" Depends)
tr ',' '\n' <<<"$window_depends" | grep -qx " *tavrin-cli (= $version)" ||
  fail "tavrin does not depend on tavrin-cli (= $version): $window_depends"
say "tavrin-cli needs no Qt ($cli_depends); tavrin depends on it"

if ! have_root_without_prompt; then
  say "SKIPPED installing the packages: not root and no password-less sudo"
  exit 0
fi
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    say "SKIPPED installing the packages: $package is installed on this machine already"
    exit 0
  fi
done

station=/var/lib/tavrin
if [ -e "$station" ]; then
  say "SKIPPED installing the packages: $station is there already (a station's records?)"
  exit 0
fi
# dpkg, not apt: it passes over a package that is not installed (any more).
purge() { $sudo dpkg --purge "$@"; }
sim=""
end_sim() {
  [ -n "$sim" ] || return 0
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -rf "$sim_dir"
  sim=""
}
remove() {
  end_sim
  purge "${packages[@]}" >/dev/null 2>&1
  $sudo rm -rf "$station"
}
trap remove EXIT
apt_get install -y -qq --no-install-recommends "${debs[@]}"
[ "$(command -v tavrin)" = /usr/bin/tavrin ] || fail "tavrin is not /usr/bin/tavrin after the install"
QT_QPA_PLATFORM=offscreen tavrin --smoke-test || fail "the installed tavrin --smoke-test failed"
tavrin-cli frame --serial E823050001 >/dev/null || fail "the installed tavrin-cli does not run"
tavrin-printer-sim --help >/dev/null || fail "the installed tavrin-printer-sim does not run"
desktop-file-validate /usr/share/applications/tavrin.desktop || fail "the installed desktop entry is not valid"
# The station folder: root's and group lp's, setgid and group-writable, and the desktop
# entry starts the window in it.
rights=$(stat -c '%U:%G %a' "$station" 2>/dev/null) || fail "the install made no $station"
[ "$rights" = "root:lp 2775" ] || fail "$station is $rights, not root:lp 2775"
entry_path=$(sed -n 's/^Path=//p' /usr/share/applications/tavrin.desktop)
[ "$entry_path" = "$station" ] || fail "the desktop entry starts the window in '$entry_path', not $station"
if grep -rqs '^path-exclude=*/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
  say "SKIPPED the manual pages: dpkg on this machine excludes /usr/share/man"
else
  for page in tavrin tavrin-cli tavrin-printer-sim; do
    man -w "$page" || fail "man does not find the manual page $page"
    man "$page" 2>&1 >/dev/null | grep . && fail "man $page: warnings above"
  done
fi

# A run of the installed twin in the station folder, against the installed simulator: the
# log and the records it makes there are the group's to write.
sim_dir=$(mktemp -d)
tavrin-printer-sim --device-root "$sim_dir/root" --state-dir "$sim_dir/state" </dev/null \
  >"$sim_dir/out" 2>&1 &
sim=$!
for _ in $(seq 1 100); do grep -q ready "$sim_dir/out" && break; sleep 0.1; done
grep -q ready "$sim_dir/out" || fail "the installed tavrin-printer-sim did not get ready: $(cat "$sim_dir/out")"
(cd "$station" && $sudo tavrin-cli produce --serial E823050001 --device-root "$sim_dir/root" >/dev/null) ||
  fail "the installed tavrin-cli produce failed in $station"
end_sim
for file in TavrinLog.txt TavrinRecords.db; do
  rights=$(stat -c '%G %a' "$station/$file" 2>/dev/null) || fail "the run made no $station/$file"
  [ "$rights" = "lp 664" ] || fail "$station/$file is $rights, not lp 664"
done

# The window is gone while the twin stays: the station folder stays with it.
apt_get remove -y -qq tavrin >/dev/null
[ ! -e /usr/bin/tavrin ] || fail "/usr/bin/tavrin is still there after removing tavrin"
[ -x /usr/bin/tavrin-cli ] || fail "removing tavrin took tavrin-cli with it"
[ -d "$station" ] || fail "removing tavrin took $station with it"

# Purging leaves the station's log and records, and says so; an empty station folder goes
# with the purge.
purged=$(purge "${packages[@]}" 2>&1) || { echo "$purged" >&2; fail "the purge failed"; }
for file in /usr/bin/tavrin /usr/bin/tavrin-cli /usr/bin/tavrin-printer-sim \
  /usr/lib/udev/rules.d/60-tavrin-printer.rules; do
  [ ! -e "$file" ] || fail "$file is still there after removing the packages"
done
for file in TavrinLog.txt TavrinRecords.db; do
  [ -f "$station/$file" ] || fail "the purge took the station's $file with it"
done
grep -q "kept $station" <<<"$purged" || fail "the purge kept $station without saying so: $purged"
$sudo rm -rf "$station"
apt_get install -y -qq --no-install-recommends "$(deb_of tavrin-cli)" >/dev/null
[ -d "$station" ] || fail "installing tavrin-cli alone made no $station"
purge tavrin-cli >/dev/null
[ ! -e "$station" ] || fail "the purge left the empty $station behind"
say "installed, started, station folder set up, manual pages found, removed and purged ($((SECONDS - start)) s in all)"

#!/usr/bin/env bash
# The Debian packages as a packager and an operator meet them: builds them
# (scripts/debian/package.sh: CMake's default generator, Release, Debian's flags, warnings
# as errors), runs lintian (failing on errors and warnings), checks that the twin's package
# pulls in no Qt, installs them with apt-get, starts the installed window once, checks the
# station folder and the desktop entries that start the windows in it, makes a run of the
# installed twin there against the installed simulator, verifies the line station's systemd
# unit and runs its station as the unit would (SIGTERM ends it), looks up the manual pages, and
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
line_station=""
remove() {
  [ -z "$line_station" ] || kill -KILL "$line_station" 2>/dev/null || true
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
for entry in tavrin tavrin-line; do
  desktop-file-validate "/usr/share/applications/$entry.desktop" ||
    fail "the installed desktop entry $entry.desktop is not valid"
done
grep -qx 'Exec=tavrin --line %f' /usr/share/applications/tavrin-line.desktop ||
  fail "the line station's desktop entry does not open tavrin --line %f"
# The station folder: root's and group lp's, setgid and group-writable, and the desktop
# entry starts the window in it.
rights=$(stat -c '%U:%G %a' "$station" 2>/dev/null) || fail "the install made no $station"
[ "$rights" = "root:lp 2775" ] || fail "$station is $rights, not root:lp 2775"
for entry in tavrin tavrin-line; do
  entry_path=$(sed -n 's/^Path=//p' "/usr/share/applications/$entry.desktop")
  [ "$entry_path" = "$station" ] || fail "$entry.desktop starts the window in '$entry_path', not $station"
done
# Without a profile the line window asks for one; cancelled (here by the smoke run), it
# says so and opens nothing.
asked=0
asked_err=$(mktemp)
QT_QPA_PLATFORM=offscreen tavrin --line --smoke-test 2>"$asked_err" || asked=$?
[ "$asked" -eq 2 ] && grep -q "no line profile was chosen" "$asked_err" ||
  fail "the installed tavrin --line without FILE did not ask for a profile: $(cat "$asked_err")"
rm -f "$asked_err"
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

# The line station as its unit runs it. systemd is not PID 1 on every machine this check
# runs on, so it plays systemd's part: the installed unit as systemd reads it, then its
# ExecStart (%i and %H as systemd puts them) as its user, in its group, folder, umask and
# runtime folder, against the simulator's printers, and SIGTERM as `systemctl stop` sends
# it. What systemd itself adds (the journal, Restart=, the stop timeout's kill, the
# sandbox) is not run here.
unit=/usr/lib/systemd/system/tavrin-line@.service
[ -f "$unit" ] || fail "the install made no $unit"
service_dir=$(mktemp -d)
cp "$unit" "$service_dir/tavrin-line@check.service"
man_check=yes
grep -rqs '^path-exclude=*/usr/share/man' /etc/dpkg/dpkg.cfg.d/ && man_check=no
verified=$(systemd-analyze verify --man="$man_check" "$service_dir/tavrin-line@check.service" 2>&1) ||
  fail "systemd-analyze verify refuses the installed unit: $verified"
[ -z "$verified" ] || fail "systemd-analyze verify warns about the installed unit: $verified"
say "systemd-analyze verify: the installed unit tavrin-line@.service is clean"
account=$(getent passwd tavrin) || fail "the install made no user tavrin"
[ "$(cut -d: -f6 <<<"$account")" = /nonexistent ] || fail "user tavrin has a home: $account"
id -nG tavrin | tr ' ' '\n' | grep -qx lp || fail "user tavrin is not in group lp: $(id -nG tavrin)"
[ -d /etc/tavrin/line ] || fail "the install made no /etc/tavrin/line"
# Values of the unit's keys, %-specifiers put in as systemd does for instance "check".
instance=check
unit_value() {
  sed -n "s/^$1=//p" "$unit" | sed -e "s/%i/$instance/g" -e "s/%H/$(uname -n)/g" -e "s|%t|/run|g"
}
[ "$(unit_value User)" = tavrin ] && [ "$(unit_value Group)" = lp ] ||
  fail "the unit runs as $(unit_value User):$(unit_value Group), not tavrin:lp"
[ "$(unit_value WorkingDirectory)" = "$station" ] ||
  fail "the unit runs in $(unit_value WorkingDirectory), not $station"
budget=$(sed -n 's/^# (\([0-9]*\) s: a write under way.*/\1/p' "$unit")
timeout=$(unit_value TimeoutStopSec)
[ -n "$budget" ] && [ "$timeout" -gt "$budget" ] ||
  fail "TimeoutStopSec=$timeout is not past the stop budget (${budget:-not named} s)"
tavrin-cli line --write-profile "/etc/tavrin/line/$instance.toml" --model K21 \
  --serial E823050101 --slot 1=1-1 --slot 2=1-2 --slot 3=1-3 >/dev/null ||
  fail "tavrin-cli line --write-profile into /etc/tavrin/line failed"
# The printers' nodes as udev's rule gives them: group lp, 0660. Printer 3 answers late, so
# that the stop comes while its run waits for the reply.
chmod 755 "$service_dir"
sim_dir=$service_dir/sim
tavrin-printer-sim --device-root "$sim_dir/root" --state-dir "$sim_dir/state" --node-group lp \
  --node-mode 0660 --printer "a --usb-port 1-1" --printer "b --usb-port 1-2" \
  --printer "c --usb-port 1-3 --late-frame 1 --late-ms 4000" </dev/null >"$service_dir/sim.out" 2>&1 &
sim=$!
for _ in $(seq 1 100); do grep -q ready "$service_dir/sim.out" && break; sleep 0.1; done
grep -q ready "$service_dir/sim.out" || fail "the simulator's printers did not get ready: $(cat "$service_dir/sim.out")"
# RuntimeDirectory=, as systemd would make it: the user's own.
runtime=$(unit_value Environment | sed -n 's/^XDG_RUNTIME_DIR=//p')
[ -n "$runtime" ] || fail "the unit sets no XDG_RUNTIME_DIR"
runtime=$service_dir/runtime${runtime#/run}
mkdir -p "$runtime" && chown tavrin:lp "$runtime" && chmod 0700 "$runtime"
read -ra exec_start <<<"$(unit_value ExecStart)"
umask_value=$(unit_value UMask)
setpriv --reuid=tavrin --regid=lp --init-groups env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" \
  sh -c 'cd "$1" && umask "$2" && shift 2 && exec "$@"' sh "$station" "$umask_value" \
  "${exec_start[@]}" --device-root "$sim_dir/root" >"$service_dir/events" 2>"$service_dir/err" &
line_station=$!
frames() { find "$sim_dir/state/c" -name 'frame-*.bin' 2>/dev/null | wc -l; }
for _ in $(seq 1 300); do
  grep -q "configured slot 1" "$service_dir/events" && grep -q "configured slot 2" "$service_dir/events" &&
    [ "$(frames)" -gt 0 ] && break
  kill -0 "$line_station" 2>/dev/null || break
  sleep 0.1
done
grep -q "configured slot 2" "$service_dir/events" && [ "$(frames)" -gt 0 ] ||
  fail "the unit's station did not configure the printers: $(cat "$service_dir/events" "$service_dir/err")"
kill -TERM "$line_station"
status=0
wait "$line_station" || status=$?
line_station=""
[ "$status" -eq 0 ] || fail "SIGTERM ended the unit's station with $status: $(cat "$service_dir/err")"
# The serials go to the printers in the order they come, not by slot.
grep -q "configured slot 3 (1-3) E8230501" "$service_dir/events" ||
  fail "SIGTERM did not let the run in progress finish: $(cat "$service_dir/events")"
for serial in E823050101 E823050102 E823050103; do
  grep -q "^[-0-9: ]*configured slot [123] (1-[123]) $serial " "$service_dir/events" ||
    fail "the unit's station did not configure a printer with $serial: $(cat "$service_dir/events")"
done
end_sim
log=$(cat "$station/TavrinLog.txt")
for serial in E823050101 E823050102 E823050103; do
  grep -q "sn=$serial," <<<"$log" || fail "the station's log has no line for $serial"
done
recorded=$(tavrin-cli records list --records "$station/TavrinRecords.db" \
  --station "$(uname -n)-$instance") || fail "tavrin-cli records list failed"
[ "$(grep -c . <<<"$recorded")" -eq 3 ] ||
  fail "the records hold not 3 runs of station $(uname -n)-$instance: $recorded"
for file in TavrinLog.txt TavrinRecords.db; do
  rights=$(stat -c '%G %a' "$station/$file")
  [ "$rights" = "lp 664" ] || fail "$station/$file is $rights after the unit's station, not lp 664"
done
rm -rf "$service_dir" "/etc/tavrin/line/$instance.toml"
say "the unit's station configured 3 printers as tavrin:lp in $station and ended with 0 on SIGTERM, the run in progress finished"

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
[ ! -e /etc/tavrin ] || fail "the purge left the empty /etc/tavrin/line behind"
# Kept, as the files its stations wrote stay its.
getent passwd tavrin >/dev/null || fail "the purge removed the user tavrin"
say "installed, started, station folder set up, manual pages found, removed and purged ($((SECONDS - start)) s in all)"

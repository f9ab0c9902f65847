#!/usr/bin/env bash
# The Windows installer as an administrator and a station's operators meet it, under Wine:
#   1. silent install: the installed files, the Start-menu entry, the station folder
#      C:\ProgramData\Tavrin and the installer's icacls call that gives the Users group
#      modify rights on it (Wine's icacls does nothing but say how it was called; that is
#      what is checked), and the installed window's smoke test;
#   2. the Start-menu entry's working folder, read from the .lnk file, is the station
#      folder, and the installed twin makes a run there (log line and record);
#   3. the same source built as the next patch version and installed over it: the newer
#      installation reads the kept log and records and adds a run to them;
#   4. the same installer again with /LINEPROFILE=FILE: the line station registered and
#      started as a Windows service (sc query: RUNNING) with its log in the station folder;
#   5. silent uninstall: the programs, the Start-menu entry and the service go, the station
#      folder with its log, records, profile and service log stays.
# Run by scripts/windows/build.sh inside its Wine session, after the build and cpack:
#   scripts/windows/installer-check.sh BUILD_DIR INSTALLER ZIP JOBS
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

build=$1
installer=$2
zip=$3
jobs=$4

check() { fail "failed: $*"; }
installed=$(winepath -u 'C:\Program Files\Tavrin' 2>/dev/null)
station=$(winepath -u 'C:\ProgramData\Tavrin' 2>/dev/null)
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tavrin"
station_check="$PWD/$build/tests/tools/windows/tools_windows_installed_station_check.exe"
[ -f "$station_check" ] || check "no $station_check (the build keeps no records?)"

# Installs silently (with the installer's further options), with Wine's trace of icacls
# kept: the call's arguments.
install() {
  local trace
  trace=$(mktemp)
  local status=0
  WINEDEBUG=-all,fixme+icacls wine "$1" /S "${@:2}" </dev/null 2>"$trace" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$trace" >&2
    check "the silent install of $1 exited $status"
  fi
  grep -F -q '"C:\\ProgramData\\Tavrin" "/grant" "*S-1-5-32-545:(OI)(CI)M"' "$trace" || {
    cat "$trace" >&2
    check "the installer did not grant the Users group modify rights on the station folder (icacls)"
  }
  rm -f "$trace"
  [ -d "$station" ] || check "no station folder $station"
}

# The installed station: its Start-menu entry and one more run; $1 runs were made before.
station_run() {
  TAVRIN_STATION_RUNS_BEFORE=$1 wine "$station_check" </dev/null ||
    check "the installed station check exited $? (runs before: $1)"
}

installed_version() {
  wine "$installed/bin/tavrin-cli.exe" --version </dev/null 2>/dev/null | tr -d '\r' | awk '{print $2}'
}

# The installer as a user runs it, under Wine: installed files only, no search path.
unset WINEPATH
install "$installer"
for file in bin/tavrin.exe bin/tavrin-cli.exe bin/Qt6Widgets.dll bin/platforms/qwindows.dll \
            bin/translations/qtbase_zh_CN.qm \
            bin/styles/qwindowsvistastyle.dll Uninstall.exe; do
  [ -f "$installed/$file" ] || check "not installed: $file"
done
# PostgreSQL's client library beside the programs, when the build has that back end (both
# programs load it at start, so every run below also shows it is the one they find).
if grep -q '^TAVRIN_RECORDS_POSTGRES:INTERNAL=TRUE$' "$build/CMakeCache.txt"; then
  [ -f "$installed/bin/libpq.dll" ] || check "not installed: bin/libpq.dll"
  unzip -l "$zip" | grep -q "/bin/libpq.dll$" || check "the ZIP holds no bin/libpq.dll"
fi
[ -f "$menu/Tavrin.lnk" ] || check "no Start-menu entry"
# Wine's GDI font engine leaves single-line fields empty: the FreeType engine draws them.
wine "$installed/bin/tavrin.exe" -platform windows:fontengine=freetype --smoke-test </dev/null ||
  check "the installed tavrin.exe --smoke-test exited $?"
unzip -l "$zip" | grep -q "/bin/tavrin.exe$" || check "the ZIP holds no bin/tavrin.exe"
station_run 0
version=$(installed_version)
say "$version installed, its station folder set up and a run made there"

# The next version, built from the same source; its installer removes the older one first.
IFS=. read -r major minor patch <<<"$version"
newer="$major.$minor.$((patch + 1))"
upgrade=build/windows-upgrade
cmake --preset windows-window -B "$upgrade" -DTAVRIN_VERSION_OVERRIDE="$newer" \
  -DTAVRIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$upgrade" -j "$jobs" >/dev/null
rm -f "$upgrade"/tavrin-*-win64.exe "$upgrade"/tavrin-*-win64.zip
(cd "$upgrade" && cpack -G NSIS >/dev/null)
newer_installer=$(realpath "$upgrade/tavrin-$newer-win64.exe")
install "$newer_installer"
[ "$(installed_version)" = "$newer" ] || check "after the upgrade the installed twin is $(installed_version), not $newer"
station_run 1
say "$newer installed over $version; the kept log and records read and added to"

# The line station as a service, registered by the installer from a profile in the station
# folder and started; the uninstaller below removes it.
service=line-svc
wine "$installed/bin/tavrin-cli.exe" line --write-profile "C:\\ProgramData\\Tavrin\\$service.toml" \
  --serial E823060001 </dev/null || check "the installed twin did not write the service's profile"
install "$newer_installer" "/LINEPROFILE=C:\\ProgramData\\Tavrin\\$service.toml"
service_state() { wine sc query "$service" </dev/null 2>/dev/null | tr -d '\r' | awk '$1 == "STATE" { print $4 }'; }
for _ in $(seq 1 40); do
  [ "$(service_state)" = RUNNING ] && grep -q "line station on" "$station/TavrinLine-$service.log" 2>/dev/null && break
  sleep 0.5
done
[ "$(service_state)" = RUNNING ] || check "the installer's service $service is not running: $(service_state)"
grep -F -q "tavrin-cli: service $service started with the profile C:\\ProgramData\\Tavrin\\$service.toml" \
  "$station/TavrinLine-$service.log" || check "the service's log in the station folder does not say it started"
say "the installer registered and started the line station service $service"

# The uninstaller copies itself away and runs from there: wait for the folder to go.
wine "$installed/Uninstall.exe" /S </dev/null || check "the silent uninstall exited $?"
for _ in $(seq 1 60); do
  [ -e "$installed" ] || [ -e "$menu" ] || break
  sleep 1
done
[ ! -e "$installed" ] || check "left behind: $(cd "$installed" && find . | head -n 5 | tr '\n' ' ')"
[ ! -e "$menu" ] || check "the Start-menu entry is left behind"
for file in TavrinLog.txt TavrinRecords.db; do
  [ -f "$station/$file" ] || check "the uninstall took the station's $file"
done
[ "$(grep -c 'sn=E82305' "$station/TavrinLog.txt")" -eq 2 ] || check "the station's log does not hold both runs"
[ -z "$(service_state)" ] || check "the uninstall left the service $service: $(service_state)"
grep -F -q "tavrin-cli: service $service ended with exit code 0" "$station/TavrinLine-$service.log" ||
  check "the service's log does not say it stopped with exit code 0"
[ -f "$station/$service.toml" ] || check "the uninstall took the service's profile"
say "uninstalled; the station folder keeps its log, records, the profile and the service's log"

# Sourced, after lib/common.sh, by the Windows scripts: a fresh Wine prefix in build/, one
# Wine server kept for the whole run, and a virtual display for what needs one (Qt's windows
# platform, Wine's console host, the installer's hidden window), and SQLite for MinGW.
# Everything started here ends on exit.

# wine_environment [PREFIX]: Wine quiet, in PREFIX (default build/wine-prefix).
wine_environment() {
  export WINEPREFIX=${1:-$repo/build/wine-prefix}
  export WINEDEBUG=-all
  # No Mono or Gecko: the tests need neither, and their installers would ask for a window.
  export WINEDLLOVERRIDES="mscoree,mshtml="
}
wine_environment

wine_session_xvfb=""
end_wine_session() {
  wineserver -k 2>/dev/null || true
  if [ -n "$wine_session_xvfb" ]; then kill "$wine_session_xvfb" 2>/dev/null || true; fi
}

start_wine_session() {
  # A server left over from an interrupted run would keep serving the old prefix.
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # Xvfb picks a free display number and writes it to the descriptor it is given.
  local display_file
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  wine_session_xvfb=$!
  trap end_wine_session EXIT
  local waited=0
  while [ ! -s "$display_file" ] && [ "$waited" -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
  [ -s "$display_file" ] || { say "Xvfb did not start"; rm -f "$display_file"; return 1; }
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"

  wineserver -p
  # Set up the prefix and start Wine's services before anything else runs: services started
  # by a test program would inherit its output pipes and keep ctest waiting for them to close.
  wine wineboot </dev/null >/dev/null 2>&1
}

# SQLite for the Windows records, from Debian's source (cached), in
# TAVRIN_SQLITE_MINGW_PREFIX; where it cannot be had the Windows build keeps no records and
# their tests skip, with the reason windows/sqlite.sh gave.
use_sqlite_for_mingw() {
  local status=0 prefix
  prefix=$("$repo/scripts/windows/sqlite.sh") || status=$?
  case "$status" in
    0) TAVRIN_SQLITE_MINGW_PREFIX=$(printf '%s\n' "$prefix" | tail -n1) ;;
    77) TAVRIN_SQLITE_MINGW_PREFIX="" ;;
    *)
      say "SQLite for MinGW failed"
      exit "$status"
      ;;
  esac
  export TAVRIN_SQLITE_MINGW_PREFIX
}

# libpq for the Windows PostgreSQL back end, from Debian's source (cached), in
# TAVRIN_LIBPQ_MINGW_PREFIX, its DLL on Wine's search path for the build tree's programs
# (and the tests that gtest lists at build time); where it cannot be had the Windows build
# has no PostgreSQL back end, with the reason windows/libpq.sh gave.
use_libpq_for_mingw() {
  local status=0 prefix
  prefix=$("$repo/scripts/windows/libpq.sh") || status=$?
  case "$status" in
    0)
      TAVRIN_LIBPQ_MINGW_PREFIX=$(printf '%s\n' "$prefix" | tail -n1)
      WINEPATH="${WINEPATH:+$WINEPATH;}Z:$TAVRIN_LIBPQ_MINGW_PREFIX/bin"
      export WINEPATH
      ;;
    77) TAVRIN_LIBPQ_MINGW_PREFIX="" ;;
    *)
      say "libpq for MinGW failed"
      exit "$status"
      ;;
  esac
  export TAVRIN_LIBPQ_MINGW_PREFIX
}

# The Linux build whose line station runs beside a Windows one on the Windows PostgreSQL
# tests' server: TAVRIN_LINUX_BUILD_DIR, else the first of build/dev, build/debug and
# build/release that holds it (scripts/test.sh builds build/dev before the Windows side).
# Without one that test skips and says why.
use_linux_station_for_windows() {
  if [ -z "${TAVRIN_LINUX_BUILD_DIR:-}" ]; then
    local tree
    for tree in dev debug release; do
      if [ -x "$repo/build/$tree/tests/records/records_postgres_peer_station" ]; then
        TAVRIN_LINUX_BUILD_DIR=$repo/build/$tree
        break
      fi
    done
  fi
  export TAVRIN_LINUX_BUILD_DIR=${TAVRIN_LINUX_BUILD_DIR:-}
}

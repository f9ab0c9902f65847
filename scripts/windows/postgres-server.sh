#!/usr/bin/env bash
# The PostgreSQL server of the Windows records tests, which run under Wine and so cannot
# start one themselves: started from Linux by the test run (a ctest fixture, see
# tests/records/windows/CMakeLists.txt), listening on 127.0.0.1 only, every local login
# trusted.
#
#   postgres-server.sh start FOLDER [LINUX_BUILD]   a fresh server in FOLDER; its port in
#                                                   FOLDER/port once it answers
#   postgres-server.sh stop FOLDER                  the server (and the Linux station) ended
#
# With LINUX_BUILD (a Linux build tree of this project), the Linux station of the tests
# that run one beside a Windows station is started too (records_postgres_peer_station
# from that tree, see tests/records/postgres_peer_station.cpp); its reason goes to
# FOLDER/peer-unavailable when it cannot run.
#
# Where no server can run here, FOLDER/unavailable holds the reason and the start exits
# 0: the tests then skip with that reason, never pass.
set -euo pipefail
. "$(dirname "$0")/../lib/common.sh"

action=${1:-}
folder=${2:-}
[ -n "$action" ] && [ -n "$folder" ] || fail "usage: postgres-server.sh start|stop FOLDER [LINUX_BUILD]"

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1 || true)

# As the server's user: it refuses to run as root.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  if [ -f "$folder/peer.pid" ]; then
    kill "$(cat "$folder/peer.pid")" 2>/dev/null || true
    rm -f "$folder/peer.pid"
  fi
  if [ -f "$folder/data/postmaster.pid" ] && [ -n "$bin" ]; then
    as_server "$bin/pg_ctl" -D "$folder/data" -w -t 30 -m fast stop >/dev/null 2>&1 || true
  fi
}

unavailable() {
  echo "$*" >"$folder/unavailable"
  say "no server: $*"
  exit 0
}

case "$action" in
  stop)
    stop
    rm -rf "$folder"
    exit 0
    ;;
  start) ;;
  *) fail "unknown action $action (start or stop)" ;;
esac

stop
rm -rf "$folder"
mkdir -p "$folder"
[ -n "$bin" ] && [ -x "$bin/initdb" ] && [ -x "$bin/pg_ctl" ] ||
  unavailable "the PostgreSQL server (initdb, pg_ctl) is not installed"
if [ "$(id -u)" -eq 0 ]; then
  getent passwd postgres >/dev/null ||
    unavailable "running as root and there is no unprivileged user 'postgres' to run the server"
  chown postgres: "$folder"
fi
as_server "$bin/initdb" -A trust -U postgres -E UTF8 --no-locale -D "$folder/data" \
  >"$folder/server.log" 2>&1 || unavailable "initdb failed: see $folder/server.log"

# A free port: the first of a few tries that the server can bind (another run may hold one).
port=""
for try in 1 2 3 4 5 6 7 8; do
  candidate=$(( 20000 + (RANDOM % 20000) ))
  if as_server "$bin/pg_ctl" -D "$folder/data" -w -t 60 -l "$folder/postgres.log" \
       -o "-c listen_addresses=127.0.0.1 -p $candidate -c unix_socket_directories=''" \
       start >/dev/null 2>&1; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || unavailable "the server did not start on 127.0.0.1: see $folder/postgres.log"

linux_build=${3:-}
peer=$linux_build/tests/records/records_postgres_peer_station
if [ -z "$linux_build" ]; then
  echo "no Linux build was given to run the Linux station (TAVRIN_LINUX_BUILD_DIR)" \
    >"$folder/peer-unavailable"
elif [ ! -x "$peer" ] || [ ! -x "$linux_build/tools/cli/tavrin-cli" ]; then
  echo "the Linux build $linux_build has no records_postgres_peer_station or tavrin-cli" \
    >"$folder/peer-unavailable"
else
  mkdir -p "$folder/requests"
  nohup "$peer" "$folder/requests" "$linux_build/tools/cli/tavrin-cli" \
    >"$folder/peer.log" 2>&1 </dev/null &
  echo $! >"$folder/peer.pid"
fi
echo "$port" >"$folder/port"
say "listening on 127.0.0.1:$port ($folder)"

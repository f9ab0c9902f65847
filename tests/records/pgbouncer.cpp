/*
 * Runs a private pgbouncer daemon out of a temporary folder that holds its settings, logs and pid
 * file. The constructor writes the settings, starts the daemon and polls its admin console through
 * Clients until it answers. The destructor finds the process again by the pid file, ends it and
 * deletes the folder.
 */
#include "pgbouncer.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tavrin::testing {

namespace fs = std::filesystem;

namespace {

constexpr char Binary[] = "/usr/sbin/pgbouncer";

bool AsRoot() { return ::geteuid() == 0; }

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Gives 0 when the file is missing or holds no number, which the destructor takes as nothing to
// stop.
int Pid(const fs::path& file) {
  int pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

}  // namespace

std::optional<std::string> Pgbouncer::Unavailable() {
  if (::access(Binary, X_OK) != 0) {
    return "pgbouncer is not installed (scripts/install-deps.sh test installs it)";
  }
  return PostgresServer::Unavailable();
}

Pgbouncer::Pgbouncer(const PostgresServer& server) {
  std::string pattern = "/tmp/tavrin-pgbouncer-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  port_ = PostgresServer::FreePort();
  {
    std::ofstream(folder_ / "userlist.txt") << "\"postgres\" \"\"\n";
    // Every database of the server under its own name; no Unix socket of its own. The
    // records must do without session state: the pool is smaller than the clients.
    std::ofstream config(folder_ / "pgbouncer.ini");
    config << "[databases]\n* = host=" << server.SocketFolder().string()
           << " port=" << server.SocketPort() << "\n\n[pgbouncer]\n"
           << "listen_addr = 127.0.0.1\nlisten_port = " << port_ << "\nunix_socket_dir =\n"
           << "auth_type = trust\nauth_file = " << (folder_ / "userlist.txt").string() << "\n"
           << "admin_users = postgres\npool_mode = transaction\nmax_client_conn = 200\n"
           << "default_pool_size = " << PoolSize
           << "\n"
           // A restarted server is used again within a second, as by a station on its own.
           << "server_login_retry = 1\n"
           << "logfile = " << (folder_ / "pgbouncer.log").string() << "\n"
           << "pidfile = " << (folder_ / "pgbouncer.pid").string() << "\n";
  }
  // mkdtemp opens the folder to its owner alone, here root, while the daemon runs as postgres and
  // must read its settings and create its logs and pid file there.
  if (AsRoot()) {
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr) throw std::runtime_error("no user postgres");
    for (const fs::path& path : {folder_, folder_ / "userlist.txt", folder_ / "pgbouncer.ini"}) {
      if (::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
        throw std::runtime_error("cannot hand " + path.string() + " to the user postgres");
      }
    }
  }
  std::string line = std::string(Binary) + " -d " + Quote((folder_ / "pgbouncer.ini").string()) +
                     " >>" + Quote((folder_ / "start.log").string()) + " 2>&1";
  // The quotes already in the line close and reopen the outer ones, so the paths reach the inner
  // shell bare; this works because they contain no spaces or shell characters.
  if (AsRoot()) line = "runuser -u postgres -- sh -c " + Quote(line);
  if (std::system(line.c_str()) != 0) {
    throw std::runtime_error("pgbouncer did not start; see " + folder_.string());
  }
  // Up once its console answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Tests whether there is a count, not its value: 0 clients also ends the wait. An attempt may
  // use up its 5 s connect timeout, so the wait can run past 20 s.
  while (!Clients("pgbouncer")) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("pgbouncer does not answer; see " + folder_.string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Pgbouncer::~Pgbouncer() {
  // A pid of 0 must not reach kill, which would signal this program's own process group.
  if (const int pid = Pid(folder_ / "pgbouncer.pid"); pid > 0) {
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Signal 0 only asks whether the process still exists; after 10 s the folder is removed
    // regardless.
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string Pgbouncer::Location(const std::string& database) const {
  return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::optional<int> Pgbouncer::Clients(const std::string& database) const {
  PGconn* console = PQconnectdb((Location("pgbouncer") + "?connect_timeout=5").c_str());
  std::optional<int> count;
  if (PQstatus(console) == CONNECTION_OK) {
    // The console speaks the simple protocol only.
    PGresult* result = PQexec(console, "SHOW CLIENTS");
    if (PQresultStatus(result) == PGRES_TUPLES_OK) {
      // Without such a column PQfnumber gives -1 and the count stays 0; nullopt is kept for a
      // failed connection or query.
      const int column = PQfnumber(result, "database");
      count = 0;
      for (int row = 0; row < PQntuples(result); ++row) {
        if (column >= 0 && database == PQgetvalue(result, row, column)) ++*count;
      }
    }
    PQclear(result);
  }
  // libpq needs this even after a failed connection, to free the object.
  PQfinish(console);
  return count;
}

}  // namespace tavrin::testing

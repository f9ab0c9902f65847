/*
 * Runs throwaway PostgreSQL servers for tests, with one temporary folder per object for its data
 * directory, Unix socket and log. The constructor or StandbyOf fills the data directory and has
 * pg_ctl start the server and wait for it; the destructor stops it and deletes the folder. Server
 * control goes through shell commands handed to Run, while SQL goes through libpq over the socket.
 * Unavailable has to be checked before constructing, because later steps dereference the result of
 * BinaryFolder without testing it.
 */
#include "postgres_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace tavrin::testing {

namespace fs = std::filesystem;

namespace {

// Debian's server binaries, newest version first.
std::optional<fs::path> BinaryFolder() {
  std::error_code error;
  std::vector<fs::path> found;
  // With the error code overload a missing folder gives an empty loop instead of an exception, and
  // so nullopt below.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
    if (fs::exists(entry.path() / "bin/initdb") && fs::exists(entry.path() / "bin/pg_ctl")) {
      found.push_back(entry.path() / "bin");
    }
  }
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return found.back();
}

bool AsRoot() { return ::geteuid() == 0; }

// Nothing inside the text is escaped, so a single quote in it ends the quoting early.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

}  // namespace

std::optional<std::string> PostgresServer::Unavailable() {
  if (!BinaryFolder()) return "the PostgreSQL server (initdb, pg_ctl) is not installed";
  if (AsRoot() && ::getpwnam("postgres") == nullptr) {
    return "running as root and there is no unprivileged user 'postgres' to run the server";
  }
  return std::nullopt;
}

PostgresServer::PostgresServer(Unstarted) {
  std::string pattern = "/tmp/tavrin-pg-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  data_ = folder_ / "data";
  // PostgreSQL refuses to run as root, and mkdtemp's folder is open to its owner alone, so the
  // user postgres must own it before initdb runs.
  if (AsRoot()) {
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr || ::chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      throw std::runtime_error("cannot hand the folder to the user postgres");
    }
  }
}

// Once the delegated constructor has finished, the object counts as built, so a throw from this
// body still runs the destructor.
PostgresServer::PostgresServer(bool tcp) : PostgresServer(Unstarted{}) {
  if (tcp) port_ = tcpPort_ = FreePort();
  const std::string bin = BinaryFolder()->string();
  if (!Run(Quote(bin + "/initdb") + " -A trust -U postgres -E UTF8 --no-locale -D " +
           Quote(data_.string())) ||
      !Start()) {
    throw std::runtime_error("the PostgreSQL server did not start; see " +
                             (folder_ / "server.log").string());
  }
}

std::unique_ptr<PostgresServer> PostgresServer::StandbyOf(const PostgresServer& primary) {
  std::unique_ptr<PostgresServer> standby(new PostgresServer(Unstarted{}));
  standby->port_ = standby->tcpPort_ = FreePort();
  // The backup reaches the primary through the socket in its folder, so the primary must be
  // running.
  const std::string bin = BinaryFolder()->string();
  // -R writes standby.signal and the primary's connection; the WAL streamed alongside.
  if (!standby->Run(Quote(bin + "/pg_basebackup") + " -h " + Quote(primary.folder_.string()) +
                    " -p " + std::to_string(primary.port_) +
                    " -U postgres -X stream -R -c fast -D " + Quote(standby->data_.string())) ||
      !standby->Start()) {
    throw std::runtime_error("the standby did not start; see " +
                             (standby->folder_ / "server.log").string());
  }
  return standby;
}

int PostgresServer::FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then reads
  // back.
  socklen_t length = sizeof address;
  int port = 0;
  if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  // The probe has to let go of the port before the server can bind it.
  if (probe >= 0) ::close(probe);
  if (port == 0) throw std::runtime_error("no free loopback port");
  return port;
}

bool PostgresServer::Promote() {
  const std::string bin = BinaryFolder()->string();
  return Run(Quote(bin + "/pg_ctl") + " -D " + Quote(data_.string()) + " -w -t 60 promote");
}

PostgresServer::~PostgresServer() {
  Stop("fast");
  // Cleanup errors are dropped because a destructor must not throw.
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

bool PostgresServer::Run(const std::string& command) const {
  const std::string log = Quote((folder_ / "server.log").string());
  std::string line = command + " >>" + log + " 2>&1";
  // The redirection sits inside the sh command so that postgres, not root, creates the log that
  // pg_ctl later appends to. Quotes within the line close and reopen the outer ones, leaving paths
  // bare between quoted pieces; it stays one argument while the paths hold no blanks or shell
  // characters.
  if (AsRoot()) line = "runuser -u postgres -- sh -c " + Quote(line);
  return std::system(line.c_str()) == 0;
}

bool PostgresServer::Start() {
  const std::string bin = BinaryFolder()->string();
  // Options on the command line override the configuration files, so a standby gets its own socket
  // folder and port despite the settings copied from its primary.
  const std::string options = "-k " + folder_.string() + " -p " + std::to_string(port_) +
                              " -c listen_addresses=" + (tcpPort_ != 0 ? "127.0.0.1" : "");
  return Run(Quote(bin + "/pg_ctl") + " -D " + Quote(data_.string()) + " -w -t 60 -o \"" + options +
             "\" -l " + Quote((folder_ / "server.log").string()) + " start");
}

bool PostgresServer::Stop(const char* mode) {
  const std::string bin = BinaryFolder()->string();
  return Run(Quote(bin + "/pg_ctl") + " -D " + Quote(data_.string()) + " -w -m " + mode + " stop");
}

bool PostgresServer::AddPasswordUser(const std::string& user, const std::string& password) {
  // CREATE ROLE returns no rows, which Query reports as nullopt; the trailing SELECT 1 supplies
  // the row that marks success.
  if (!Query("postgres", "CREATE ROLE " + user + " LOGIN PASSWORD '" + password + "'; SELECT 1")) {
    return false;
  }
  // The first line that fits a connection decides: this user's goes before trust's.
  const fs::path rules = data_ / "pg_hba.conf";
  std::string text;
  {
    std::ifstream in(rules);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // reload. The rule covers Unix socket connections, not TCP.
  std::ofstream(rules, std::ios::trunc) << "local all " << user << " scram-sha-256\n" << text;
  return Query("postgres", "SELECT pg_reload_conf()").has_value();
}

// Stopped processes do not act on a shutdown signal, so call Resume before the server is stopped
// or destroyed.
bool PostgresServer::Pause() { return Signal(SIGSTOP); }
bool PostgresServer::Resume() { return Signal(SIGCONT); }

bool PostgresServer::Signal(int signal) const {
  // The postmaster's number is the first line of its pid file; its children name it as
  // their parent, the fourth field of /proc/<pid>/stat.
  int postmaster = 0;
  std::ifstream(data_ / "postmaster.pid") >> postmaster;
  // kill treats zero and negative numbers as process groups, so a missing or unreadable pid file
  // must end here.
  if (postmaster <= 0) return false;
  std::vector<int> processes{postmaster};
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name may itself contain blanks or parentheses, so parsing begins after the last
    // one: "4242 (postgres) S 4200" yields state S and parent 4200.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
        parent == postmaster) {
      processes.push_back(std::stoi(name));
    }
  }
  bool all = true;
  // kill stands before && so that one failure does not keep the remaining processes from being
  // signalled.
  for (const int process : processes) all = ::kill(process, signal) == 0 && all;
  return all;
}

std::string PostgresServer::Location(const std::string& database) const {
  return "postgresql:///" + database + "?host=" + folder_.string() +
         "&port=" + std::to_string(port_) + "&user=postgres";
}

std::string PostgresServer::NewDatabase() {
  const std::string name = "tavrin" + std::to_string(++databases_);
  PGconn* db = PQconnectdb(Location("postgres").c_str());
  if (PQstatus(db) == CONNECTION_OK) {
    // CREATE DATABASE cannot run inside a transaction block, and PQexec treats several statements
    // in one string as one transaction, so the SELECT 1 trick would fail here.
    PQclear(PQexec(db, ("CREATE DATABASE " + name).c_str()));
  }
  PQfinish(db);
  return name;
}

// Gives the first column of the first row as text, or nullopt if the connection or the SQL fails
// or no row comes back. For several statements PQexec returns the last result, and an SQL NULL
// reads as empty text.
std::optional<std::string> PostgresServer::Query(const std::string& database,
                                                 const std::string& sql) const {
  PGconn* db = PQconnectdb(Location(database).c_str());
  std::optional<std::string> value;
  if (PQstatus(db) == CONNECTION_OK) {
    PGresult* result = PQexec(db, sql.c_str());
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
      // The assignment copies the text, which belongs to result and is gone after PQclear.
      value = PQgetvalue(result, 0, 0);
    }
    PQclear(result);
  }
  // libpq requires PQfinish even after a failed connection, to free the handle.
  PQfinish(db);
  return value;
}

}  // namespace tavrin::testing

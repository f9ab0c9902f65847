#pragma once
// A real PostgreSQL server for one test program: initdb into a fresh temporary folder and
// pg_ctl on a Unix socket there, and on a loopback TCP port of its own when asked (a free
// one, so that test programs run side by side). The server refuses to run as root, so under
// root it runs as the unprivileged user "postgres". Stopped and removed with the object.

#include <libpq-fe.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::testing {

class PostgresServer {
 public:
  // Why no server can run here (binaries or user missing), or nullopt.
  static std::optional<std::string> Unavailable();

  // Throws std::runtime_error when the server does not come up. With `tcp`, it also listens
  // on 127.0.0.1 at a free port.
  explicit PostgresServer(bool tcp = false);
  // A streaming standby of `primary` (pg_basebackup -R from its socket), listening on
  // 127.0.0.1 at a port of its own, started.
  static std::unique_ptr<PostgresServer> StandbyOf(const PostgresServer& primary);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // pg_ctl stop in the given mode ("fast", "immediate"), and start again.
  bool Stop(const char* mode = "fast");
  bool Start();

  // The server and every process of it stopped (SIGSTOP) and let go on (SIGCONT): a server
  // that keeps its connections and answers nothing.
  bool Pause();
  bool Resume();

  // pg_ctl promote, waiting until the standby takes writes.
  bool Promote();

  // The TCP port (0 without TCP), the Unix socket's folder and port.
  int TcpPort() const { return tcpPort_; }
  const std::filesystem::path& SocketFolder() const { return folder_; }
  int SocketPort() const { return port_; }

  // A loopback port nobody listens on now.
  static int FreePort();

  // A role `user` that logs in only with `password` (the others need none).
  bool AddPasswordUser(const std::string& user, const std::string& password);

  // A fresh database, and the connection string of it.
  std::string NewDatabase();
  std::string Location(const std::string& database) const;

  // The first column of the first row of `sql` in `database`, or nullopt.
  std::optional<std::string> Query(const std::string& database, const std::string& sql) const;

 private:
  struct Unstarted {};
  explicit PostgresServer(Unstarted);          // the folder only
  bool Run(const std::string& command) const;  // as the server's user, output to the log
  bool Signal(int signal) const;               // to the postmaster and its children

  std::filesystem::path folder_;
  std::filesystem::path data_;
  int databases_ = 0;
  int tcpPort_ = 0;
  int port_ = 5432;  // the socket's name, and the TCP port's number when there is one
};

}  // namespace tavrin::testing

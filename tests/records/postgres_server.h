#pragma once
// A real PostgreSQL server for one test program: initdb into a fresh temporary folder and
// pg_ctl on a Unix socket there, no TCP. The server refuses to run as root, so under root
// it runs as the unprivileged user "postgres". Stopped and removed with the object.

#include <libpq-fe.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::testing {

class PostgresServer {
 public:
  // Why no server can run here (binaries or user missing), or nullopt.
  static std::optional<std::string> Unavailable();

  PostgresServer();  // throws std::runtime_error when the server does not come up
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

  // A role `user` that logs in only with `password` (the others need none).
  bool AddPasswordUser(const std::string& user, const std::string& password);

  // A fresh database, and the connection string of it.
  std::string NewDatabase();
  std::string Location(const std::string& database) const;

  // The first column of the first row of `sql` in `database`, or nullopt.
  std::optional<std::string> Query(const std::string& database, const std::string& sql) const;

 private:
  bool Run(const std::string& command) const;  // as the server's user, output to the log
  bool Signal(int signal) const;               // to the postmaster and its children

  std::filesystem::path folder_;
  std::filesystem::path data_;
  int databases_ = 0;
};

}  // namespace tavrin::testing

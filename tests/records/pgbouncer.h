#pragma once
// Debian's pgbouncer in front of a PostgresServer for one test program: transaction pooling,
// a small pool, trust on its loopback port (a free one, so that test programs run side by
// side), run as the server's user under root. Stopped and removed with the object.

#include <filesystem>
#include <optional>
#include <string>

#include "postgres_server.h"

namespace tavrin::testing {

class Pgbouncer {
 public:
  // Why no pgbouncer can run here, or nullopt.
  static std::optional<std::string> Unavailable();

  // Throws std::runtime_error when it does not come up.
  explicit Pgbouncer(const PostgresServer& server);
  ~Pgbouncer();
  Pgbouncer(const Pgbouncer&) = delete;
  Pgbouncer& operator=(const Pgbouncer&) = delete;

  // A connection string of `database` through the pooler.
  std::string Location(const std::string& database) const;
  int Port() const { return port_; }

  // The clients the pooler holds for `database` (its admin console's SHOW CLIENTS).
  std::optional<int> Clients(const std::string& database) const;

  // The server connections it most keeps open per database and user.
  static constexpr int PoolSize = 2;

 private:
  std::filesystem::path folder_;
  int port_ = 0;
};

}  // namespace tavrin::testing

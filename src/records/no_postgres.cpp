// Built where libpq is not found: a PostgreSQL location is refused with a clear reason.

#include "records/backends.h"

namespace tavrin::records {

std::unique_ptr<Records> OpenPostgresRecords(const std::string& /*connection*/,
                                             const OpenOptions& /*options*/, std::string& error) {
  error = "this build of Tavrin has no PostgreSQL client (libpq)";
  return nullptr;
}

// Without libpq nothing reads the string as libpq would: none of it is shown.
std::string RedactedConnection(const std::string& /*connection*/) {
  return "(a PostgreSQL connection string)";
}

}  // namespace tavrin::records

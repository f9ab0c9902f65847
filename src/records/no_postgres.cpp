// Built where libpq is not found: a PostgreSQL location is refused with a clear reason.

#include "records/backends.h"

namespace tavrin::records {

std::unique_ptr<Records> OpenPostgresRecords(const std::string& /*connection*/,
                                             std::string& error) {
  error = "this build of Tavrin has no PostgreSQL client (libpq)";
  return nullptr;
}

}  // namespace tavrin::records

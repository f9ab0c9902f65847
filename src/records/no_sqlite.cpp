// Built where SQLite is not found: a SQLite file is refused with a clear reason.

#include "records/backends.h"

namespace tavrin::records {

std::unique_ptr<Records> OpenSqliteRecords(const std::string& /*path*/,
                                           const OpenOptions& /*options*/, std::string& error) {
  error = "this build of Tavrin has no SQLite";
  return nullptr;
}

}  // namespace tavrin::records

// Built where SQLite is not found: a SQLite file is refused with a clear reason.

#include "records/backends.h"
#include "records/outbox.h"

namespace tavrin::records {

std::unique_ptr<Records> OpenSqliteRecords(const std::string& /*path*/,
                                           const OpenOptions& /*options*/, std::string& error) {
  error = "this build of Tavrin has no SQLite";
  return nullptr;
}

std::unique_ptr<Outbox> Outbox::Open(const std::filesystem::path& /*path*/, std::string& error) {
  error = "this build of Tavrin has no SQLite for the station's outbox";
  return nullptr;
}

}  // namespace tavrin::records

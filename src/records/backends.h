#pragma once
// The back ends behind OpenRecords; each is built only where its client library is found.

#include <memory>
#include <string>

#include "records/records.h"

namespace tavrin::records {

std::unique_ptr<Records> OpenSqliteRecords(const std::string& path, const OpenOptions& options,
                                           std::string& error);
std::unique_ptr<Records> OpenPostgresRecords(const std::string& connection,
                                             const OpenOptions& options, std::string& error);

// A connection string without its passwords (RedactedLocation's PostgreSQL half).
std::string RedactedConnection(const std::string& connection);

}  // namespace tavrin::records

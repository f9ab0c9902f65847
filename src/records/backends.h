#pragma once
// The back ends behind OpenRecords; each is built only where its client library is found.

#include <memory>
#include <string>

#include "records/records.h"

namespace tavrin::records {

std::unique_ptr<Records> OpenSqliteRecords(const std::string& path, std::string& error);
std::unique_ptr<Records> OpenPostgresRecords(const std::string& connection, std::string& error);

}  // namespace tavrin::records

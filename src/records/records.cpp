#include "records/records.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "records/backends.h"

namespace tavrin::records {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsPostgresUri(std::string_view location) {
  return StartsWith(location, "postgresql://") || StartsWith(location, "postgres://");
}

// libpq's other form: "host=... dbname=..." pairs.
bool IsPostgresKeywords(std::string_view location) {
  return location.find('=') != std::string_view::npos &&
         (StartsWith(location, "host=") || StartsWith(location, "dbname=") ||
          StartsWith(location, "user=") || StartsWith(location, "port=") ||
          location.find(" dbname=") != std::string_view::npos);
}

}  // namespace

std::unique_ptr<Records> OpenRecords(const std::string& location, std::string& error) {
  error.clear();
  if (location == NoRecords) return nullptr;
  if (IsPostgresUri(location) || IsPostgresKeywords(location)) {
    return OpenPostgresRecords(location, error);
  }
  return OpenSqliteRecords(location, error);
}

std::string ChooseLocation(const std::optional<std::string>& option) {
  if (option && !option->empty()) return *option;
  const char* variable = std::getenv(LocationVariable);
  if (variable != nullptr && *variable != '\0') return variable;
#ifdef TAVRIN_RECORDS_HAVE_SQLITE
  return DefaultLocation;
#else
  // A build without SQLite (a Windows cross build where Debian's SQLite source could not
  // be had) keeps no records unless told.
  return NoRecords;
#endif
}

std::string RedactedLocation(std::string_view location) {
  std::string text(location);
  if (IsPostgresUri(text)) {
    // scheme://user:password@host...: the password runs from the first ':' after the
    // scheme to the '@' that ends the user part.
    const std::size_t start = text.find("://") + 3;
    const std::size_t at = text.find('@', start);
    if (at != std::string::npos) {
      const std::size_t colon = text.find(':', start);
      if (colon != std::string::npos && colon < at) text.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // "password=..." as a key word or as a URI parameter, up to the next separator.
  for (std::size_t at = text.find("password="); at != std::string::npos;
       at = text.find("password=", at + 1)) {
    const std::size_t value = at + 9;
    std::size_t end = value;
    if (end < text.size() && text[end] == '\'') {
      end = text.find('\'', end + 1);
      end = end == std::string::npos ? text.size() : end + 1;
    } else {
      while (end < text.size() && text[end] != ' ' && text[end] != '&') ++end;
    }
    text.replace(value, end - value, "***");
  }
  return text;
}

std::string ShownLocation(std::string_view location) {
  if (IsPostgresUri(location) || IsPostgresKeywords(location)) return RedactedLocation(location);
  if (location.empty()) return {};
  // The file's name is UTF-8 (on Linux the bytes it was given); SQLite opens it against the
  // working directory, as absolute() does.
  std::error_code failed;
  const std::filesystem::path full =
      std::filesystem::absolute(std::u8string(location.begin(), location.end()), failed);
  if (failed) return std::string(location);
  const std::u8string text = full.u8string();
  return {text.begin(), text.end()};
}

std::string SerialWithCounter(std::string_view serial, int counter) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", counter);
  return std::string(serial.substr(0, 6)) + digits;
}

}  // namespace tavrin::records

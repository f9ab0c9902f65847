#include "production/station_folder.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "records/files.h"
#include "records/records.h"

namespace tavrin {

std::filesystem::path SystemStationFolder() {
  if (const char* set = std::getenv(SystemFolderVariable); set != nullptr && *set != '\0') {
    return records::PathOfUtf8(set);
  }
  return PlatformStationFolder();
}

std::string RefuseStationFolder(const std::filesystem::path& folder) {
  std::error_code code;
  const auto status = std::filesystem::status(folder, code);
  if (!std::filesystem::exists(status)) return "no such folder";
  if (!std::filesystem::is_directory(status)) return "not a folder";
  // The rights alone do not say it (a read-only mount, an access list): a file is made.
  const std::filesystem::path probe = folder / ".tavrin-folder-check";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return "not writable by this account";
  }
  std::filesystem::remove(probe, code);
  return {};
}

std::optional<std::filesystem::path> SystemRecordsElsewhere(
    const std::filesystem::path& stationFolder, const std::filesystem::path& systemFolder) {
  std::error_code code;
  if (std::filesystem::equivalent(stationFolder, systemFolder, code)) return std::nullopt;
  std::filesystem::path theirs = systemFolder / records::DefaultLocation;
  if (!std::filesystem::is_regular_file(theirs, code)) return std::nullopt;
  return theirs;
}

std::string SystemRecordsNotice(const std::filesystem::path& stationFolder,
                                const std::filesystem::path& systemFolder) {
  const std::optional<std::filesystem::path> theirs =
      SystemRecordsElsewhere(stationFolder, systemFolder);
  if (!theirs) return {};
  return "the system's station folder " + records::Utf8OfPath(systemFolder) +
         " holds records of its own (" + records::Utf8OfPath(*theirs) +
         "); this station counts its serials apart from them, in " +
         records::Utf8OfPath(stationFolder);
}

std::string RecordsInFolder(const std::string& location, const std::filesystem::path& folder) {
  if (location == records::NoRecords || records::IsPostgresLocation(location)) return location;
  const std::filesystem::path path = records::PathOfUtf8(location);
  if (path.is_absolute() || location == ":memory:") return location;
  return records::Utf8OfPath(folder / path);
}

}  // namespace tavrin

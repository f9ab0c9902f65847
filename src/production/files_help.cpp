#include "production/files_help.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "production/production_log.h"
#include "records/files.h"
#include "records/records.h"

namespace tavrin {

namespace {

// `name` in the working folder, with the folder's full path when it can be had.
std::string InWorkingFolder(const char* name) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return std::string(name) + " in the working folder";
  return records::Utf8OfPath(folder / name);
}

}  // namespace

std::string FilesHelp(std::string_view logWriter, std::string_view recorders) {
  std::string help = "Files:\n";
  help += "  Log      TavrinLog.txt in the working folder, appended by ";
  help += logWriter;
  help += ":\n           " + InWorkingFolder(LogFileName) + "\n";
  help += "  Records  what ";
  help += recorders;
  help += " record (";
  help += records::LocationVariable;
  help += " or --records WHERE names\n";
  help += "           others: a SQLite file, a postgresql:// connection string, or none):\n";
  const char* variable = std::getenv(records::LocationVariable);
  const std::string chosen = records::ChooseLocation(std::nullopt);
  if (variable != nullptr && *variable != '\0') {
    help += "           " + records::RedactedLocation(chosen) + " (from " +
            records::LocationVariable + ")\n";
  } else if (chosen == records::DefaultLocation) {
    help += "           " + InWorkingFolder(records::DefaultLocation) + ", beside the log\n";
  } else {
    help += "           none unless they are named (this build keeps no SQLite file)\n";
  }
  return help;
}

}  // namespace tavrin

// The "Files" part of --help: where the log and the records of this working folder are.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "commands.h"
#include "production/production_log.h"
#include "records/records.h"

namespace tavrin::cli {

namespace {

// `name` in the working folder, with the folder's full path when it can be had.
std::string InWorkingFolder(const char* name) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return std::string(name) + " in the working folder";
  return (folder / name).string();
}

}  // namespace

std::string FilesHelp() {
  std::string help = "Files:\n";
  help += "  Log      TavrinLog.txt in the working folder, appended by produce:\n";
  help += "           " + InWorkingFolder(LogFileName) + "\n";
  help += "  Records  what produce and import record (";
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
  help.pop_back();  // the help ends the last line itself
  return help;
}

}  // namespace tavrin::cli

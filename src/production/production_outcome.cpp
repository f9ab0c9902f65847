#include "production/production_outcome.h"

#include "core/text.h"
#include "records/records.h"

namespace tavrin {

namespace {

// The operator must find the file: the path as the system names it, whatever the working
// folder was.
std::u16string FullPathText(const std::filesystem::path& path) {
  std::error_code failed;
  const std::filesystem::path full = std::filesystem::absolute(path, failed);
  const std::u8string text = (failed ? path : full).u8string();
  return FromFileSystemBytes(std::string(text.begin(), text.end()));
}

}  // namespace

std::u16string LogFailedMessage(const std::filesystem::path& logPath) {
  return std::u16string(production_messages::LogFailed) + u"\n" + production_messages::LogFileAt +
         FullPathText(logPath);
}

std::u16string NotRecordedMessage(std::string_view recordsLocation) {
  return std::u16string(production_messages::NotRecorded) + u"\n" + production_messages::RecordsAt +
         FromFileSystemBytes(records::ShownLocation(recordsLocation));
}

}  // namespace tavrin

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

namespace {

// "生产记录数据库：" and the records' reason, or where they are when there is none.
std::u16string RecordsLine(std::string_view recordsLocation, std::string_view reason) {
  return std::u16string(production_messages::RecordsAt) +
         (reason.empty() ? FromFileSystemBytes(records::ShownLocation(recordsLocation))
                         : FromUtf8(reason));
}

}  // namespace

std::u16string NotRecordedMessage(std::string_view recordsLocation, std::string_view reason) {
  return std::u16string(production_messages::NotRecorded) + u"\n" +
         RecordsLine(recordsLocation, reason);
}

std::u16string RecordsUnavailableQuestion(std::string_view recordsLocation,
                                          std::string_view reason) {
  return std::u16string(production_messages::RecordsUnavailable) + u"\n" +
         RecordsLine(recordsLocation, reason);
}

}  // namespace tavrin

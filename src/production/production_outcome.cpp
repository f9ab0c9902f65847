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

bool Succeeded(ProductionOutcome outcome) {
  return outcome == ProductionOutcome::Success || outcome == ProductionOutcome::SuccessLogFailed ||
         outcome == ProductionOutcome::SuccessNotRecorded;
}

const char* OutcomeName(ProductionOutcome outcome) {
  switch (outcome) {
    case ProductionOutcome::Success:
      return "success";
    case ProductionOutcome::SuccessLogFailed:
      return "success_log_failed";
    case ProductionOutcome::SuccessNotRecorded:
      return "success_not_recorded";
    case ProductionOutcome::SerialRefused:
      return "serial_refused";
    case ProductionOutcome::NoLanguage:
      return "no_language";
    case ProductionOutcome::DefaultLanguageNotChosen:
      return "default_language_not_chosen";
    case ProductionOutcome::BlockTooLong:
      return "block_too_long";
    case ProductionOutcome::NotConnected:
      return "not_connected";
    case ProductionOutcome::OpenFailed:
      return "open_failed";
    case ProductionOutcome::ReusedSerialDeclined:
      return "reused_serial_declined";
    case ProductionOutcome::RecordsUnavailableDeclined:
      return "records_unavailable_declined";
    case ProductionOutcome::WriteFailed:
      return "write_failed";
    case ProductionOutcome::ReplyFailed:
      return "reply_failed";
    case ProductionOutcome::Refused:
      return "refused";
    case ProductionOutcome::Stopped:
      return "stopped";
  }
  return "unknown";
}

std::u16string LogFailedMessage(const std::filesystem::path& logPath) {
  return std::u16string(production_messages::LogFailed) + u"\n" + production_messages::LogFileAt +
         FullPathText(logPath);
}

std::u16string RecordsReasonLine(std::string_view recordsLocation, std::string_view reason) {
  return std::u16string(production_messages::RecordsAt) +
         (reason.empty() ? FromFileSystemBytes(records::ShownLocation(recordsLocation))
                         : FromUtf8(reason));
}

std::u16string NotRecordedMessage(std::string_view recordsLocation, std::string_view reason) {
  return std::u16string(production_messages::NotRecorded) + u"\n" +
         RecordsReasonLine(recordsLocation, reason);
}

std::u16string RecordsUnavailableQuestion(std::string_view recordsLocation,
                                          std::string_view reason) {
  return std::u16string(production_messages::RecordsUnavailable) + u"\n" +
         RecordsReasonLine(recordsLocation, reason);
}

}  // namespace tavrin

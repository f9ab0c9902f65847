#pragma once
// How a production run ended, and the texts it shows for each way.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/operator_text.h"
#include "device/device_link.h"
#include "records/record_report.h"

namespace tavrin {

enum class ProductionOutcome {
  Success,
  SuccessLogFailed,    // configured and counted, but the log line could not be written
  SuccessNotRecorded,  // configured, counted and logged, but not in the production records
  SerialRefused,
  NoLanguage,
  DefaultLanguageNotChosen,
  BlockTooLong,
  NotConnected,
  OpenFailed,
  ReusedSerialDeclined,        // the serial was given to another printer; the operator said No
  RecordsUnavailableDeclined,  // the records could not be checked; the operator said No
  WriteFailed,
  ReplyFailed,
  Refused,
  Stopped,  // a stop request came before the frame went out: nothing was sent
};

// Configured: the printer took the serial, whatever became of the log line and the record.
bool Succeeded(ProductionOutcome outcome);

// A short stable name for the records ("success", "not_connected", ...).
const char* OutcomeName(ProductionOutcome outcome);

namespace production_messages {
inline constexpr char16_t NoLanguage[] = TAVRIN_TEXT("Messages", "支持语言无效，请至少勾选一项");
inline constexpr char16_t DefaultLanguage[] =
    TAVRIN_TEXT("Messages", "默认语言不在支持语言中，请重新选择");
inline constexpr char16_t BlockTooLong[] =
    TAVRIN_TEXT("Messages", "配置数据过长，请减少拼接参数的位数");
inline constexpr const char16_t* NotConnected = link_messages::NotConnected;
inline constexpr const char16_t* OpenFailed = link_messages::OpenFailed;
inline constexpr char16_t WriteFailed[] = TAVRIN_TEXT("Messages", "设备命令写入失败");
inline constexpr char16_t ReplyFailed[] = TAVRIN_TEXT("Messages", "设备命令返回失败");
inline constexpr char16_t Refused[] = TAVRIN_TEXT("Messages", "设备命令执行失败");
inline constexpr char16_t LogFailed[] =
    TAVRIN_TEXT("Messages", "生产日志写入失败，请检查TavrinLog.txt");
// "%s" twice: the time and the station of the earlier configuration; the serial first.
inline constexpr char ReusedSerialFormat[] = "序列号%s已于%s在%s配置过，确定再次使用吗？";
inline constexpr char16_t RecordsUnavailable[] =
    TAVRIN_TEXT("Messages", "生产记录不可用，无法检查序列号是否重复，仍要配置吗？");
inline constexpr char16_t NotRecorded[] =
    TAVRIN_TEXT("Messages", "生产记录写入失败，请检查生产记录数据库");
// The second lines of the two warnings, each followed directly by where the log or the
// records are.
inline constexpr char16_t LogFileAt[] = u"日志文件：";
inline constexpr char16_t RecordsAt[] = u"生产记录数据库：";
// After No to a reused serial, when every counter of that serial's prefix and month is
// given: the serial's first six characters.
inline constexpr char NoSerialLeftFormat[] = "以%s开头的序列号已全部配置过，请重新设置序列号";
}  // namespace production_messages

// The log warning, with the log's full path on a second line.
std::u16string LogFailedMessage(const std::filesystem::path& logPath);
// The records warning, with where the records are on a second line (records::ShownLocation
// of the location they were opened at), or, given the records' reason ("<where>: <why>"),
// that reason.
std::u16string NotRecordedMessage(std::string_view recordsLocation, std::string_view reason = {});
// The second line of the records' warning and question: "生产记录数据库：" and the records'
// reason, or where they are when there is none.
std::u16string RecordsReasonLine(std::string_view recordsLocation, std::string_view reason);
// The question when the records cannot be checked, with their reason on a second line.
std::u16string RecordsUnavailableQuestion(std::string_view recordsLocation,
                                          std::string_view reason);
// What the records name a run's outcome: OutcomeName, but "unconfirmed" for a failed reply
// to a frame that went out whole, whose serial the printer may hold.
using records::UnconfirmedOutcome;

}  // namespace tavrin

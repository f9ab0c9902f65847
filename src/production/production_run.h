#pragma once
// The production run behind button 1: serial step, language checks, block, frame, reply,
// log and summary. Shows its outcome through ProductionView, so the window, the
// command-line twin and the tests drive the same code.

#include <filesystem>
#include <string>

#include "core/clock.h"
#include "core/configuration_form.h"
#include "device/device_link.h"
#include "production/production_log.h"
#include "production/run_counter.h"

namespace tavrin {

class ProductionView {
 public:
  virtual ~ProductionView() = default;
  // A modal message with one OK button; returns when it is dismissed.
  virtual void ShowMessage(const std::u16string& text) = 0;
  // The system's reason why the printer's node did not open, before the message; for a
  // view that can show more than the operator's message (the twin's standard error).
  virtual void ReportOpenFailure(const std::u16string& /*devicePath*/,
                                 const std::string& /*reason*/) {}
  // Writes the serial field. Like every change of that field it sets form.SerialEdited;
  // the window does so in its change handler, other views must do it here.
  virtual void WriteSerialField(const std::u16string& text) = 0;
  virtual void WriteDeviceTimeField(const std::u16string& text) = 0;
  virtual void ShowSummary(const std::u16string& text) = 0;
};

enum class ProductionOutcome {
  Success,
  SuccessLogFailed,  // configured and counted, but the log line could not be written
  SerialRefused,
  NoLanguage,
  DefaultLanguageNotChosen,
  BlockTooLong,
  NotConnected,
  OpenFailed,
  WriteFailed,
  ReplyFailed,
  Refused,
};

struct ProductionContext {
  ConfigurationForm& form;
  RunCounter& counter;
  const Clock& clock;
  LocatorPlatform& platform;
  DeviceLinkSettings link;
  std::filesystem::path logPath = kLogFileName;
};

ProductionOutcome RunProduction(ProductionContext& context, ProductionView& view);

namespace production_messages {
inline constexpr char16_t kNoLanguage[] = u"支持语言无效，请至少勾选一项";
inline constexpr char16_t kDefaultLanguage[] = u"默认语言不在支持语言中，请重新选择";
inline constexpr char16_t kBlockTooLong[] = u"配置数据过长，请减少拼接参数的位数";
inline constexpr char16_t kNotConnected[] = u"设备未连接，或PID/VID不正确";
inline constexpr char16_t kOpenFailed[] = u"设备打开失败";
inline constexpr char16_t kWriteFailed[] = u"设备命令写入失败";
inline constexpr char16_t kReplyFailed[] = u"设备命令返回失败";
inline constexpr char16_t kRefused[] = u"设备命令执行失败";
inline constexpr char16_t kLogFailed[] = u"生产日志写入失败，请检查TavrinLog.txt";
}  // namespace production_messages

}  // namespace tavrin

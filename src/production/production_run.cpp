#include "production/production_run.h"

#include <memory>
#include <variant>

#include "core/catalogue.h"
#include "core/serial_rules.h"
#include "core/text.h"
#include "device/acl_frame.h"
#include "device/device_channel.h"
#include "device/device_locator.h"
#include "production/configuration_frame.h"
#include "production/production_log.h"

namespace tavrin {

namespace {

// What a failure from the language checks on must put back: the field's text when the
// run may have advanced it, and always the edited flag, so that the next press sends
// exactly what it would have sent had this press never happened. Setting the flag
// instead would send a serial an earlier run already gave to another printer.
struct PrePress {
  std::u16string serialText;
  bool serialEdited = true;
  bool autoIncrement = true;
};

class Run {
 public:
  Run(ProductionContext& context, ProductionView& view)
      : context_(context), form_(context.form), view_(view) {}

  ProductionOutcome Execute();

 private:
  void WriteSerial(const std::u16string& text) {
    view_.WriteSerialField(text);
    form_.SerialText = text;
  }

  void Restore() {
    if (prePress_.autoIncrement) WriteSerial(prePress_.serialText);
    form_.SerialEdited = prePress_.serialEdited;
  }

  ProductionOutcome Fail(ProductionOutcome outcome, const char16_t* message) {
    Restore();
    view_.ShowMessage(message);
    // After the message, as the operator sees it while the printer is still held.
    if (channel_) channel_->Close();
    return outcome;
  }

  ProductionContext& context_;
  ConfigurationForm& form_;
  ProductionView& view_;
  PrePress prePress_;
  std::unique_ptr<DeviceChannel> channel_;
};

ProductionOutcome Run::Execute() {
  const std::u16string productName = ProductName(form_);

  const SerialStepResult step =
      SerialStep({form_.SerialText, form_.ModelIndex, form_.AutoIncrement, form_.SerialEdited});
  if (const auto* refused = std::get_if<SerialRefused>(&step)) {
    view_.ShowMessage(refused->message);
    return ProductionOutcome::SerialRefused;
  }
  const SerialAccepted& accepted = std::get<SerialAccepted>(step);
  prePress_ = {accepted.prePress, form_.SerialEdited, form_.AutoIncrement};
  if (accepted.advanced) WriteSerial(accepted.serial);
  // After the write: the field's own change handling set the flag.
  form_.SerialEdited = false;

  const std::u16string timeText = FormatTimeText(context_.clock.Now());
  view_.WriteDeviceTimeField(timeText);
  form_.DeviceTimeText = timeText;

  // Language checks, block and frame: the same code that tavrin-cli frame prints from, so
  // both refuse and send exactly the same. A block too long for one frame ends the run
  // before the printer is looked for.
  const ConfigurationFrameResult frame = BuildConfigurationFrame(form_, accepted.serial, timeText);
  if (frame.message != nullptr) return Fail(frame.outcome, frame.message);

  DeviceLocator locator(context_.platform);
  const std::u16string portName =
      locator.FindPortName(context_.link.vendorIdText, context_.link.productIdText);
  if (portName.empty()) {
    return Fail(ProductionOutcome::NotConnected, production_messages::kNotConnected);
  }
  const std::u16string devicePath = locator.FindDevicePath(portName);
  OpenFailure failure;
  channel_ = DeviceChannel::Open(devicePath, context_.link.timeouts, &failure);
  if (!channel_) {
    view_.ReportOpenFailure(devicePath, failure.reason);
    const std::u16string message =
        WithAccessDeniedHint(production_messages::kOpenFailed, devicePath, failure);
    return Fail(ProductionOutcome::OpenFailed, message.c_str());
  }

  if (channel_->Write(frame.frame.view()) != frame.frame.size) {
    return Fail(ProductionOutcome::WriteFailed, production_messages::kWriteFailed);
  }
  DeviceReply reply{};
  if (channel_->Read(reply) != reply.size()) {
    return Fail(ProductionOutcome::ReplyFailed, production_messages::kReplyFailed);
  }
  if (!ReplyAccepted(reply)) {
    return Fail(ProductionOutcome::Refused, production_messages::kRefused);
  }

  ProductionRecord record;
  record.timeText = timeText;
  record.runNumber = context_.counter.Current();
  record.productName = productName;
  record.serial = accepted.serial;
  record.languageMask = form_.LanguageMask & kAllLanguagesMask;
  record.defaultLanguage =
      Widen(LanguageTable[static_cast<std::size_t>(form_.DefaultLanguageIndex)].keyWord);
  record.clearPrintCount = form_.ClearPrintCount;
  record.clearChargeCount = form_.ClearChargeCount;
  record.spliceAllowed = form_.SpliceAllowed;
  record.splice = form_.Splice;
  const bool logged = AppendLogLine(context_.logPath, LogLineBytes(FormatLogLine(record)));
  channel_->Close();
  record.runNumber = context_.counter.Take();
  view_.ShowSummary(FormatSummary(record));
  if (!logged) {
    // The printer is configured and counted; only the factory's record of it is missing.
    view_.ShowMessage(production_messages::kLogFailed);
    return ProductionOutcome::SuccessLogFailed;
  }
  return ProductionOutcome::Success;
}

}  // namespace

ProductionOutcome RunProduction(ProductionContext& context, ProductionView& view) {
  return Run(context, view).Execute();
}

}  // namespace tavrin

#include "production/production_run.h"

#include <memory>
#include <optional>
#include <variant>

#include "core/serial_rules.h"
#include "core/text.h"
#include "device/acl_frame.h"
#include "device/device_channel.h"
#include "production/configuration_frame.h"
#include "production/production_log.h"

namespace tavrin {

namespace {

// What a failure from the language checks on must put back: the field's text when the
// run may have advanced it, and always the edited flag, so that the next press sends
// exactly what it would have sent had this press never happened. Setting the flag
// instead would send a serial an earlier run already gave to another printer.
struct PrePress {
  std::u16string SerialText;
  bool SerialEdited = true;
  bool AutoIncrement = true;
};

class Run {
 public:
  Run(ProductionContext& context, ProductionView& view)
      : context_(context), form_(context.Form), view_(view) {}

  ProductionOutcome Execute();

 private:
  // Every program write of the serial field, in one place: like any change of that field
  // it marks the serial as one no run has used yet.
  void WriteSerial(const std::u16string& text) {
    view_.ShowSerialField(text);
    form_.SerialText = text;
    form_.SerialEdited = true;
  }

  void Restore() {
    if (prePress_.AutoIncrement) WriteSerial(prePress_.SerialText);
    form_.SerialEdited = prePress_.SerialEdited;
  }

  ProductionOutcome Fail(ProductionOutcome outcome, const std::u16string& message) {
    Restore();
    view_.ShowMessage(message);
    // After the message, as the operator sees it while the printer is still held.
    if (channel_) channel_->Close();
    Record(outcome, message);
    return outcome;
  }

  // The operator said No to a question: a failure after the printer was opened, with the
  // question already on screen instead of a message.
  ProductionOutcome Decline(ProductionOutcome outcome, const std::u16string& question) {
    Restore();
    if (channel_) channel_->Close();
    Record(outcome, question);
    return outcome;
  }

  // The guard: before anything is sent, the serial is claimed in the records.
  std::optional<ProductionOutcome> Guard(const std::u16string& serial);
  // After the operator declined a reused serial: the next serial no run has given.
  void OfferNextSerial(const std::u16string& serial);

  // Records the run's end; a claim that did not become a given serial is handed back.
  bool Record(ProductionOutcome outcome, const std::u16string& message);

  ProductionContext& context_;
  ConfigurationForm& form_;
  ProductionView& view_;
  PrePress prePress_;
  std::unique_ptr<DeviceChannel> channel_;
  std::u16string instanceId_;
  std::optional<ConfigurationFrameResult> frame_;
  std::u16string serial_;  // the serial this run sends, once the step passed
  std::int64_t claim_ = 0;
  bool claimOwned_ = false;  // this run's own claim, which it may give back
  bool sentWhole_ = false;   // the whole frame was written
  std::int32_t runNumber_ = 0;
};

std::optional<ProductionOutcome> Run::Guard(const std::u16string& serial) {
  records::Records* records = context_.Records;
  if (records == nullptr) return std::nullopt;
  const records::SerialClaim claim =
      records->ClaimSerial(ToUtf8(serial), ToUtf8(instanceId_), InstanceIdNamesDevice(instanceId_),
                           context_.Station, ToUtf8(form_.DeviceTimeText));
  switch (claim.Status) {
    case records::SerialClaim::State::Claimed:
      claim_ = claim.Token;
      claimOwned_ = true;
      return std::nullopt;
    case records::SerialClaim::State::SamePrinter:
      // Held for this printer by an earlier run: this run may make it given, never free.
      claim_ = claim.Token;
      return std::nullopt;
    case records::SerialClaim::State::GivenBefore: {
      const std::u16string question = ReusedSerialQuestion(serial, claim.Time, claim.Station);
      if (view_.AskYesNo(ProductionQuestion::ReusedSerial, question)) return std::nullopt;
      Decline(ProductionOutcome::ReusedSerialDeclined, question);
      OfferNextSerial(serial);
      return ProductionOutcome::ReusedSerialDeclined;
    }
    case records::SerialClaim::State::Unavailable:
      break;
  }
  const std::u16string question =
      RecordsUnavailableQuestion(context_.RecordsLocation, records->LastError());
  if (view_.AskYesNo(ProductionQuestion::RecordsUnavailable, question)) return std::nullopt;
  return Decline(ProductionOutcome::RecordsUnavailableDeclined, question);
}

void Run::OfferNextSerial(const std::u16string& serial) {
  const std::string text = ToUtf8(serial);
  const std::string firstSix = text.substr(0, 6);
  const std::optional<int> highest = context_.Records->HighestCounter(firstSix);
  if (!highest) return;
  if (*highest >= 9999) {
    view_.ShowMessage(FormatText(production_messages::NoSerialLeftFormat, firstSix.c_str()));
    return;
  }
  WriteSerial(FromUtf8(records::SerialWithCounter(text, *highest + 1)));
}

bool Run::Record(ProductionOutcome outcome, const std::u16string& message) {
  records::Records* records = context_.Records;
  if (records == nullptr) return true;
  const bool success = Succeeded(outcome);
  // The whole frame went out and no verdict came back: the printer may hold the serial, so
  // its claim stays held for this printer and the run is recorded as unconfirmed.
  const bool unconfirmed = outcome == ProductionOutcome::ReplyFailed && sentWhole_;
  if (!success && !unconfirmed && claimOwned_) records->ReleaseClaim(claim_);
  // Before the frame was built the run knows only the form and the serial it read.
  const bool built = frame_ && frame_->Message == nullptr;
  const std::u16string time =
      serial_.empty() ? FormatTimeText(context_.LocalClock.Now()) : form_.DeviceTimeText;
  records::RunRecord run = RunRecordOf(
      built ? frame_->Press
            : BuildPressRecord(form_, serial_.empty() ? form_.SerialText : serial_, time));
  if (built) run.Block = frame_->Block;
  run.Station = context_.Station;
  run.RunNumber = success ? runNumber_ : 0;
  run.Outcome = unconfirmed ? UnconfirmedOutcome : OutcomeName(outcome);
  run.Message = ToUtf8(message);
  run.Model = form_.ModelIndex;
  run.InstanceId = ToUtf8(instanceId_);
  run.NamesDevice = InstanceIdNamesDevice(instanceId_);
  run.Slot = context_.Slot;
  run.UsbPort = context_.UsbPort;
  const bool recorded = records->RecordRun(run, success ? claim_ : 0);
  claim_ = 0;
  claimOwned_ = false;
  return recorded;
}

ProductionOutcome Run::Execute() {
  const SerialStepResult step =
      SerialStep({form_.SerialText, form_.ModelIndex, form_.AutoIncrement, form_.SerialEdited});
  if (const auto* refused = std::get_if<SerialRefused>(&step)) {
    view_.ShowMessage(refused->Message);
    Record(ProductionOutcome::SerialRefused, refused->Message);
    return ProductionOutcome::SerialRefused;
  }
  const SerialAccepted& accepted = std::get<SerialAccepted>(step);
  prePress_ = {accepted.PrePress, form_.SerialEdited, form_.AutoIncrement};
  serial_ = accepted.Serial;
  if (accepted.Advanced) WriteSerial(accepted.Serial);
  form_.SerialEdited = false;

  const std::u16string timeText = FormatTimeText(context_.LocalClock.Now());
  view_.ShowDeviceTimeField(timeText);
  form_.DeviceTimeText = timeText;

  // Language checks, block and frame: the same code that tavrin-cli frame prints from, so
  // both refuse and send exactly the same. A block too long for one frame ends the run
  // before the printer is looked for.
  frame_ = BuildConfigurationFrame(form_, accepted.Serial, timeText);
  if (frame_->Message != nullptr) return Fail(frame_->Outcome, frame_->Message);

  OpenedPrinter printer = context_.Target != nullptr
                              ? OpenLocatedPrinter(*context_.Target, context_.Link.Timeouts)
                              : OpenPrinter(context_.Platform, context_.Link);
  instanceId_ = printer.InstanceId;
  if (printer.Outcome == OpenOutcome::NotConnected) {
    return Fail(ProductionOutcome::NotConnected, production_messages::NotConnected);
  }
  if (printer.Outcome == OpenOutcome::OpenFailed) {
    view_.ReportOpenFailure(printer.DevicePath, printer.Failure.Reason);
    return Fail(ProductionOutcome::OpenFailed, printer.message());
  }
  channel_ = std::move(printer.Channel);

  if (const std::optional<ProductionOutcome> stopped = Guard(accepted.Serial)) return *stopped;

  const AclFrame& frame = frame_->Frame;
  if (channel_->Write(frame.view()) != frame.Size) {
    return Fail(ProductionOutcome::WriteFailed, production_messages::WriteFailed);
  }
  sentWhole_ = true;
  DeviceReply reply{};
  if (channel_->Read(reply) != reply.size()) {
    return Fail(ProductionOutcome::ReplyFailed, production_messages::ReplyFailed);
  }
  if (!ReplyAccepted(reply)) {
    return Fail(ProductionOutcome::Refused, production_messages::Refused);
  }

  ProductionRecord record;
  static_cast<PressRecord&>(record) = frame_->Press;
  bool logged = false;
  if (context_.CounterLock == nullptr) {
    record.RunNumber = context_.Counter.Current();
    logged = AppendLogLine(context_.LogPath, LogLineBytes(FormatLogLine(record)));
    channel_->Close();
    record.RunNumber = context_.Counter.Take();
  } else {
    // Runs that share the counter take their number with their log line, and close their
    // printer after letting the next run have its turn.
    {
      const std::lock_guard numbering(*context_.CounterLock);
      record.RunNumber = context_.Counter.Current();
      logged = AppendLogLine(context_.LogPath, LogLineBytes(FormatLogLine(record)));
      context_.Counter.Take();
    }
    channel_->Close();
  }
  runNumber_ = record.RunNumber;
  // On the disk before the summary says the run is done.
  const ProductionOutcome success =
      logged ? ProductionOutcome::Success : ProductionOutcome::SuccessLogFailed;
  const std::u16string logFailed = logged ? u"" : LogFailedMessage(context_.LogPath);
  const bool recorded = Record(success, logFailed);
  view_.ShowSummary(FormatSummary(record));
  ProductionOutcome outcome = success;
  if (!logged) {
    // The printer is configured and counted; only the factory's record of it is missing.
    view_.ShowMessage(logFailed);
  }
  if (!recorded) {
    view_.ShowMessage(NotRecordedMessage(
        context_.RecordsLocation,
        context_.Records != nullptr ? context_.Records->LastError() : std::string()));
    if (logged) outcome = ProductionOutcome::SuccessNotRecorded;
  }
  return outcome;
}

}  // namespace

ProductionOutcome RunProduction(ProductionContext& context, ProductionView& view) {
  return Run(context, view).Execute();
}

std::u16string ReusedSerialQuestion(const std::u16string& serial, const std::string& time,
                                    const std::string& station) {
  return FormatText(production_messages::ReusedSerialFormat, ToUtf8(serial).c_str(), time.c_str(),
                    station.c_str());
}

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
  }
  return "unknown";
}

}  // namespace tavrin

#include "production/production_run.h"

#include <memory>
#include <optional>
#include <variant>

#include "core/serial_number.h"
#include "core/serial_rules.h"
#include "core/text.h"
#include "device/acl_frame.h"
#include "device/device_channel.h"
#include "production/configuration_frame.h"
#include "production/production_log.h"
#include "records/outbox.h"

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

// The view of a run that nobody watches: nothing is shown, and nobody is there to say Yes.
class UnattendedView final : public ProductionView {
 public:
  void ShowMessage(const std::u16string& /*text*/) override {}
  void ShowSerialField(const std::u16string& /*text*/) override {}
  void ShowDeviceTimeField(const std::u16string& /*text*/) override {}
  void ShowSummary(const std::u16string& /*text*/) override {}
  bool AskYesNo(ProductionQuestion /*question*/, const std::u16string& /*text*/) override {
    return false;
  }
};

class Run {
 public:
  // `unattended`: a line station's run, which passes a given serial over unasked.
  Run(ProductionContext& context, ProductionView& view, bool unattended = false)
      : context_(context), form_(context.Form), view_(view), unattended_(unattended) {}

  ProductionResult Execute() {
    result_.Outcome = Steps();
    result_.Serial = serial_;
    return std::move(result_);
  }

 private:
  ProductionOutcome Steps();

  // Every message and question goes through these, so the result tells what was shown.
  void Show(const std::u16string& text) {
    if (result_.Message.empty()) result_.Message = text;
    view_.ShowMessage(text);
  }
  bool Ask(ProductionQuestion question, const std::u16string& text) {
    if (view_.AskYesNo(question, text)) return true;
    result_.Question = text;
    return false;
  }
  bool StopRequested() const { return context_.Stop != nullptr && context_.Stop->Requested(); }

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
    Show(message);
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
  // Record's road through the station's outbox: kept there first, then delivered.
  bool RecordThroughOutbox(records::RunRecord run, bool success, bool giveBack);

  // Stopped before anything was sent: the claim goes back, and no run is recorded, as
  // none happened to the printer.
  ProductionOutcome Stop() {
    Restore();
    if (channel_) channel_->Close();
    if (claimOwned_) context_.Records->ReleaseClaim(claim_);
    claim_ = 0;
    claimOwned_ = false;
    return ProductionOutcome::Stopped;
  }

  ProductionContext& context_;
  ConfigurationForm& form_;
  ProductionView& view_;
  bool unattended_;
  ProductionResult result_;
  PrePress prePress_;
  std::unique_ptr<DeviceChannel> channel_;
  Printer printer_;  // as located; empty until then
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
  const records::SerialClaim claim = records->ClaimSerial(
      ToUtf8(serial), ToUtf8(printer_.InstanceId), InstanceIdNamesDevice(printer_.InstanceId),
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
      if (unattended_) {
        // Nobody to ask: the serial is passed over, and that is no run of a printer.
        Restore();
        if (channel_) channel_->Close();
        OfferNextSerial(serial);
        return ProductionOutcome::ReusedSerialDeclined;
      }
      const std::u16string question = ReusedSerialQuestion(serial, claim.Time, claim.Station);
      if (Ask(ProductionQuestion::ReusedSerial, question)) return std::nullopt;
      Decline(ProductionOutcome::ReusedSerialDeclined, question);
      OfferNextSerial(serial);
      return ProductionOutcome::ReusedSerialDeclined;
    }
    case records::SerialClaim::State::Unavailable:
      break;
  }
  result_.RecordsReason = records->LastError();
  const std::u16string question =
      RecordsUnavailableQuestion(context_.RecordsLocation, result_.RecordsReason);
  if (Ask(ProductionQuestion::RecordsUnavailable, question)) return std::nullopt;
  return Decline(ProductionOutcome::RecordsUnavailableDeclined, question);
}

void Run::OfferNextSerial(const std::u16string& serial) {
  const std::u16string prefix = serial.substr(0, SerialNumber::PrefixLength);
  const std::string firstSix = ToUtf8(prefix);
  const std::optional<int> highest = context_.Records->HighestCounter(firstSix);
  if (!highest) return;
  if (*highest >= SerialNumber::CounterLimit) {
    Show(FormatText(production_messages::NoSerialLeftFormat, firstSix.c_str()));
    return;
  }
  const std::optional<SerialNumber> next = SerialNumber::Make(prefix, *highest + 1);
  if (!next) return;
  result_.NextSerial = next->Text();
  WriteSerial(result_.NextSerial);
}

bool Run::Record(ProductionOutcome outcome, const std::u16string& message) {
  // The whole frame went out and no verdict came back: the printer may hold the serial, so
  // its claim stays held for this printer and the run is recorded as unconfirmed.
  const bool unconfirmed = outcome == ProductionOutcome::ReplyFailed && sentWhole_;
  if (unconfirmed) result_.HeldSerial = serial_;
  records::Records* records = context_.Records;
  if (records == nullptr) return true;
  const bool success = Succeeded(outcome);
  const bool giveBack = !success && !unconfirmed && claimOwned_;
  // Through the outbox the claim goes back with the record, in order.
  if (giveBack && context_.Outbox == nullptr) records->ReleaseClaim(claim_);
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
  run.InstanceId = ToUtf8(printer_.InstanceId);
  run.NamesDevice = InstanceIdNamesDevice(printer_.InstanceId);
  run.Slot = context_.Slot;
  run.Batch = context_.Batch;
  run.UsbPort = ToUtf8(printer_.UsbPort);
  const bool recorded = context_.Outbox != nullptr
                            ? RecordThroughOutbox(std::move(run), success, giveBack)
                            : records->RecordRun(run, success ? claim_ : 0);
  // The first reason is the one the operator was shown.
  if (!recorded && result_.RecordsReason.empty()) result_.RecordsReason = records->LastError();
  result_.Recorded = recorded;
  claim_ = 0;
  claimOwned_ = false;
  return recorded;
}

bool Run::RecordThroughOutbox(records::RunRecord run, bool success, bool giveBack) {
  using Step = records::OutboxEntry::ClaimStep;
  records::OutboxEntry entry;
  run.RunId = records::NewRunId();
  entry.Run = std::move(run);
  entry.ClaimToken = claim_;
  entry.Claim = success ? Step::MakeGiven : giveBack ? Step::GiveBack : Step::Keep;
  if (!context_.Outbox->Put(entry)) {
    // Not kept on the station's disk: the records straight away are all that is left.
    result_.RecordsReason = context_.Outbox->LastError();
    if (giveBack) context_.Records->ReleaseClaim(claim_);
    return context_.Records->RecordRun(entry.Run, success ? claim_ : 0);
  }
  result_.Kept = true;
  if (!records::DeliverToRecords(*context_.Records, entry)) return false;
  // Delivered: a failure to say so here only means the records are given it again, which
  // its run identifier makes no second run.
  context_.Outbox->Delivered(entry.Id, records::RecordsSink, entry.Run.Time);
  return true;
}

ProductionOutcome Run::Steps() {
  const SerialStepResult step =
      SerialStep({form_.SerialText, form_.ModelIndex, form_.AutoIncrement, form_.SerialEdited});
  if (const auto* refused = std::get_if<SerialRefused>(&step)) {
    Show(refused->Message);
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

  if (StopRequested()) return Stop();
  OpenedPrinter printer = context_.OpenPrinter(context_.Stop);
  printer_ = printer.Located;
  switch (printer.Outcome) {
    case OpenOutcome::NotConnected:
      return Fail(ProductionOutcome::NotConnected, production_messages::NotConnected);
    case OpenOutcome::OpenFailed:
      result_.OpenFailureReason = printer.Failure.Reason;
      view_.ReportOpenFailure(printer.Located.DevicePath, printer.Failure.Reason);
      return Fail(ProductionOutcome::OpenFailed, printer.message());
    case OpenOutcome::Stopped:
      return Stop();
    case OpenOutcome::Open:
      break;
  }
  channel_ = std::move(printer.Channel);

  if (const std::optional<ProductionOutcome> stopped = Guard(accepted.Serial)) return *stopped;

  // The last moment a stop sends nothing; from the write on, the exchange is seen through.
  if (StopRequested()) return Stop();
  if (context_.Sending) context_.Sending(accepted.Serial);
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
    Show(logFailed);
  }
  if (!recorded) {
    Show(NotRecordedMessage(context_.RecordsLocation, result_.RecordsReason));
    if (logged) outcome = ProductionOutcome::SuccessNotRecorded;
  }
  return outcome;
}

}  // namespace

ProductionResult RunProduction(ProductionContext& context, ProductionView& view) {
  return Run(context, view).Execute();
}

ProductionResult RunProduction(ProductionContext& context) {
  UnattendedView nobody;
  return Run(context, nobody, true).Execute();
}

std::u16string ReusedSerialQuestion(const std::u16string& serial, const std::string& time,
                                    const std::string& station) {
  return FormatText(production_messages::ReusedSerialFormat, ToUtf8(serial).c_str(), time.c_str(),
                    station.c_str());
}

}  // namespace tavrin

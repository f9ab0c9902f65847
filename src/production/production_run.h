#pragma once
// The production run behind button 1: serial step, language checks, block, the serial
// guard, frame, reply, log, records and summary. Shows its outcome through ProductionView,
// so the window, the command-line twin and the tests drive the same code.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "core/configuration_form.h"
#include "device/device_link.h"
#include "device/stop_request.h"
#include "production/production_log.h"
#include "production/production_outcome.h"
#include "production/run_counter.h"
#include "records/outbox.h"
#include "records/records.h"

namespace tavrin {

// The two questions a run may ask before it sends.
enum class ProductionQuestion {
  ReusedSerial,        // the serial was given before to another printer
  RecordsUnavailable,  // the records could not be checked
};

// Only shows: every change of the form that goes with what is shown is the run's.
class ProductionView {
 public:
  virtual ~ProductionView() = default;
  // A modal message with one OK button; returns when it is dismissed.
  virtual void ShowMessage(const std::u16string& text) = 0;
  // The system's reason why the printer's node did not open, before the message; for a
  // view that can show more than the operator's message (the twin's standard error).
  virtual void ReportOpenFailure(const std::u16string& /*devicePath*/,
                                 const std::string& /*reason*/) {}
  // The serial field's and the device time field's new text.
  virtual void ShowSerialField(const std::u16string& text) = 0;
  virtual void ShowDeviceTimeField(const std::u16string& text) = 0;
  virtual void ShowSummary(const std::u16string& text) = 0;
  // A modal Yes/No question; true for Yes.
  virtual bool AskYesNo(ProductionQuestion question, const std::u16string& text) = 0;
};

struct ProductionContext {
  ConfigurationForm& Form;
  RunCounter& Counter;
  const Clock& LocalClock;
  // How the run gets its printer: FirstPrinter for the single run, ThisPrinter for a line
  // station's printer.
  PrinterOpener OpenPrinter;
  std::filesystem::path LogPath = LogFileName;
  // The production records; null when they are turned off (no guard, nothing recorded).
  records::Records* Records = nullptr;
  std::string Station = {};          // UTF-8
  std::string RecordsLocation = {};  // where Records were opened, for the records warning
  int Slot = 0;                      // a line station's slot, for the records
  std::string Batch = {};            // a line station's batch, for the records
  // Held from the log line's number to the counter's advance, where several runs share
  // one counter (a line station's workers).
  std::mutex* CounterLock = nullptr;
  // Ends the run early (see device/stop_request.h); null: the run is never stopped.
  const StopRequest* Stop = nullptr;
  // A line station's outbox, with Records: every record is kept there before the records
  // are given it, so one the records cannot take now is written later.
  records::Outbox* Outbox = nullptr;
  // Told the serial once it is this run's, before its frame goes out.
  std::function<void(const std::u16string& serial)> Sending = {};
};

// What a run did, beside what it showed.
struct ProductionResult {
  ProductionOutcome Outcome = ProductionOutcome::Stopped;
  std::u16string Serial;          // the serial the run sent or would have sent
  std::u16string Message;         // the first message shown; empty when none was
  std::u16string Question;        // the question answered No, when one was
  std::string OpenFailureReason;  // the system's reason why the printer's node did not open
  std::string RecordsReason;      // why the records could not be checked or written
  // After No to a serial the records say was given: the next one they have not given;
  // empty when none of its prefix is left.
  std::u16string NextSerial;
  // After a whole frame without its reply: the serial the printer may hold, whose claim
  // stays held for this printer.
  std::u16string HeldSerial;
  // The records have the run (true without records). With an outbox, a run they do not
  // have yet is Kept there, to be written later.
  bool Recorded = true;
  bool Kept = false;
};

// The run behind button 1, shown through `view`.
ProductionResult RunProduction(ProductionContext& context, ProductionView& view);
// A line station's run, with nobody to ask or show anything to: a serial the records say
// was given is passed over (no run is recorded: the result names the next one not given),
// and every other question is answered No.
ProductionResult RunProduction(ProductionContext& context);

// The text of the reused-serial question.
std::u16string ReusedSerialQuestion(const std::u16string& serial, const std::string& time,
                                    const std::string& station);

}  // namespace tavrin

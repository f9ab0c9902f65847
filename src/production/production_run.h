#pragma once
// The production run behind button 1: serial step, language checks, block, the serial
// guard, frame, reply, log, records and summary. Shows its outcome through ProductionView,
// so the window, the command-line twin and the tests drive the same code.

#include <filesystem>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "core/configuration_form.h"
#include "device/device_link.h"
#include "production/production_log.h"
#include "production/production_outcome.h"
#include "production/run_counter.h"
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
  LocatorPlatform& Platform;
  DeviceLinkSettings Link;
  std::filesystem::path LogPath = LogFileName;
  // The production records; null when they are turned off (no guard, nothing recorded).
  records::Records* Records = nullptr;
  std::string Station = {};          // UTF-8
  std::string RecordsLocation = {};  // where Records were opened, for the records warning
  // A line station's printer: opened as it is instead of looked for, with its slot and USB
  // port for the records.
  const LocatedPrinter* Target = nullptr;
  int Slot = 0;
  std::string UsbPort = {};
  // Held from the log line's number to the counter's advance, where several runs share
  // one counter (a line station's workers).
  std::mutex* CounterLock = nullptr;
};

ProductionOutcome RunProduction(ProductionContext& context, ProductionView& view);

// The text of the reused-serial question.
std::u16string ReusedSerialQuestion(const std::u16string& serial, const std::string& time,
                                    const std::string& station);

}  // namespace tavrin

// tavrin-cli produce: one production run against the connected printer, exactly as button
// 1 runs it, for line automation. The summary goes to standard output, every message of
// the run to standard error; the exit code tells automation what happened.

#include <iostream>
#include <memory>
#include <string>

#include "commands.h"
#include "core/clock.h"
#include "core/text.h"
#include "device/device_link.h"
#include "form_options.h"
#include "language.h"
#include "production/production_run.h"
#include "production/run_counter.h"
#include "records_options.h"

namespace tavrin::cli {

namespace {

// The window's questions state what stands in the way, then ask: in Chinese after the
// last full-width comma, in English after the last full stop. A command line asks nobody:
// it keeps the statement and says what it did.
// The question's first line up to where the asking starts.
std::string Statement(const std::string& question) {
  const std::string first = question.substr(0, question.find('\n'));
  return first.substr(0, first.rfind(CurrentLanguage() == Language::English ? ". " : "\uFF0C"));
}

// The lines after the question's first (the records' reason), each after a line end.
std::string FurtherLines(const std::string& question) {
  const std::size_t end = question.find('\n');
  return end == std::string::npos ? std::string() : question.substr(end);
}

// The console's stand-in for the window. Messages go to standard error as error lines. Of
// the questions only the reused-serial one can be answered Yes, by --allow-reused-serial;
// either way the twin says what it refused or did, and which option says Yes.
class ConsoleView final : public ProductionView {
 public:
  explicit ConsoleView(bool allowReusedSerial) : allowReusedSerial_(allowReusedSerial) {}

  void ShowMessage(const std::u16string& text) override { PrintError(text); }
  void ReportOpenFailure(const std::u16string& devicePath, const std::string& reason) override {
    ReportOpenFailureOnStderr(devicePath, reason);
  }
  void ShowSerialField(const std::u16string& /*text*/) override {}
  void ShowDeviceTimeField(const std::u16string& /*text*/) override {}
  void ShowSummary(const std::u16string& text) override {
    std::cout << Spoken(text) << '\n' << std::flush;
  }
  bool AskYesNo(ProductionQuestion question, const std::u16string& text) override {
    const std::string spoken = Spoken(text);
    const std::string statement = Statement(spoken);
    const std::string reason = FurtherLines(spoken);
    switch (question) {
      case ProductionQuestion::ReusedSerial:
        if (allowReusedSerial_) {
          PrintError(statement + "; sent all the same (--allow-reused-serial)" + reason);
          return true;
        }
        PrintError(statement + "; nothing sent: --allow-reused-serial sends it all the same" +
                   reason);
        return false;
      case ProductionQuestion::RecordsUnavailable:
        PrintError(statement + "; nothing sent: --records none configures without records" +
                   reason);
        return false;
    }
    return false;
  }

 private:
  bool allowReusedSerial_;
};

int ExitCode(ProductionOutcome outcome) {
  switch (outcome) {
    case ProductionOutcome::Success:
      return ExitOk;
    case ProductionOutcome::SuccessLogFailed:
      return ExitLogFailed;
    case ProductionOutcome::SuccessNotRecorded:
      return ExitNotRecorded;
    default:
      return ExitRefused;
  }
}

}  // namespace

Action AddProduceCommand(CLI::App& app) {
  // A run reads the clock itself, so there is no --time here.
  const FormCommand verb =
      AddFormCommand(app, "produce",
                     "Configure the connected printer once, as the button \"生产设置\" does; the "
                     "log line goes to TavrinLog.txt in the working directory",
                     FormOptionSet::WithoutTime);
  // Every process starts afresh and never advances the serial: a default would give every
  // printer that a script configures the same one.
  verb.Command->get_option("--serial")->required()->description("Serial number, sent as typed");
  auto deviceRoot = std::make_shared<std::string>();
  AddDeviceRootOption(*verb.Command, *deviceRoot);
  auto recordsOptions = std::make_shared<RecordsOptions>();
  AddRecordsOptions(*verb.Command, *recordsOptions);
  const std::shared_ptr<bool> allowReused =
      AddSwitch(*verb.Command, "--allow-reused-serial",
                "Send a serial the records show was given to another printer");

  return [options = verb.Options, deviceRoot, recordsOptions, allowReused]() {
    FormError mistake;
    std::optional<ConfigurationForm> form = BuildForm(*options, mistake);
    if (!form) {
      PrintError(mistake.Message);
      return ExitUsage;
    }
    std::string error;
    // A back end this build does not have is a value the call may not give.
    std::unique_ptr<records::Records> records;
    if (!OpenChosenRecords(*recordsOptions, records, error)) {
      PrintError(error);
      return ExitUsage;
    }
    DeviceLinkSettings link = DefaultDeviceLinkSettings();
    link.DeviceRoot = *deviceRoot;
    const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(link);
    RunCounter counter;
    const SystemClock clock;
    ProductionContext context{*form,       counter,      clock, FirstPrinter(*platform, link),
                              LogFileName, records.get()};
    context.Station = ChosenStation(*recordsOptions);
    context.RecordsLocation = ChosenLocation(*recordsOptions);
    ConsoleView view(*allowReused);
    return ExitCode(RunProduction(context, view).Outcome);
  };
}

}  // namespace tavrin::cli

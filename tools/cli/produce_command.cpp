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
#include "production/production_run.h"
#include "production/run_counter.h"

namespace tavrin::cli {

namespace {

// The console's stand-in for the window: the fields live in the form only.
class ConsoleView final : public ProductionView {
 public:
  explicit ConsoleView(ConfigurationForm& form) : form_(form) {}

  void ShowMessage(const std::u16string& text) override { std::cerr << ToUtf8(text) << '\n'; }
  void ReportOpenFailure(const std::u16string& devicePath, const std::string& reason) override {
    ReportOpenFailureOnStderr(devicePath, reason);
  }
  void WriteSerialField(const std::u16string& text) override {
    form_.SerialText = text;
    form_.SerialEdited = true;
  }
  void WriteDeviceTimeField(const std::u16string& text) override { form_.DeviceTimeText = text; }
  void ShowSummary(const std::u16string& text) override {
    std::cout << ToUtf8(text) << '\n' << std::flush;
  }

 private:
  ConfigurationForm& form_;
};

int ExitCode(ProductionOutcome outcome) {
  switch (outcome) {
    case ProductionOutcome::Success:
      return kExitOk;
    case ProductionOutcome::SuccessLogFailed:
      return kExitLogFailed;
    default:
      return kExitRefused;
  }
}

}  // namespace

Action AddProduceCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "produce",
      "Configure the connected printer once, as the button \"生产设置\" does; the "
      "log line goes to TavrinLog.txt in the working directory");
  auto options = std::make_shared<FormOptions>();
  // A run reads the clock itself, so there is no --time here.
  AddFormOptions(*command, *options, FormOptionSet::WithoutTime);
  // Every process starts afresh and never advances the serial: a default would give every
  // printer that a script configures the same one.
  command->get_option("--serial")->required()->description("Serial number, sent as typed");
  auto deviceRoot = std::make_shared<std::string>();
  AddDeviceRootOption(*command, *deviceRoot);

  return [options, deviceRoot]() {
    std::string error;
    std::optional<ConfigurationForm> form = BuildForm(*options, error);
    if (!form) {
      std::cerr << error << '\n';
      return kExitUsage;
    }
    DeviceLinkSettings link = DefaultDeviceLinkSettings();
    link.deviceRoot = *deviceRoot;
    const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(link);
    RunCounter counter;
    const SystemClock clock;
    ProductionContext context{*form, counter, clock, *platform, link, kLogFileName};
    ConsoleView view(*form);
    return ExitCode(RunProduction(context, view));
  };
}

}  // namespace tavrin::cli

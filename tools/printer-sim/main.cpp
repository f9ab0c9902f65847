// tavrin-printer-sim: plays the printer's firmware on a pseudo-terminal that looks like a
// USB printer to the Linux back end, or on the gadget side of a real USB link; on a hub,
// several printers at once, plugged and unplugged through a control; or that control's
// client.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "control_client.h"
#include "presentation.h"
#include "serving_loop.h"
#include "sim_options.h"

// An unexpected exception may end the simulator: the test that runs it then fails.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  tavrin::sim::SimOptions options;
  if (const std::optional<int> done = tavrin::sim::ParseSimCommandLine(argc, argv, options)) {
    return *done;
  }
  if (options.Request) return tavrin::sim::RunControlRequest(*options.Request);
  const int signals = tavrin::sim::TakeStopSignals();
  std::string error;
  const std::unique_ptr<tavrin::sim::Presentation> presentation =
      tavrin::sim::SetUpPresentation(options, error);
  if (!presentation) {
    tavrin::sim::PrinterFirmware::Report(error);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  tavrin::sim::ServeUntilStopped(*presentation, signals, options.ExitOnStdinEof);
  return 0;
}

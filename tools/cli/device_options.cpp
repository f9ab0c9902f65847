#include <cstdio>

#include "commands.h"
#include "core/text.h"
#include "device/device_link.h"

namespace tavrin::cli {

void AddDeviceRootOption(CLI::App& command, std::string& deviceRoot) {
  deviceRoot = DefaultDeviceLinkSettings().DeviceRoot;
  command
      .add_option("--device-root", deviceRoot,
                  "Folder under which the printer's sys/ and dev/ entries are looked up: / for "
                  "the real system, or the folder of a running tavrin-printer-sim")
      ->type_name("DIR")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""))
      ->capture_default_str();
}

void ReportOpenFailureOnStderr(const std::u16string& devicePath, const std::string& reason) {
  if (reason.empty()) {
    std::fprintf(stderr, "tavrin-cli: cannot open %s\n", ToUtf8(devicePath).c_str());
  } else {
    std::fprintf(stderr, "tavrin-cli: cannot open %s: %s\n", ToUtf8(devicePath).c_str(),
                 reason.c_str());
  }
  std::fflush(stderr);
}

}  // namespace tavrin::cli

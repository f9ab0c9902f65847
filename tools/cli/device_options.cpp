#include "commands.h"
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

}  // namespace tavrin::cli

#pragma once
// Finds the printer among the present printer-class interfaces by its USB vendor and
// product identifiers, in two steps that meet in a port name "USB%03d".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/locator_platform.h"

namespace tavrin {

// "USB%03d".
std::u16string PortName(std::uint32_t portNumber);

// The printer FindPortName settled on: its port name and the instance identifier of its
// device, which tells one printer from another.
struct FoundPrinter {
  std::u16string PortName;  // empty when the printer is not found
  std::u16string InstanceId;
};

// One printer of a listing: what FindPortName and FindDevicePath give for it, and the USB
// port it is plugged into.
struct ListedPrinter {
  std::u16string PortName;
  std::u16string InstanceId;
  std::u16string DevicePath;  // empty when no interface carries the port name
  std::u16string UsbPort;     // as the platform names it; empty when it does not say

  bool operator==(const ListedPrinter&) const = default;
};

class DeviceLocator {
 public:
  explicit DeviceLocator(LocatorPlatform& platform) : platform_(platform) {}

  // The first matching printer's port name, and the instance identifier of its device (the
  // printer's name for the channel's stale-reply guard); both empty when it is not found.
  FoundPrinter FindPortName(std::u16string_view vendorIdText, std::u16string_view productIdText);

  // The device path of the interface with that port name (letter case not significant),
  // or an empty path.
  std::u16string FindDevicePath(std::u16string_view portName);

  // Every matching printer that can serve, in the system's order, with its device path and
  // its USB port. Unlike FindPortName, a matching device whose interface cannot serve is
  // passed over and the search goes on. Nothing goes to the debug output.
  std::vector<ListedPrinter> ListPrinters(std::u16string_view vendorIdText,
                                          std::u16string_view productIdText);

  // Devices of the set looked at by FindPortName and ListPrinters at most.
  static constexpr int MaxDevices = 127;

 private:
  LocatorPlatform& platform_;
};

}  // namespace tavrin

#pragma once
// Finds the printer among the present printer-class interfaces by its USB vendor and
// product identifiers, in two steps that meet in a port name "USB%03d".

#include <cstdint>
#include <string>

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

class DeviceLocator {
 public:
  explicit DeviceLocator(LocatorPlatform& platform) : platform_(platform) {}

  // The first matching printer's port name, and the instance identifier of its device (the
  // printer's name for the channel's stale-reply guard); both empty when it is not found.
  FoundPrinter FindPortName(std::u16string_view vendorIdText, std::u16string_view productIdText);

  // The device path of the interface with that port name (letter case not significant),
  // or an empty path.
  std::u16string FindDevicePath(std::u16string_view portName);

  // Devices of the set looked at by FindPortName at most.
  static constexpr int MaxDevices = 127;

 private:
  LocatorPlatform& platform_;
};

}  // namespace tavrin

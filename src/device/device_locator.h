#pragma once
// Finds the printer among the present printer-class interfaces by its USB vendor and
// product identifiers, in two steps that meet in a port name "USB%03d".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/locator_platform.h"

namespace tavrin {

// "USB%03d".
std::u16string PortName(std::uint32_t portNumber);

// One printer, from the listing or the search that found it to the run that opens it and
// the station that keeps it. The instance identifier tells one printer from another
// exactly: a USB serial's bytes that are not UTF-8 are kept escaped (EscapedDeviceBytes),
// never replaced, so it is the same text in memory, in the records and in the marks.
struct Printer {
  std::u16string PortName;  // "USB%03d": joins the locator's two steps
  std::u16string InstanceId;
  std::u16string DevicePath;  // empty when no interface carries the port name
  std::u16string UsbPort;     // as the platform names it; empty when it does not say
  // Why it cannot be told from other printers, so that a line station leaves it alone;
  // empty when its identity is whole.
  std::u16string Problem = {};

  bool operator==(const Printer&) const = default;
};

class DeviceLocator {
 public:
  explicit DeviceLocator(LocatorPlatform& platform) : platform_(platform) {}

  // The first matching printer, with its port name and the instance identifier of its
  // device (the printer's name for the channel's stale-reply guard) and without its device
  // path (FindDevicePath's step); nullopt when it is not found.
  std::optional<Printer> FindPortName(std::u16string_view vendorIdText,
                                      std::u16string_view productIdText);

  // The device path of the interface with that port name (letter case not significant),
  // or an empty path.
  std::u16string FindDevicePath(std::u16string_view portName);

  // Every matching printer that can serve, in the system's order, with its device path and
  // its USB port. Unlike FindPortName, a matching device whose interface cannot serve is
  // passed over and the search goes on. Nothing goes to the debug output.
  std::vector<Printer> ListPrinters(std::u16string_view vendorIdText,
                                    std::u16string_view productIdText);

  // Devices of the set looked at by FindPortName and ListPrinters at most.
  static constexpr int MaxDevices = 127;

 private:
  LocatorPlatform& platform_;
};

}  // namespace tavrin

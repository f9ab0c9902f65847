#pragma once
// What the device locator needs of the operating system, and nothing more: the present
// printer-class devices with their instance identifiers and USB ports, their printer
// interfaces with device paths, the port number of an interface, and debug output. One
// implementation per operating system lives under platform/<os>/.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

// Enumerates the set of present printer-class interfaces taken when it was created; the
// set is released with the object.
class PrinterInterfaceSet {
 public:
  virtual ~PrinterInterfaceSet() = default;

  // Instance identifier of the device at `position`; nullopt when there is none there.
  virtual std::optional<std::u16string> DeviceInstanceId(int position) = 0;
  // The USB port the device at `position` is plugged into, as the system names it (Linux:
  // its folder in sysfs, bus then port chain, "1-1.3"; Windows: its location path);
  // nullopt when the system does not say.
  virtual std::optional<std::u16string> DeviceUsbPort(int position) = 0;

  // Why the device at `position` cannot be told from other printers (a USB serial longer
  // than the system reads whole); nullopt when nothing is wrong with its identity.
  virtual std::optional<std::u16string> DeviceProblem(int /*position*/) { return std::nullopt; }

  // What asking for the interface at a position gave: one, the end of the list, or a
  // failure at that position only.
  enum class InterfaceStatus { Ok, NoMoreItems, Failed };
  struct InterfaceResult {
    InterfaceStatus Status = InterfaceStatus::NoMoreItems;
    int Handle = -1;  // identifies the interface for DevicePath and PortNumber
  };
  // The printer interface at `position` among those of the device at `devicePosition`.
  virtual InterfaceResult DeviceInterface(int devicePosition, int position) = 0;
  // The printer interface at `position` among all of the set.
  virtual InterfaceResult SetInterface(int position) = 0;

  // Device path of an interface (at most 259 characters); nullopt when it cannot be read.
  virtual std::optional<std::u16string> DevicePath(int handle) = 0;

  // Takes the interface with that device path for PortNumber (Windows: opens its parameters
  // key, named after the path). False when its port cannot be looked up.
  virtual bool SelectInterface(const std::u16string& devicePath) = 0;
  // The port number of the interface selected last (Windows: its "Port Number" value);
  // nullopt when it cannot be read.
  virtual std::optional<std::uint32_t> PortNumber() = 0;
};

class LocatorPlatform {
 public:
  virtual ~LocatorPlatform() = default;
  // nullptr when the set cannot be taken.
  virtual std::unique_ptr<PrinterInterfaceSet> PresentPrinterInterfaces() = 0;
  virtual void DebugOutput(const std::u16string& text) = 0;
};

}  // namespace tavrin

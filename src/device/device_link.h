#pragma once
// Where the runs get the operating system's side of the device link from.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/operator_text.h"
#include "device/device_channel.h"
#include "device/locator_platform.h"

namespace tavrin {

struct DeviceLinkSettings {
  // Linux: the folder under which sys/ and dev/ are looked up ("/" for the real system, a
  // simulator's folder for tests and the demo). Ignored on Windows.
  std::string DeviceRoot = "/";
  ChannelTimeouts Timeouts = DefaultChannelTimeouts();
  std::u16string VendorIdText;   // four hexadecimal characters
  std::u16string ProductIdText;  // four hexadecimal characters
};

// The build's identifiers and timeouts, device root "/".
DeviceLinkSettings DefaultDeviceLinkSettings();

// The platform layer of this operating system.
std::unique_ptr<LocatorPlatform> MakeLocatorPlatform(const DeviceLinkSettings& settings);

// The two ways finding and opening the printer can fail, as both runs show them.
namespace link_messages {
inline constexpr char16_t NotConnected[] = TAVRIN_TEXT("Messages", "设备未连接，或PID/VID不正确");
inline constexpr char16_t OpenFailed[] = TAVRIN_TEXT("Messages", "设备打开失败");
}  // namespace link_messages

enum class OpenOutcome { Open, NotConnected, OpenFailed };

struct OpenedPrinter {
  OpenOutcome Outcome = OpenOutcome::NotConnected;
  std::unique_ptr<DeviceChannel> Channel;  // set only when outcome is Open
  std::u16string InstanceId;               // of the device found; empty when none was
  std::u16string DevicePath;               // what was opened, or tried
  OpenFailure Failure;                     // OpenFailed: the system's cause
  // The failure's text, with the access hint when the system refused the node; empty when
  // the printer is open.
  std::u16string message() const;
};

// The printer located by the settings' identifiers: the port name that joins the locator's
// two steps, its device path and the instance identifier of its device; all empty when it
// is not connected (the path alone may be empty when the second step finds no interface,
// and the open then fails).
struct LocatedPrinter {
  bool Found = false;
  std::u16string PortName;
  std::u16string DevicePath;
  std::u16string InstanceId;
  std::u16string UsbPort;  // the USB port it is plugged into: given by LocateEveryPrinter
};
LocatedPrinter LocatePrinter(LocatorPlatform& platform, const DeviceLinkSettings& settings);

// Every printer with the settings' identifiers that can serve, each with its USB port, in
// the system's order (see DeviceLocator::ListPrinters). The single run keeps to
// LocatePrinter: the first printer found.
std::vector<LocatedPrinter> LocateEveryPrinter(LocatorPlatform& platform,
                                               const DeviceLinkSettings& settings);

// The channel opened on a located printer's device path, keyed by its instance identifier.
OpenedPrinter OpenLocatedPrinter(LocatedPrinter located, ChannelTimeouts timeouts);

// LocatePrinter, then OpenLocatedPrinter with the settings' timeouts.
OpenedPrinter OpenPrinter(LocatorPlatform& platform, const DeviceLinkSettings& settings);

// True when the instance identifier carries the device's own USB serial number; false when
// the system made it from the port the device sits in (a printer without a serial number),
// so that it names the place, not the printer.
bool InstanceIdNamesDevice(std::u16string_view instanceId);

}  // namespace tavrin

#pragma once
// Where the runs get the operating system's side of the device link from.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/operator_text.h"
#include "device/device_channel.h"
#include "device/device_locator.h"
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

enum class OpenOutcome { Open, NotConnected, OpenFailed, Stopped };

struct OpenedPrinter {
  OpenOutcome Outcome = OpenOutcome::NotConnected;
  std::unique_ptr<DeviceChannel> Channel;  // set only when outcome is Open
  Printer Located;                         // what was opened, or tried; empty when none was found
  OpenFailure Failure;                     // OpenFailed: the system's cause
  // The failure's text, with the access hint when the system refused the node; empty when
  // the printer is open or the open was stopped.
  std::u16string message() const;
};

// The printer located by the settings' identifiers, through the port name that joins the
// locator's two steps, with its device path (empty when the second step finds no
// interface: the open then fails); nullopt when it is not connected. Its USB port is not
// asked for: the single run keeps to the first printer found.
std::optional<Printer> LocatePrinter(LocatorPlatform& platform, const DeviceLinkSettings& settings);

// Every printer with the settings' identifiers that can serve, each with its USB port, in
// the system's order (see DeviceLocator::ListPrinters).
std::vector<Printer> LocateEveryPrinter(LocatorPlatform& platform,
                                        const DeviceLinkSettings& settings);

// The channel opened on a located printer's device path, keyed by its instance identifier;
// NotConnected for none. `stop` ends the open's wait for a late reply, and bounds the
// channel's reads by its reply deadline.
OpenedPrinter OpenLocatedPrinter(std::optional<Printer> located, ChannelTimeouts timeouts,
                                 const StopRequest* stop = nullptr);

// LocatePrinter, then OpenLocatedPrinter with the settings' timeouts.
OpenedPrinter OpenPrinter(LocatorPlatform& platform, const DeviceLinkSettings& settings,
                          const StopRequest* stop = nullptr);

// How a run gets its open printer: located and opened, or one located before opened now.
using PrinterOpener = std::function<OpenedPrinter(const StopRequest* stop)>;
// The first printer of the settings' identifiers, located when the run opens it; the
// platform outlives the opener.
PrinterOpener FirstPrinter(LocatorPlatform& platform, DeviceLinkSettings settings);
// The printer given, opened as it is.
PrinterOpener ThisPrinter(Printer printer, ChannelTimeouts timeouts);

// True when the instance identifier carries the device's own USB serial number; false when
// the system made it from the port the device sits in (a printer without a serial number),
// so that it names the place, not the printer.
bool InstanceIdNamesDevice(std::u16string_view instanceId);

}  // namespace tavrin

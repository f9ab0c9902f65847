#pragma once
// Where the runs get the operating system's side of the device link from.

#include <memory>
#include <string>

#include "device/device_channel.h"
#include "device/locator_platform.h"

namespace tavrin {

struct DeviceLinkSettings {
  // Linux: the folder under which sys/ and dev/ are looked up ("/" for the real system, a
  // simulator's folder for tests and the demo). Ignored on Windows.
  std::string deviceRoot = "/";
  ChannelTimeouts timeouts = DefaultChannelTimeouts();
  std::u16string vendorIdText;   // four hexadecimal characters
  std::u16string productIdText;  // four hexadecimal characters
};

// The build's identifiers and timeouts, device root "/".
DeviceLinkSettings DefaultDeviceLinkSettings();

// The platform layer of this operating system.
std::unique_ptr<LocatorPlatform> MakeLocatorPlatform(const DeviceLinkSettings& settings);

}  // namespace tavrin

#include "device/device_link.h"

#include "device/build_settings.h"

namespace tavrin {

ChannelTimeouts DefaultChannelTimeouts() {
  return ChannelTimeouts{std::chrono::milliseconds(build::kWriteTimeoutMs),
                         std::chrono::milliseconds(build::kReadTimeoutMs)};
}

DeviceLinkSettings DefaultDeviceLinkSettings() {
  DeviceLinkSettings settings;
  settings.deviceRoot = "/";
  settings.timeouts = DefaultChannelTimeouts();
  settings.vendorIdText = build::kVendorIdText;
  settings.productIdText = build::kProductIdText;
  return settings;
}

}  // namespace tavrin

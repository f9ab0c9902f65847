#include "device/device_link.h"

#include "device/build_settings.h"
#include "device/device_locator.h"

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

const char16_t* OpenedPrinter::message() const {
  switch (outcome) {
    case OpenOutcome::NotConnected:
      return link_messages::kNotConnected;
    case OpenOutcome::OpenFailed:
      return link_messages::kOpenFailed;
    case OpenOutcome::Open:
      break;
  }
  return nullptr;
}

LocatedPrinter LocatePrinter(LocatorPlatform& platform, const DeviceLinkSettings& settings) {
  LocatedPrinter located;
  DeviceLocator locator(platform);
  FoundPrinter found = locator.FindPrinter(settings.vendorIdText, settings.productIdText);
  if (found.portName.empty()) return located;
  located.found = true;
  located.instanceId = std::move(found.instanceId);
  located.devicePath = locator.FindDevicePath(found.portName);
  return located;
}

OpenedPrinter OpenPrinter(LocatorPlatform& platform, const DeviceLinkSettings& settings) {
  OpenedPrinter opened;
  LocatedPrinter located = LocatePrinter(platform, settings);
  if (!located.found) return opened;
  opened.instanceId = std::move(located.instanceId);
  opened.channel = DeviceChannel::Open(located.devicePath, settings.timeouts);
  opened.outcome = opened.channel ? OpenOutcome::Open : OpenOutcome::OpenFailed;
  return opened;
}

}  // namespace tavrin

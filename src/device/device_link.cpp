#include "device/device_link.h"

#include "device/build_settings.h"
#include "device/device_locator.h"

namespace tavrin {

DeviceLinkSettings DefaultDeviceLinkSettings() {
  DeviceLinkSettings settings;  // device root "/"
  settings.timeouts = DefaultChannelTimeouts();
  settings.vendorIdText = build::kVendorIdText;
  settings.productIdText = build::kProductIdText;
  return settings;
}

std::u16string OpenedPrinter::message() const {
  switch (outcome) {
    case OpenOutcome::NotConnected:
      return link_messages::kNotConnected;
    case OpenOutcome::OpenFailed:
      return WithAccessDeniedHint(link_messages::kOpenFailed, devicePath, failure);
    case OpenOutcome::Open:
      break;
  }
  return {};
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
  opened.devicePath = std::move(located.devicePath);
  opened.channel =
      DeviceChannel::Open(opened.devicePath, settings.timeouts, &opened.failure, opened.instanceId);
  opened.outcome = opened.channel ? OpenOutcome::Open : OpenOutcome::OpenFailed;
  return opened;
}

}  // namespace tavrin

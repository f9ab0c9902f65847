#include "device/device_link.h"

#include "device/build_settings.h"
#include "device/device_locator.h"

namespace tavrin {

DeviceLinkSettings DefaultDeviceLinkSettings() {
  DeviceLinkSettings settings;  // device root "/"
  settings.Timeouts = DefaultChannelTimeouts();
  settings.VendorIdText = build::VendorIdText;
  settings.ProductIdText = build::ProductIdText;
  return settings;
}

std::u16string OpenedPrinter::message() const {
  switch (Outcome) {
    case OpenOutcome::NotConnected:
      return link_messages::NotConnected;
    case OpenOutcome::OpenFailed:
      return WithAccessDeniedHint(link_messages::OpenFailed, DevicePath, Failure);
    case OpenOutcome::Open:
      break;
  }
  return {};
}

LocatedPrinter LocatePrinter(LocatorPlatform& platform, const DeviceLinkSettings& settings) {
  LocatedPrinter located;
  DeviceLocator locator(platform);
  FoundPrinter found = locator.FindPortName(settings.VendorIdText, settings.ProductIdText);
  if (found.PortName.empty()) return located;
  located.Found = true;
  located.InstanceId = std::move(found.InstanceId);
  located.DevicePath = locator.FindDevicePath(found.PortName);
  located.PortName = std::move(found.PortName);
  return located;
}

std::vector<LocatedPrinter> LocateEveryPrinter(LocatorPlatform& platform,
                                               const DeviceLinkSettings& settings) {
  std::vector<LocatedPrinter> located;
  for (ListedPrinter& listed :
       DeviceLocator(platform).ListPrinters(settings.VendorIdText, settings.ProductIdText)) {
    located.push_back(LocatedPrinter{true, std::move(listed.PortName), std::move(listed.DevicePath),
                                     std::move(listed.InstanceId), std::move(listed.UsbPort)});
  }
  return located;
}

OpenedPrinter OpenLocatedPrinter(LocatedPrinter located, ChannelTimeouts timeouts) {
  OpenedPrinter opened;
  if (!located.Found) return opened;
  opened.InstanceId = std::move(located.InstanceId);
  opened.DevicePath = std::move(located.DevicePath);
  opened.Channel =
      DeviceChannel::Open(opened.DevicePath, timeouts, &opened.Failure, opened.InstanceId);
  opened.Outcome = opened.Channel ? OpenOutcome::Open : OpenOutcome::OpenFailed;
  return opened;
}

OpenedPrinter OpenPrinter(LocatorPlatform& platform, const DeviceLinkSettings& settings) {
  return OpenLocatedPrinter(LocatePrinter(platform, settings), settings.Timeouts);
}

}  // namespace tavrin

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
      return WithAccessDeniedHint(link_messages::OpenFailed, Located.DevicePath, Failure);
    case OpenOutcome::Open:
    case OpenOutcome::Stopped:
      break;
  }
  return {};
}

std::optional<Printer> LocatePrinter(LocatorPlatform& platform,
                                     const DeviceLinkSettings& settings) {
  DeviceLocator locator(platform);
  std::optional<Printer> found =
      locator.FindPortName(settings.VendorIdText, settings.ProductIdText);
  if (found) found->DevicePath = locator.FindDevicePath(found->PortName);
  return found;
}

std::vector<Printer> LocateEveryPrinter(LocatorPlatform& platform,
                                        const DeviceLinkSettings& settings) {
  return DeviceLocator(platform).ListPrinters(settings.VendorIdText, settings.ProductIdText);
}

OpenedPrinter OpenLocatedPrinter(std::optional<Printer> located, ChannelTimeouts timeouts,
                                 const StopRequest* stop) {
  OpenedPrinter opened;
  if (!located) return opened;
  opened.Located = std::move(*located);
  opened.Channel = DeviceChannel::Open(opened.Located.DevicePath, timeouts, &opened.Failure,
                                       opened.Located.InstanceId, stop);
  if (opened.Channel) {
    opened.Outcome = OpenOutcome::Open;
  } else {
    opened.Outcome = opened.Failure.Stopped ? OpenOutcome::Stopped : OpenOutcome::OpenFailed;
  }
  return opened;
}

OpenedPrinter OpenPrinter(LocatorPlatform& platform, const DeviceLinkSettings& settings,
                          const StopRequest* stop) {
  return OpenLocatedPrinter(LocatePrinter(platform, settings), settings.Timeouts, stop);
}

PrinterOpener FirstPrinter(LocatorPlatform& platform, DeviceLinkSettings settings) {
  return [&platform, settings = std::move(settings)](const StopRequest* stop) {
    return OpenPrinter(platform, settings, stop);
  };
}

PrinterOpener ThisPrinter(Printer printer, ChannelTimeouts timeouts) {
  return [printer = std::move(printer), timeouts](const StopRequest* stop) {
    return OpenLocatedPrinter(printer, timeouts, stop);
  };
}

}  // namespace tavrin

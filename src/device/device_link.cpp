#include "device/device_link.h"

#include "device/build_settings.h"
#include "device/device_locator.h"

namespace tavrin {

ChannelTimeouts DefaultChannelTimeouts() {
  return ChannelTimeouts{std::chrono::milliseconds(build::kWriteTimeoutMs),
                         std::chrono::milliseconds(build::kReadTimeoutMs)};
}

std::u16string WithAccessDeniedHint(std::u16string_view message, const std::u16string& devicePath,
                                    const OpenFailure& failure) {
  std::u16string text(message);
  if (!failure.accessDenied) return text;
  // The rule is the one the package installs (packaging/60-tavrin-printer.rules.in).
  text +=
      u"\n没有权限打开" + devicePath + u"：请将操作员加入lp组并重新登录，或安装软件包的udev规则";
  text += u"60-tavrin-printer.rules";
  return text;
}

DeviceLinkSettings DefaultDeviceLinkSettings() {
  DeviceLinkSettings settings;
  settings.deviceRoot = "/";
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
  opened.channel = DeviceChannel::Open(opened.devicePath, settings.timeouts, &opened.failure);
  opened.outcome = opened.channel ? OpenOutcome::Open : OpenOutcome::OpenFailed;
  return opened;
}

}  // namespace tavrin

#include "device/device_channel.h"

#include "device/build_settings.h"
#include "device/system_channel.h"

namespace tavrin {

ChannelTimeouts DefaultChannelTimeouts() {
  return ChannelTimeouts{std::chrono::milliseconds(build::WriteTimeoutMs),
                         std::chrono::milliseconds(build::ReadTimeoutMs)};
}

std::unique_ptr<DeviceChannel> DeviceChannel::Open(const std::u16string& devicePath,
                                                   ChannelTimeouts timeouts, OpenFailure* failure,
                                                   std::u16string_view printerId,
                                                   const StopRequest* stop) {
  // A path with a zero code unit in it would open a shorter path.
  if (devicePath.empty() || devicePath.find(u'\0') != std::u16string::npos) {
    if (failure) *failure = {false, "no device path"};
    return nullptr;
  }
  // Without the locator's instance identifier the path stands for the printer.
  std::unique_ptr<GuardedChannel> channel = OpenSystemChannel(
      devicePath, timeouts, failure, std::u16string(printerId.empty() ? devicePath : printerId));
  // usblp only starts fetching what the printer holds when the node is opened: after an
  // exchange that did not end cleanly the guard waits for the line to fall quiet.
  if (!channel) return nullptr;
  channel->WatchStop(stop);
  if (!channel->SettleAtOpen()) {
    if (failure) *failure = {false, "the station is stopping", false, true};
    return nullptr;
  }
  return channel;
}

std::u16string WithAccessDeniedHint(std::u16string_view message, const std::u16string& devicePath,
                                    const OpenFailure& failure) {
  std::u16string text(message);
  if (!failure.AccessDenied) return text;
  // The rule is the one the package installs (packaging/60-tavrin-printer.rules.in).
  text +=
      u"\n没有权限打开" + devicePath + u"：请将操作员加入lp组并重新登录，或安装软件包的udev规则";
  text += u"60-tavrin-printer.rules";
  return text;
}

}  // namespace tavrin

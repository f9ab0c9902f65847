#pragma once
// The operating system's half of DeviceChannel::Open: one in each platform folder.

#include <memory>
#include <string>

#include "device/guarded_channel.h"

namespace tavrin {

// Opens a device path that DeviceChannel::Open has found usable; the caller settles it.
// `printerKey` keys the channel's stale-reply guard.
std::unique_ptr<GuardedChannel> OpenSystemChannel(const std::u16string& devicePath,
                                                  ChannelTimeouts timeouts, OpenFailure* failure,
                                                  std::u16string printerKey);

}  // namespace tavrin

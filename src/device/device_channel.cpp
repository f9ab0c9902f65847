#include "device/device_channel.h"

#include "device/build_settings.h"

namespace tavrin {

ChannelTimeouts DefaultChannelTimeouts() {
  return ChannelTimeouts{std::chrono::milliseconds(build::kWriteTimeoutMs),
                         std::chrono::milliseconds(build::kReadTimeoutMs)};
}

}  // namespace tavrin

#include "device/device_link.h"

#include "device/build_settings.h"

namespace tavrin {

DeviceLinkSettings DefaultDeviceLinkSettings() {
  DeviceLinkSettings settings;  // device root "/"
  settings.timeouts = DefaultChannelTimeouts();
  settings.vendorIdText = build::kVendorIdText;
  settings.productIdText = build::kProductIdText;
  return settings;
}

}  // namespace tavrin

#pragma once
// GUID_DEVINTERFACE_USBPRINT, the published class of USB printer interfaces: the class the
// locator lists and the watch asks to be told about.

#include <windows.h>

namespace tavrin::windows {

inline constexpr GUID UsbPrintInterfaceClass = {
    0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

}  // namespace tavrin::windows

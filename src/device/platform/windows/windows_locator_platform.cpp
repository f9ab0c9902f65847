// The locator's operations on Windows: SetupAPI enumeration of the present USB printer
// interfaces and the "Port Number" value of their parameters keys.

#include <windows.h>
// clang-format off
#include <objbase.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/windows/wide_text.h"
#include "device/device_link.h"
#include "device/locator_platform.h"
#include "device/platform/windows/usb_print_class.h"

namespace tavrin {
namespace {

using windows::FromWide;
using windows::ToWide;
using windows::UsbPrintInterfaceClass;

constexpr std::size_t MaxDevicePathLength = 259;

// The class GUID in registry form: braces and upper-case digits.
std::wstring ClassKeyName() {
  wchar_t text[40] = {};
  GUID guid = UsbPrintInterfaceClass;
  if (StringFromGUID2(guid, text, 40) == 0) return {};
  return text;
}

class WindowsPrinterInterfaceSet final : public PrinterInterfaceSet {
 public:
  explicit WindowsPrinterInterfaceSet(HDEVINFO set) : set_(set) {}

  ~WindowsPrinterInterfaceSet() override {
    CloseParameters();
    SetupDiDestroyDeviceInfoList(set_);
  }

  WindowsPrinterInterfaceSet(const WindowsPrinterInterfaceSet&) = delete;
  WindowsPrinterInterfaceSet& operator=(const WindowsPrinterInterfaceSet&) = delete;

  std::optional<std::u16string> DeviceInstanceId(int position) override {
    SP_DEVINFO_DATA device{};
    if (!Device(position, device)) return std::nullopt;
    std::vector<wchar_t> text(256);
    DWORD required = 0;
    // A device that is there but whose identifier cannot be read carries no "VID_": it is
    // passed over, and the search goes on with the next device.
    if (!SetupDiGetDeviceInstanceIdW(set_, &device, text.data(), static_cast<DWORD>(text.size()),
                                     &required)) {
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || required == 0) return std::u16string();
      text.assign(required, L'\0');
      if (!SetupDiGetDeviceInstanceIdW(set_, &device, text.data(), static_cast<DWORD>(text.size()),
                                       &required)) {
        return std::u16string();
      }
    }
    text.back() = L'\0';
    return FromWide(text.data(), std::wcslen(text.data()));
  }

  // The location path names every hub and port from the root controller down to the
  // device; where the system keeps none (Wine), its location information gives hub and port.
  std::optional<std::u16string> DeviceUsbPort(int position) override {
    SP_DEVINFO_DATA device{};
    if (!Device(position, device)) return std::nullopt;
    if (std::optional<std::u16string> path = TextProperty(device, SPDRP_LOCATION_PATHS)) {
      return path;
    }
    return TextProperty(device, SPDRP_LOCATION_INFORMATION);
  }

  InterfaceResult DeviceInterface(int devicePosition, int position) override {
    SP_DEVINFO_DATA device{};
    if (!Device(devicePosition, device)) {
      return {GetLastError() == ERROR_NO_MORE_ITEMS ? InterfaceStatus::NoMoreItems
                                                    : InterfaceStatus::Failed,
              -1};
    }
    return Interface(&device, position);
  }

  InterfaceResult SetInterface(int position) override { return Interface(nullptr, position); }

  std::optional<std::u16string> DevicePath(int handle) override {
    if (handle < 0 || static_cast<std::size_t>(handle) >= interfaces_.size()) return std::nullopt;
    SP_DEVICE_INTERFACE_DATA& data = interfaces_[static_cast<std::size_t>(handle)];
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set_, &data, nullptr, 0, &required, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
      return std::nullopt;
    }
    // Held in DWORDs so the record is aligned as its first member needs.
    std::vector<DWORD> storage(required / sizeof(DWORD) + 1);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set_, &data, detail, required, nullptr, nullptr)) {
      return std::nullopt;
    }
    const wchar_t* path = detail->DevicePath;
    const auto* end = reinterpret_cast<const wchar_t*>(storage.data() + storage.size());
    std::size_t length = 0;
    while (path + length < end && path[length] != L'\0') ++length;
    return FromWide(path, std::min(length, MaxDevicePathLength));
  }

  bool SelectInterface(const std::u16string& devicePath) override {
    CloseParameters();
    std::wstring changedPath = ToWide(devicePath);
    std::replace(changedPath.begin(), changedPath.end(), L'\\', L'#');
    const std::wstring keyPath = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" +
                                 ClassKeyName() + L"\\" + changedPath + L"\\#\\Device Parameters";
    // Opened for reading only: a missing key means the interface has no port number, and the
    // tool must never create keys under HKEY_LOCAL_MACHINE.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    parameters_ = key;
    return true;
  }

  std::optional<std::uint32_t> PortNumber() override {
    if (parameters_ == nullptr) return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExW(parameters_, L"Port Number", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        size != sizeof(value)) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
  }

 private:
  bool Device(int position, SP_DEVINFO_DATA& device) {
    if (position < 0) {
      SetLastError(ERROR_NO_MORE_ITEMS);
      return false;
    }
    device.cbSize = sizeof(device);
    return SetupDiEnumDeviceInfo(set_, static_cast<DWORD>(position), &device) != FALSE;
  }

  // A text property of the device (the first text of a list); nullopt when it has none.
  std::optional<std::u16string> TextProperty(SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD required = 0;
    SetupDiGetDeviceRegistryPropertyW(set_, &device, property, &type, nullptr, 0, &required);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || required == 0) return std::nullopt;
    // Two code units more, so that the text ends in a zero whatever the system wrote.
    std::vector<wchar_t> text(required / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set_, &device, property, &type,
                                           reinterpret_cast<BYTE*>(text.data()), required,
                                           nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ)) {
      return std::nullopt;
    }
    const std::size_t length = std::wcslen(text.data());
    if (length == 0) return std::nullopt;
    return FromWide(text.data(), length);
  }

  InterfaceResult Interface(SP_DEVINFO_DATA* device, int position) {
    if (position < 0) return {InterfaceStatus::NoMoreItems, -1};
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInterfaces(set_, device, &UsbPrintInterfaceClass,
                                     static_cast<DWORD>(position), &data)) {
      return {GetLastError() == ERROR_NO_MORE_ITEMS ? InterfaceStatus::NoMoreItems
                                                    : InterfaceStatus::Failed,
              -1};
    }
    interfaces_.push_back(data);
    return {InterfaceStatus::Ok, static_cast<int>(interfaces_.size() - 1)};
  }

  void CloseParameters() {
    if (parameters_ != nullptr) RegCloseKey(parameters_);
    parameters_ = nullptr;
  }

  HDEVINFO set_;
  std::vector<SP_DEVICE_INTERFACE_DATA> interfaces_;
  HKEY parameters_ = nullptr;
};

class WindowsLocatorPlatform final : public LocatorPlatform {
 public:
  std::unique_ptr<PrinterInterfaceSet> PresentPrinterInterfaces() override {
    HDEVINFO set = SetupDiGetClassDevsW(&UsbPrintInterfaceClass, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsPrinterInterfaceSet>(set);
  }

  void DebugOutput(const std::u16string& text) override {
    OutputDebugStringW(ToWide(text).c_str());
  }
};

}  // namespace

// Windows makes up the last part of a USB instance identifier from the hub and port, with
// '&' between its pieces, when the device reports no serial number; otherwise that part is
// the serial number, which cannot contain '&'.
bool InstanceIdNamesDevice(std::u16string_view instanceId) {
  const std::size_t slash = instanceId.rfind(u'\\');
  if (slash == std::u16string_view::npos || slash + 1 >= instanceId.size()) return false;
  return instanceId.substr(slash + 1).find(u'&') == std::u16string_view::npos;
}

std::unique_ptr<LocatorPlatform> MakeLocatorPlatform(const DeviceLinkSettings& /*settings*/) {
  return std::make_unique<WindowsLocatorPlatform>();
}

}  // namespace tavrin

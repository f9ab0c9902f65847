// The Windows watch: the configuration manager's notifications for the USB printer interface
// class (Windows 8 and later; looked up at run time, so that the program still starts on
// Windows 7, where the station then rescans only).

// The notification types are declared for Windows 8 and later only.
#undef WINVER
#undef _WIN32_WINNT
#define WINVER 0x0602
#define _WIN32_WINNT 0x0602

#include <windows.h>
// clang-format off
#include <cfgmgr32.h>
// clang-format on

#include <algorithm>
#include <cstdint>

#include "device/platform/windows/usb_print_class.h"
#include "device/printer_watch.h"

namespace tavrin {

namespace {

using windows::UsbPrintInterfaceClass;

using RegisterFunction = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK,
                                            PHCMNOTIFICATION);
using UnregisterFunction = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

class WindowsWatch final : public PrinterWatch {
 public:
  WindowsWatch() {
    changed_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HMODULE library = GetModuleHandleW(L"cfgmgr32.dll");
    if (library == nullptr) library = LoadLibraryW(L"cfgmgr32.dll");
    if (library == nullptr || changed_ == nullptr) return;
    auto reg = reinterpret_cast<RegisterFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "CM_Register_Notification")));
    unregister_ = reinterpret_cast<UnregisterFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "CM_Unregister_Notification")));
    if (reg == nullptr || unregister_ == nullptr) return;
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof filter;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    filter.u.DeviceInterface.ClassGuid = UsbPrintInterfaceClass;
    if (reg(&filter, changed_, &WindowsWatch::OnNotification, &notification_) != CR_SUCCESS) {
      notification_ = nullptr;
    }
  }

  ~WindowsWatch() override {
    // Waits for a callback in progress, which uses changed_.
    if (notification_ != nullptr) unregister_(notification_);
    if (changed_ != nullptr) CloseHandle(changed_);
    if (wake_ != nullptr) CloseHandle(wake_);
  }

  WindowsWatch(const WindowsWatch&) = delete;
  WindowsWatch& operator=(const WindowsWatch&) = delete;

  bool WaitForChange(std::chrono::milliseconds timeout) override {
    const DWORD wait =
        static_cast<DWORD>(std::clamp<std::int64_t>(timeout.count(), 0, INFINITE - 1));
    if (changed_ == nullptr || wake_ == nullptr) {
      Sleep(wait);
      return false;
    }
    const HANDLE handles[] = {wake_, changed_};
    return WaitForMultipleObjects(2, handles, FALSE, wait) == WAIT_OBJECT_0 + 1;
  }

  void Wake() override {
    if (wake_ != nullptr) SetEvent(wake_);
  }

  std::string Source() const override {
    return notification_ != nullptr ? "device notifications" : "rescan only";
  }

 private:
  static DWORD CALLBACK OnNotification(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                                       PCM_NOTIFY_EVENT_DATA, DWORD) {
    if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL ||
        action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL) {
      SetEvent(static_cast<HANDLE>(context));
    }
    return ERROR_SUCCESS;
  }

  HANDLE changed_ = nullptr;
  HANDLE wake_ = nullptr;
  HCMNOTIFICATION notification_ = nullptr;
  UnregisterFunction unregister_ = nullptr;
};

}  // namespace

std::unique_ptr<PrinterWatch> MakePrinterWatch(const DeviceLinkSettings& /*settings*/) {
  return std::make_unique<WindowsWatch>();
}

}  // namespace tavrin

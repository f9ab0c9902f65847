#include "device_records.h"

#include <algorithm>
#include <cwctype>

namespace tavrin::wintest {
namespace {

constexpr wchar_t ClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";
constexpr wchar_t EnumKey[] = L"SYSTEM\\CurrentControlSet\\Enum";
// The setup class of printers, which the device itself belongs to.
constexpr wchar_t PrinterDeviceClass[] = L"{4D36E979-E325-11CE-BFC1-08002BE10318}";

bool SetText(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetNumber(const std::wstring& path, const wchar_t* name, DWORD value) {
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, REG_DWORD, &value,
                         sizeof(value)) == ERROR_SUCCESS;
}

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

}  // namespace

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring InterfaceKeyPath(const std::wstring& devicePath) {
  std::wstring name = devicePath;
  std::replace(name.begin(), name.end(), L'\\', L'#');
  return std::wstring(ClassKey) + L"\\" + name;
}

std::wstring ParametersKeyPath(const std::wstring& devicePath) {
  return InterfaceKeyPath(devicePath) + L"\\#\\Device Parameters";
}

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

bool Plant(const PlantedInterface& printer) {
  if (!UnderWine()) return false;
  const std::wstring interfaceKey = InterfaceKeyPath(printer.DevicePath);
  const std::wstring deviceKey = std::wstring(EnumKey) + L"\\" + printer.InstanceId;
  if (!SetText(deviceKey, L"ClassGUID", PrinterDeviceClass) ||
      (!printer.Location.empty() &&
       !SetText(deviceKey, L"LocationInformation", printer.Location)) ||
      !SetText(interfaceKey, L"DeviceInstance", printer.InstanceId) ||
      !SetText(interfaceKey + L"\\#", L"SymbolicLink", printer.DevicePath) ||
      !SetNumber(interfaceKey + L"\\#\\Control", L"Linked", printer.Attached ? 1 : 0)) {
    return false;
  }
  const std::wstring parameters = ParametersKeyPath(printer.DevicePath);
  if (printer.ParametersKey) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, parameters.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
  }
  return !printer.Port || SetNumber(parameters, L"Port Number", *printer.Port);
}

void RemovePlanted(const std::wstring& deviceFolder) {
  if (!UnderWine()) return;
  const std::wstring wanted = Lower(deviceFolder);
  HKEY classKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ClassKey, 0, KEY_ALL_ACCESS, &classKey) == ERROR_SUCCESS) {
    for (DWORD i = 0;;) {
      wchar_t name[512];
      DWORD length = 512;
      if (RegEnumKeyExW(classKey, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      wchar_t instance[512] = {};
      DWORD size = sizeof(instance) - sizeof(wchar_t);
      const bool ours = RegGetValueW(classKey, name, L"DeviceInstance", RRF_RT_REG_SZ, nullptr,
                                     instance, &size) == ERROR_SUCCESS &&
                        Lower(instance).rfind(wanted + L"\\", 0) == 0;
      if (ours) {
        RegDeleteTreeW(classKey, name);
      } else {
        ++i;
      }
    }
    RegCloseKey(classKey);
  }
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(EnumKey) + L"\\" + deviceFolder).c_str());
}

}  // namespace tavrin::wintest

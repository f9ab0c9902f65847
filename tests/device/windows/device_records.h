#pragma once
// Device records for tests on Windows: a USB printer interface written into the registry
// the way the system records a present one, so that the real SetupAPI calls report it.
// Records are planted under Wine only; a real system's records are never touched.

#include <windows.h>

#include <optional>
#include <string>

namespace tavrin::wintest {

struct PlantedInterface {
  std::wstring InstanceId;      // such as USB\VID_1209&PID_7A01\SERIAL
  std::wstring DevicePath;      // what SetupAPI reports as the interface's device path
  bool Attached = true;         // recorded as linked, as a present interface is
  std::optional<DWORD> Port;    // "Port Number"; none leaves the value out
  bool ParametersKey = true;    // the parameters key exists (with or without the value)
  std::wstring Location = L"";  // the device's location information; empty leaves it out
};

// True when the program runs under Wine.
bool UnderWine();

// Writes the records; false when a write fails or when not under Wine.
bool Plant(const PlantedInterface& printer);

// Removes every record planted for instance identifiers under `deviceFolder` (such as
// USB\VID_1209&PID_7A01), whatever an interrupted run left behind. Under Wine only.
void RemovePlanted(const std::wstring& deviceFolder);

// The parameters key of an interface: its device path with every backslash turned into '#'.
std::wstring InterfaceKeyPath(const std::wstring& devicePath);
std::wstring ParametersKeyPath(const std::wstring& devicePath);

bool KeyExists(const std::wstring& path);

}  // namespace tavrin::wintest

// The locator's Windows platform on the system's own SetupAPI and registry. Under Wine no
// USB printer is present, which exercises the not-found path of the real calls; a printer
// planted in Wine's registry the way Windows records one exercises the found path.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "device/device_link.h"
#include "device/device_locator.h"

namespace tavrin {
namespace {

constexpr wchar_t kClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";
constexpr wchar_t kEnumKey[] = L"SYSTEM\\CurrentControlSet\\Enum";
// The printer class of the device itself (not its interface class).
constexpr wchar_t kPrinterDeviceClass[] = L"{4D36E979-E325-11CE-BFC1-08002BE10318}";

// Identifiers of their own, so that nothing planted here answers for the build's printer.
constexpr char16_t kVendor[] = u"1209";
constexpr char16_t kProduct[] = u"7A01";
constexpr wchar_t kDeviceFolder[] = L"USB\\VID_1209&PID_7A01";

std::u16string Narrow(std::wstring_view text) { return {text.begin(), text.end()}; }

// The key of an interface is named by its device path with every backslash turned into '#'.
std::wstring InterfaceKeyPath(const std::wstring& devicePath) {
  std::wstring name = devicePath;
  std::replace(name.begin(), name.end(), L'\\', L'#');
  return std::wstring(kClassKey) + L"\\" + name;
}

std::wstring ParametersKeyPath(const std::wstring& devicePath) {
  return InterfaceKeyPath(devicePath) + L"\\#\\Device Parameters";
}

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

bool SetText(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetNumber(const std::wstring& path, const wchar_t* name, DWORD value) {
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, REG_DWORD, &value,
                         sizeof(value)) == ERROR_SUCCESS;
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct PlantedInterface {
  const wchar_t* serial;      // the last part of the instance identifier
  bool attached = true;       // recorded as linked, as a present interface is
  std::optional<DWORD> port;  // "Port Number"; none leaves out the parameters key
  bool parametersKey = true;  // the parameters key exists (with or without the value)

  std::wstring InstanceId() const { return std::wstring(kDeviceFolder) + L"\\" + serial; }
  std::wstring DevicePath() const {
    std::wstring path = std::wstring(L"\\\\?\\usb#vid_1209&pid_7a01#") + serial +
                        L"#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    std::transform(path.begin(), path.end(), path.begin(), ::towlower);
    return path;
  }
};

// Plants interfaces the way Windows records a present USB printer, on Wine only: the tests
// must not write into a real system's device records.
class WindowsLocatorPlatform : public testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }

  void Plant(const PlantedInterface& printer) {
    if (!UnderWine()) GTEST_SKIP() << "device records are planted under Wine only";
    planted_ = true;
    const std::wstring interfaceKey = InterfaceKeyPath(printer.DevicePath());
    ASSERT_TRUE(SetText(std::wstring(kEnumKey) + L"\\" + printer.InstanceId(), L"ClassGUID",
                        kPrinterDeviceClass));
    ASSERT_TRUE(SetText(interfaceKey, L"DeviceInstance", printer.InstanceId()));
    ASSERT_TRUE(SetText(interfaceKey + L"\\#", L"SymbolicLink", printer.DevicePath()));
    ASSERT_TRUE(SetNumber(interfaceKey + L"\\#\\Control", L"Linked", printer.attached ? 1 : 0));
    if (printer.parametersKey) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, ParametersKeyPath(printer.DevicePath()).c_str(),
                                0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(key);
    }
    if (printer.port) {
      ASSERT_TRUE(
          SetNumber(ParametersKeyPath(printer.DevicePath()), L"Port Number", *printer.port));
    }
  }

  void Clear() {
    if (!UnderWine()) return;
    HKEY classKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClassKey, 0, KEY_ALL_ACCESS, &classKey) ==
        ERROR_SUCCESS) {
      // Every interface of this test's identifiers, whatever a failed run left behind.
      wchar_t name[512];
      for (DWORD i = 0;;) {
        DWORD length = 512;
        if (RegEnumKeyExW(classKey, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
          break;
        if (std::wstring(name).find(L"vid_1209&pid_7a01") != std::wstring::npos) {
          RegDeleteTreeW(classKey, name);
        } else {
          ++i;
        }
      }
      RegCloseKey(classKey);
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kEnumKey) + L"\\" + kDeviceFolder).c_str());
  }

  std::unique_ptr<LocatorPlatform> platform_ = MakeLocatorPlatform(DefaultDeviceLinkSettings());
  bool planted_ = false;
};

TEST_F(WindowsLocatorPlatform, ReportsNoPrinterWhereNoneIsAttached) {
  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->DeviceInstanceId(0), std::nullopt);
  EXPECT_EQ(set->SetInterface(0).status, PrinterInterfaceSet::Enum::NoMoreItems);
  EXPECT_NE(set->DeviceInterface(0, 0).status, PrinterInterfaceSet::Enum::Ok);
  EXPECT_EQ(set->DevicePath(0), std::nullopt);
}

TEST_F(WindowsLocatorPlatform, LocatorFindsNothingWhereNoneIsAttached) {
  const DeviceLinkSettings settings = DefaultDeviceLinkSettings();
  DeviceLocator locator(*platform_);
  EXPECT_EQ(locator.FindPortName(settings.vendorIdText, settings.productIdText), u"");
  EXPECT_EQ(locator.FindDevicePath(u"USB001"), u"");
}

TEST_F(WindowsLocatorPlatform, ReadsWhatTheSystemRecordsOfAPresentPrinter) {
  const PlantedInterface printer{L"TAVRIN-TEST", true, 7};
  Plant(printer);

  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->DeviceInstanceId(0), Narrow(printer.InstanceId()));
  EXPECT_EQ(set->DeviceInstanceId(1), std::nullopt);
  const auto ofDevice = set->DeviceInterface(0, 0);
  ASSERT_EQ(ofDevice.status, PrinterInterfaceSet::Enum::Ok);
  EXPECT_EQ(set->DevicePath(ofDevice.handle), Narrow(printer.DevicePath()));
  EXPECT_EQ(set->DeviceInterface(0, 1).status, PrinterInterfaceSet::Enum::NoMoreItems);
  const auto ofSet = set->SetInterface(0);
  ASSERT_EQ(ofSet.status, PrinterInterfaceSet::Enum::Ok);
  EXPECT_EQ(set->DevicePath(ofSet.handle), Narrow(printer.DevicePath()));
  EXPECT_EQ(set->SetInterface(1).status, PrinterInterfaceSet::Enum::NoMoreItems);
  ASSERT_TRUE(set->OpenParameters(Narrow(printer.DevicePath())));
  EXPECT_EQ(set->PortNumber(), 7u);
}

struct FoundCase {
  const char* name;
  PlantedInterface printer;
  const char16_t* portName;  // what FindPortName must give
};

void PrintTo(const FoundCase& c, std::ostream* out) { *out << c.name; }

class WindowsLocatorFinds : public WindowsLocatorPlatform,
                            public testing::WithParamInterface<FoundCase> {};

TEST_P(WindowsLocatorFinds, ThePrinterByItsIdentifiers) {
  const FoundCase& c = GetParam();
  Plant(c.printer);
  DeviceLocator locator(*platform_);

  EXPECT_EQ(locator.FindPortName(kVendor, u"7a01"), c.portName);
  if (std::u16string_view(c.portName).empty()) {
    EXPECT_EQ(locator.FindDevicePath(u"USB007"), u"");
  } else {
    EXPECT_EQ(locator.FindDevicePath(u"usb007"), Narrow(c.printer.DevicePath()));
  }
  // Reading never creates what is missing under HKEY_LOCAL_MACHINE.
  EXPECT_EQ(KeyExists(ParametersKeyPath(c.printer.DevicePath())), c.printer.parametersKey);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Registry, WindowsLocatorFinds, testing::Values(
    FoundCase{"Present", {L"TAVRIN-A", true, 7}, u"USB007"},
    FoundCase{"Unplugged", {L"TAVRIN-B", false, 7}, u""},
    FoundCase{"NoPortNumber", {L"TAVRIN-C", true, std::nullopt}, u""},
    FoundCase{"NoParametersKey", {L"TAVRIN-D", true, std::nullopt, false}, u""}),
    [](const testing::TestParamInfo<FoundCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(WindowsLocatorPlatform, MissingParametersKeyIsNotCreated) {
  const PlantedInterface printer{L"TAVRIN-NONE", true, std::nullopt, false};
  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  EXPECT_FALSE(set->OpenParameters(Narrow(printer.DevicePath())));
  EXPECT_EQ(set->PortNumber(), std::nullopt);
  EXPECT_FALSE(KeyExists(ParametersKeyPath(printer.DevicePath())));
  EXPECT_FALSE(KeyExists(InterfaceKeyPath(printer.DevicePath())));
}

TEST_F(WindowsLocatorPlatform, PortNumberOfOtherThanFourBytesIsNone) {
  const PlantedInterface printer{L"TAVRIN-SHORT", true, std::nullopt};
  Plant(printer);
  const WORD shortValue = 7;
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, ParametersKeyPath(printer.DevicePath()).c_str(),
                            L"Port Number", REG_BINARY, &shortValue, sizeof(shortValue)),
            ERROR_SUCCESS);

  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(set->OpenParameters(Narrow(printer.DevicePath())));
  EXPECT_EQ(set->PortNumber(), std::nullopt);
}

}  // namespace
}  // namespace tavrin

// The locator's Windows platform on the system's own SetupAPI and registry. Under Wine no
// USB printer is present, which exercises the not-found path of the real calls.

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

// A device path as the USB printer driver forms it, one per test so that tests running
// side by side keep to their own keys.
std::u16string TestDevicePath() {
  const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
  return u"\\\\?\\USB#VID_1209&PID_0001#TAVRIN-TEST-" + std::u16string(test.begin(), test.end()) +
         u"#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
}

// The interface's key: the device path with every backslash turned into '#'.
std::wstring DeviceKeyPath() {
  std::u16string name = TestDevicePath();
  std::replace(name.begin(), name.end(), u'\\', u'#');
  return std::wstring(kClassKey) + L"\\" + std::wstring(name.begin(), name.end());
}

std::wstring ParametersKeyPath() { return DeviceKeyPath() + L"\\#\\Device Parameters"; }

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

class WindowsLocatorPlatform : public testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, DeviceKeyPath().c_str()); }
  void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, DeviceKeyPath().c_str()); }

  // Plants the interface's parameters key as the driver would; skips where the registry
  // does not allow it (Windows without administrator rights).
  HKEY PlantParametersKey() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, ParametersKeyPath().c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return nullptr;
    }
    return key;
  }

  std::unique_ptr<LocatorPlatform> platform_ = MakeLocatorPlatform(DefaultDeviceLinkSettings());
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

TEST_F(WindowsLocatorPlatform, MissingParametersKeyIsNotCreated) {
  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  EXPECT_FALSE(set->OpenParameters(TestDevicePath()));
  EXPECT_EQ(set->PortNumber(), std::nullopt);
  EXPECT_FALSE(KeyExists(ParametersKeyPath()));
  EXPECT_FALSE(KeyExists(DeviceKeyPath()));
}

TEST_F(WindowsLocatorPlatform, ReadsThePortNumberOfTheInterfacesKey) {
  HKEY key = PlantParametersKey();
  if (key == nullptr) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable here";
  const DWORD port = 7;
  ASSERT_EQ(RegSetValueExW(key, L"Port Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port),
                           sizeof(port)),
            ERROR_SUCCESS);
  RegCloseKey(key);

  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(set->OpenParameters(TestDevicePath()));
  EXPECT_EQ(set->PortNumber(), 7u);
}

TEST_F(WindowsLocatorPlatform, KeyWithoutAPortNumberGivesNone) {
  HKEY key = PlantParametersKey();
  if (key == nullptr) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable here";
  const WORD shortValue = 7;  // two bytes are no port number
  ASSERT_EQ(RegSetValueExW(key, L"Port Number", 0, REG_BINARY,
                           reinterpret_cast<const BYTE*>(&shortValue), sizeof(shortValue)),
            ERROR_SUCCESS);
  RegCloseKey(key);

  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(set->OpenParameters(TestDevicePath()));
  EXPECT_EQ(set->PortNumber(), std::nullopt);
}

}  // namespace
}  // namespace tavrin

// The locator's Windows platform on the system's own SetupAPI and registry. Under Wine no
// USB printer is present, which exercises the not-found path of the real calls; a printer
// planted in Wine's registry the way Windows records one exercises the found path.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device/device_link.h"
#include "device/device_locator.h"
#include "device_records.h"

namespace tavrin {
namespace {

using wintest::KeyExists;
using wintest::ParametersKeyPath;
using wintest::PlantedInterface;

// Identifiers of their own, so that nothing planted here answers for the build's printer.
constexpr wchar_t DeviceFolder[] = L"USB\\VID_1209&PID_7A01";

std::u16string Narrow(std::wstring_view text) { return {text.begin(), text.end()}; }

// Device paths as Windows forms them for USB printers: in small letters.
PlantedInterface Printer(const wchar_t* serial, bool attached = true, std::optional<DWORD> port = 7,
                         bool parametersKey = true, const wchar_t* location = L"") {
  const std::wstring name(serial);
  std::wstring path =
      L"\\\\?\\usb#vid_1209&pid_7a01#" + name + L"#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  std::transform(path.begin(), path.end(), path.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return {std::wstring(DeviceFolder) + L"\\" + name, path, attached, port, parametersKey, location};
}

class WindowsLocatorPlatform : public testing::Test {
 protected:
  void SetUp() override { wintest::RemovePlanted(DeviceFolder); }
  void TearDown() override { wintest::RemovePlanted(DeviceFolder); }

  // Skips on a real system, which may well have printers attached.
  void ExpectNoPrinterRecorded() {
    if (!wintest::UnderWine()) GTEST_SKIP() << "only Wine is known to record no printer";
  }

  // Skips where records may not be planted (outside Wine).
  void Plant(const PlantedInterface& printer) {
    if (!wintest::UnderWine()) GTEST_SKIP() << "device records are planted under Wine only";
    ASSERT_TRUE(wintest::Plant(printer));
  }

  std::unique_ptr<LocatorPlatform> platform_ = MakeLocatorPlatform(DefaultDeviceLinkSettings());
};

TEST_F(WindowsLocatorPlatform, ReportsNoPrinterWhereNoneIsAttached) {
  ExpectNoPrinterRecorded();
  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->DeviceInstanceId(0), std::nullopt);
  EXPECT_EQ(set->SetInterface(0).Status, PrinterInterfaceSet::InterfaceStatus::NoMoreItems);
  EXPECT_NE(set->DeviceInterface(0, 0).Status, PrinterInterfaceSet::InterfaceStatus::Ok);
  EXPECT_EQ(set->DevicePath(0), std::nullopt);
}

TEST_F(WindowsLocatorPlatform, LocatorFindsNothingWhereNoneIsAttached) {
  ExpectNoPrinterRecorded();
  const DeviceLinkSettings settings = DefaultDeviceLinkSettings();
  DeviceLocator locator(*platform_);
  EXPECT_FALSE(locator.FindPortName(settings.VendorIdText, settings.ProductIdText).has_value());
  EXPECT_EQ(locator.FindDevicePath(u"USB001"), u"");
}

TEST_F(WindowsLocatorPlatform, ReadsWhatTheSystemRecordsOfAPresentPrinter) {
  const PlantedInterface printer = Printer(L"TAVRIN-TEST");
  Plant(printer);

  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->DeviceInstanceId(0), Narrow(printer.InstanceId));
  EXPECT_EQ(set->DeviceInstanceId(1), std::nullopt);
  const auto ofDevice = set->DeviceInterface(0, 0);
  ASSERT_EQ(ofDevice.Status, PrinterInterfaceSet::InterfaceStatus::Ok);
  EXPECT_EQ(set->DevicePath(ofDevice.Handle), Narrow(printer.DevicePath));
  EXPECT_EQ(set->DeviceInterface(0, 1).Status, PrinterInterfaceSet::InterfaceStatus::NoMoreItems);
  const auto ofSet = set->SetInterface(0);
  ASSERT_EQ(ofSet.Status, PrinterInterfaceSet::InterfaceStatus::Ok);
  EXPECT_EQ(set->DevicePath(ofSet.Handle), Narrow(printer.DevicePath));
  EXPECT_EQ(set->SetInterface(1).Status, PrinterInterfaceSet::InterfaceStatus::NoMoreItems);
  ASSERT_TRUE(set->SelectInterface(Narrow(printer.DevicePath)));
  EXPECT_EQ(set->PortNumber(), 7u);
}

struct FoundCase {
  const char* Name;
  bool Attached;
  std::optional<DWORD> Port;
  bool ParametersKey;
  const char16_t* PortName;  // what FindPortName must give
};

void PrintTo(const FoundCase& c, std::ostream* out) { *out << c.Name; }

class WindowsLocatorFinds : public WindowsLocatorPlatform,
                            public testing::WithParamInterface<FoundCase> {};

TEST_P(WindowsLocatorFinds, ThePrinterByItsIdentifiers) {
  const FoundCase& c = GetParam();
  const PlantedInterface printer = Printer(L"TAVRIN-FIND", c.Attached, c.Port, c.ParametersKey);
  Plant(printer);
  DeviceLocator locator(*platform_);

  EXPECT_EQ(locator.FindPortName(u"1209", u"7a01").value_or(tavrin::Printer{}).PortName,
            c.PortName);
  if (std::u16string_view(c.PortName).empty()) {
    EXPECT_EQ(locator.FindDevicePath(u"USB007"), u"");
  } else {
    EXPECT_EQ(locator.FindDevicePath(u"usb007"), Narrow(printer.DevicePath));
  }
  // Reading never creates what is missing under HKEY_LOCAL_MACHINE.
  EXPECT_EQ(KeyExists(ParametersKeyPath(printer.DevicePath)), c.ParametersKey);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Registry, WindowsLocatorFinds, testing::Values(
    FoundCase{"Present",         true,  7,            true,  u"USB007"},
    FoundCase{"Unplugged",       false, 7,            true,  u""},
    FoundCase{"NoPortNumber",    true,  std::nullopt, true,  u""},
    FoundCase{"NoParametersKey", true,  std::nullopt, false, u""}),
    [](const testing::TestParamInfo<FoundCase>& row) { return std::string(row.param.Name); });
// clang-format on

// Every recorded printer of a line with the port it is plugged into: under Wine the
// system keeps no location path, so the device's location information (hub and port)
// names it. An unplugged printer is not listed.
TEST_F(WindowsLocatorPlatform, ListsEveryPresentPrinterWithItsPort) {
  const PlantedInterface first = Printer(L"LINE-1", true, 7, true, L"Port_#0001.Hub_#0002");
  const PlantedInterface second = Printer(L"LINE-2", true, 8, true, L"Port_#0002.Hub_#0002");
  const PlantedInterface unplugged = Printer(L"LINE-3", false, 9, true, L"Port_#0003.Hub_#0002");
  for (const PlantedInterface& printer : {first, second, unplugged}) Plant(printer);
  if (IsSkipped()) return;

  DeviceLocator locator(*platform_);
  std::vector<tavrin::Printer> listed = locator.ListPrinters(u"1209", u"7a01");
  // The system's order is its own: compared by instance identifier.
  std::sort(listed.begin(), listed.end(), [](const tavrin::Printer& a, const tavrin::Printer& b) {
    return a.InstanceId < b.InstanceId;
  });
  const std::vector<tavrin::Printer> expected = {
      {u"USB007", Narrow(first.InstanceId), Narrow(first.DevicePath), u"Port_#0001.Hub_#0002"},
      {u"USB008", Narrow(second.InstanceId), Narrow(second.DevicePath), u"Port_#0002.Hub_#0002"}};
  EXPECT_EQ(listed, expected);

  // The single run's printer is the first of the listing in the system's order.
  const std::vector<tavrin::Printer> inOrder = locator.ListPrinters(u"1209", u"7a01");
  ASSERT_FALSE(inOrder.empty());
  EXPECT_EQ(locator.FindPortName(u"1209", u"7a01").value_or(tavrin::Printer{}).InstanceId,
            inOrder.front().InstanceId);
}

TEST_F(WindowsLocatorPlatform, APortTheSystemDoesNotNameIsEmpty) {
  const PlantedInterface printer = Printer(L"TAVRIN-NOWHERE");
  Plant(printer);
  if (IsSkipped()) return;
  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->DeviceUsbPort(0), std::nullopt);
  EXPECT_EQ(set->DeviceUsbPort(1), std::nullopt);
}

TEST_F(WindowsLocatorPlatform, MissingParametersKeyIsNotCreated) {
  const PlantedInterface printer = Printer(L"TAVRIN-NONE");
  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  EXPECT_FALSE(set->SelectInterface(Narrow(printer.DevicePath)));
  EXPECT_EQ(set->PortNumber(), std::nullopt);
  EXPECT_FALSE(KeyExists(ParametersKeyPath(printer.DevicePath)));
  EXPECT_FALSE(KeyExists(wintest::InterfaceKeyPath(printer.DevicePath)));
}

TEST_F(WindowsLocatorPlatform, PortNumberOfOtherThanFourBytesIsNone) {
  const PlantedInterface printer = Printer(L"TAVRIN-SHORT", true, std::nullopt);
  Plant(printer);
  const WORD shortValue = 7;
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, ParametersKeyPath(printer.DevicePath).c_str(),
                            L"Port Number", REG_BINARY, &shortValue, sizeof(shortValue)),
            ERROR_SUCCESS);

  auto set = platform_->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(set->SelectInterface(Narrow(printer.DevicePath)));
  EXPECT_EQ(set->PortNumber(), std::nullopt);
}

}  // namespace
}  // namespace tavrin

// The locator's steps against a scripted platform: which device is taken, where each step
// gives up, and the two places of the dot4 test.

#include "device/device_locator.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace tavrin {

void PrintTo(const Printer& p, std::ostream* out) {
  *out << "{" << ToUtf8(p.PortName) << ", " << ToUtf8(p.InstanceId) << ", " << ToUtf8(p.DevicePath)
       << ", " << ToUtf8(p.UsbPort) << "}";
}

namespace {

using InterfaceStatus = PrinterInterfaceSet::InterfaceStatus;

// The found printer's port name and instance identifier, both empty when none was found.
std::u16string PortOf(const std::optional<Printer>& found) {
  return found ? found->PortName : std::u16string();
}
std::u16string InstanceOf(const std::optional<Printer>& found) {
  return found ? found->InstanceId : std::u16string();
}

struct FakeInterface {
  std::optional<std::u16string> Path;
  bool KeyOpens = true;
  std::optional<std::uint32_t> Port;
  InterfaceStatus Status = InterfaceStatus::Ok;  // what SetInterface reports for it
};

struct FakeDevice {
  std::optional<std::u16string> InstanceId;
  std::vector<int> Interfaces;  // indices into the script's interfaces
  std::optional<std::u16string> UsbPort = std::nullopt;
};

struct Script {
  bool SetAvailable = true;
  std::vector<FakeDevice> Devices;
  std::vector<FakeInterface> Interfaces;  // the whole set, in its order
};

// Plays the script and notes every call that matters for the order of steps.
class ScriptedPlatform final : public LocatorPlatform {
 public:
  explicit ScriptedPlatform(Script script) : script_(std::move(script)) {}

  std::unique_ptr<PrinterInterfaceSet> PresentPrinterInterfaces() override;
  void DebugOutput(const std::u16string& text) override { Debug.push_back(text); }

  std::vector<std::u16string> Debug;
  std::vector<std::u16string> KeysOpened;
  std::vector<int> DevicesRead;

 private:
  friend class ScriptedSet;
  Script script_;
};

class ScriptedSet final : public PrinterInterfaceSet {
 public:
  explicit ScriptedSet(ScriptedPlatform& owner) : owner_(owner) {}

  std::optional<std::u16string> DeviceInstanceId(int position) override {
    owner_.DevicesRead.push_back(position);
    const auto& devices = owner_.script_.Devices;
    if (position >= static_cast<int>(devices.size())) return std::nullopt;
    return devices[static_cast<std::size_t>(position)].InstanceId;
  }

  std::optional<std::u16string> DeviceUsbPort(int position) override {
    return owner_.script_.Devices.at(static_cast<std::size_t>(position)).UsbPort;
  }

  InterfaceResult DeviceInterface(int devicePosition, int position) override {
    const auto& own =
        owner_.script_.Devices.at(static_cast<std::size_t>(devicePosition)).Interfaces;
    if (position >= static_cast<int>(own.size())) return {InterfaceStatus::NoMoreItems, -1};
    return {InterfaceStatus::Ok, own[static_cast<std::size_t>(position)]};
  }

  InterfaceResult SetInterface(int position) override {
    const auto& all = owner_.script_.Interfaces;
    if (position >= static_cast<int>(all.size())) return {InterfaceStatus::NoMoreItems, -1};
    const InterfaceStatus status = all[static_cast<std::size_t>(position)].Status;
    return {status, status == InterfaceStatus::Ok ? position : -1};
  }

  std::optional<std::u16string> DevicePath(int handle) override {
    return owner_.script_.Interfaces.at(static_cast<std::size_t>(handle)).Path;
  }

  bool SelectInterface(const std::u16string& devicePath) override {
    owner_.KeysOpened.push_back(devicePath);
    opened_ = nullptr;
    for (const FakeInterface& item : owner_.script_.Interfaces) {
      // The system reports paths of at most 259 characters; the key goes by that form.
      if (item.Path && item.Path->substr(0, 259) == devicePath && item.KeyOpens) opened_ = &item;
    }
    return opened_ != nullptr;
  }

  std::optional<std::uint32_t> PortNumber() override {
    return opened_ != nullptr ? opened_->Port : std::nullopt;
  }

 private:
  ScriptedPlatform& owner_;
  const FakeInterface* opened_ = nullptr;
};

std::unique_ptr<PrinterInterfaceSet> ScriptedPlatform::PresentPrinterInterfaces() {
  if (!script_.SetAvailable) return nullptr;
  return std::make_unique<ScriptedSet>(*this);
}

const std::u16string PrinterId = u"USB\\VID_1209&PID_0001\\5&2A1B&0&1";
const std::u16string PrinterId2 = u"USB\\VID_1209&PID_0001\\K20-0002";
const std::u16string OtherId = u"USB\\VID_04B8&PID_0005\\7&11&0&2";
const std::u16string Path =
    u"\\\\?\\usb#vid_1209&pid_0001#5&2a1b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::u16string Path2 =
    u"\\\\?\\usb#vid_1209&pid_0001#5&2a1b&0&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::u16string Dot4Path =
    u"\\\\?\\usb\\dot4\\vid_1209&pid_0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// One device per id, each with its own interface (path, key, port) in the same order.
Script Devices(std::vector<std::optional<std::u16string>> ids,
               std::vector<FakeInterface> interfaces) {
  Script script;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    FakeDevice device{ids[i], {}};
    if (i < interfaces.size()) device.Interfaces.push_back(static_cast<int>(i));
    script.Devices.push_back(device);
  }
  script.Interfaces = std::move(interfaces);
  return script;
}

struct PortCase {
  const char* Name;
  Script Devices;
  std::u16string Vendor;
  std::u16string Product;
  std::u16string Expected;
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.Name; }

class FindPortNameTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(FindPortNameTest, GivesThePortNameOfTheFirstMatchingDevice) {
  const PortCase& c = GetParam();
  ScriptedPlatform platform(c.Devices);
  DeviceLocator locator(platform);
  EXPECT_EQ(PortOf(locator.FindPortName(c.Vendor, c.Product)), c.Expected);
}

FakeInterface Port(std::u16string path, std::uint32_t port) { return {path, true, port}; }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, FindPortNameTest, ::testing::Values(
    PortCase{"NoPrinter", Devices({}, {}), u"1209", u"0001", u""},
    PortCase{"SetUnavailable", Script{false, {}, {}}, u"1209", u"0001", u""},
    PortCase{"Match", Devices({PrinterId}, {Port(Path, 7)}), u"1209", u"0001", u"USB007"},
    PortCase{"FourDigitPort", Devices({PrinterId}, {Port(Path, 1234)}), u"1209", u"0001", u"USB1234"},
    PortCase{"DigitsInOtherCase", Devices({u"USB\\VID_ABCD&PID_00EF\\1"}, {Port(Path, 1)}),
             u"abcd", u"00ef", u"USB001"},
    PortCase{"PrefixesInSmallLetters", Devices({u"USB\\vid_1209&pid_0001\\1"}, {Port(Path, 1)}),
             u"1209", u"0001", u""},
    PortCase{"ProductBeforeVendor", Devices({u"USB\\PID_0001&VID_1209\\1"}, {Port(Path, 2)}),
             u"1209", u"0001", u"USB002"},
    PortCase{"VendorWithoutProductPassedOver",
             Devices({u"USB\\VID_1209\\1", PrinterId}, {Port(Path, 1), Port(Path2, 2)}),
             u"1209", u"0001", u"USB002"},
    PortCase{"WrongIdentifiersPassedOver",
             Devices({OtherId, PrinterId}, {Port(Path, 1), Port(Path2, 2)}),
             u"1209", u"0001", u"USB002"},
    PortCase{"DigitsCutShortByTheEnd", Devices({u"USB\\PID_0001&VID_120"}, {Port(Path, 1)}),
             u"1209", u"0001", u""},
    PortCase{"ProductIdLongerThanFourDigitsStillMatches",
             Devices({u"USB\\VID_1209&PID_00012\\1"}, {Port(Path, 3)}), u"1209", u"0001", u"USB003"},
    PortCase{"MissingIdEndsTheSearch",
             Devices({std::nullopt, PrinterId}, {Port(Path, 1), Port(Path2, 2)}),
             u"1209", u"0001", u""},
    PortCase{"FirstMatchDecidesEvenWithoutInterface",
             Script{true, {{PrinterId, {}}, {PrinterId, {0}}}, {Port(Path2, 2)}},
             u"1209", u"0001", u""},
    PortCase{"FirstMatchDecidesEvenWithoutPort",
             Devices({PrinterId, PrinterId}, {{Path, true, std::nullopt}, Port(Path2, 2)}),
             u"1209", u"0001", u""},
    PortCase{"PathUnreadable", Devices({PrinterId}, {{std::nullopt, true, 1}}), u"1209", u"0001", u""},
    PortCase{"KeyDoesNotOpen", Devices({PrinterId}, {{Path, false, 1}}), u"1209", u"0001", u""},
    PortCase{"Dot4Interface", Devices({PrinterId}, {Port(Dot4Path, 1)}), u"1209", u"0001", u""}),
    [](const ::testing::TestParamInfo<PortCase>& param) { return param.param.Name; });
// clang-format on

// 127 devices of another kind and then the printer: it is the 128th and never looked at.
Script PrinterAtPosition(int position) {
  Script script;
  for (int i = 0; i < position; ++i) script.Devices.push_back({OtherId, {}});
  script.Devices.push_back({PrinterId, {0}});
  script.Interfaces.push_back(Port(Path, 5));
  return script;
}

TEST(FindPortName, LooksAtNoMoreThan127Devices) {
  ScriptedPlatform last(PrinterAtPosition(126));
  EXPECT_EQ(PortOf(DeviceLocator(last).FindPortName(u"1209", u"0001")), u"USB005");

  ScriptedPlatform beyond(PrinterAtPosition(127));
  EXPECT_EQ(PortOf(DeviceLocator(beyond).FindPortName(u"1209", u"0001")), u"");
  EXPECT_EQ(beyond.DevicesRead.back(), 126);
}

TEST(FindPortName, SendsThePathToDebugOutputAndOpensTheKeyBeforeTheDot4Test) {
  ScriptedPlatform platform(Devices({PrinterId}, {Port(Dot4Path, 1)}));
  EXPECT_EQ(PortOf(DeviceLocator(platform).FindPortName(u"1209", u"0001")), u"");
  EXPECT_EQ(platform.Debug, std::vector<std::u16string>{Dot4Path});
  EXPECT_EQ(platform.KeysOpened, std::vector<std::u16string>{Dot4Path});
}

// The instance identifier names the device that matched, so that a run can tell one printer
// from another; nothing is named when none matched.
TEST(FindPortName, NamesTheDeviceThatMatched) {
  ScriptedPlatform platform(Devices({OtherId, PrinterId}, {Port(Path, 1), Port(Path2, 2)}));
  const std::optional<Printer> found = DeviceLocator(platform).FindPortName(u"1209", u"0001");
  EXPECT_EQ(PortOf(found), u"USB002");
  EXPECT_EQ(InstanceOf(found), PrinterId);

  ScriptedPlatform withoutPort(Devices({PrinterId}, {{Path, true, std::nullopt}}));
  EXPECT_EQ(InstanceOf(DeviceLocator(withoutPort).FindPortName(u"1209", u"0001")), u"");
}

struct PathCase {
  const char* Name;
  std::vector<FakeInterface> Interfaces;
  std::u16string PortName;
  std::u16string Expected;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.Name; }

class FindDevicePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(FindDevicePathTest, GivesThePathOfTheInterfaceWithThatPort) {
  const PathCase& c = GetParam();
  Script script;
  script.Interfaces = c.Interfaces;
  ScriptedPlatform platform(script);
  EXPECT_EQ(DeviceLocator(platform).FindDevicePath(c.PortName), c.Expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, FindDevicePathTest, ::testing::Values(
    PathCase{"NoInterfaces", {}, u"USB001", u""},
    PathCase{"SmallLetters", {Port(Path, 3), Port(Path2, 7)}, u"usb007", Path2},
    PathCase{"NoSuchPort", {Port(Path, 3)}, u"USB004", u""},
    PathCase{"EmptyPortName", {Port(Path, 3)}, u"", u""},
    PathCase{"FailedItemSkipped", {{Path, true, 1, InterfaceStatus::Failed}, Port(Path2, 1)}, u"USB001", Path2},
    PathCase{"UnreadablePathEndsTheScan", {{std::nullopt, true, 1}, Port(Path2, 1)}, u"USB001", u""},
    PathCase{"Dot4Skipped", {Port(Dot4Path, 1), Port(Path2, 1)}, u"USB001", Path2},
    PathCase{"KeyThatDoesNotOpenSkipped", {{Path, false, 1}, Port(Path2, 1)}, u"USB001", Path2},
    PathCase{"PortUnreadableSkipped", {{Path, true, std::nullopt}, Port(Path2, 1)}, u"USB001", Path2},
    PathCase{"FirstOfTwoWithThePort", {Port(Path, 2), Port(Path2, 2)}, u"USB002", Path}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return param.param.Name; });
// clang-format on

TEST(FindDevicePath, TestsDot4BeforeOpeningTheKey) {
  Script script;
  script.Interfaces = {Port(Dot4Path, 1), Port(Path, 1)};
  ScriptedPlatform platform(script);
  EXPECT_EQ(DeviceLocator(platform).FindDevicePath(u"USB001"), Path);
  EXPECT_EQ(platform.KeysOpened, std::vector<std::u16string>{Path});
}

TEST(FindDevicePath, CutsALongPathTo259Characters) {
  const std::u16string longPath = u"\\\\?\\usb#" + std::u16string(300, u'x');
  Script script;
  script.Interfaces = {Port(longPath, 1)};
  ScriptedPlatform platform(script);
  EXPECT_EQ(DeviceLocator(platform).FindDevicePath(u"USB001"), longPath.substr(0, 259));
}

// Every printer of a line, each with its port; the same rules as FindPortName decide what a
// matching device is, but one that cannot serve does not end the search.
struct ListCase {
  const char* Name;
  Script Devices;
  std::vector<Printer> Expected;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.Name; }

class ListPrintersTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListPrintersTest, GivesEveryMatchingPrinterThatCanServe) {
  const ListCase& c = GetParam();
  ScriptedPlatform platform(c.Devices);
  EXPECT_EQ(DeviceLocator(platform).ListPrinters(u"1209", u"0001"), c.Expected);
  EXPECT_TRUE(platform.Debug.empty());
}

// Two printers of the line on ports "1-1" and "1-3.2", and the script's devices around them.
Script Line(std::vector<FakeDevice> devices, std::vector<FakeInterface> interfaces) {
  return Script{true, std::move(devices), std::move(interfaces)};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ListPrintersTest, ::testing::Values(
    ListCase{"NoPrinter", Devices({}, {}), {}},
    ListCase{"SetUnavailable", Script{false, {}, {}}, {}},
    ListCase{"TwoPrinters",
             Line({{PrinterId, {0}, u"1-1"}, {PrinterId2, {1}, u"1-3.2"}}, {Port(Path, 1), Port(Path2, 2)}),
             {{u"USB001", PrinterId, Path, u"1-1"}, {u"USB002", PrinterId2, Path2, u"1-3.2"}}},
    ListCase{"OtherDevicesPassedOver",
             Line({{OtherId, {0}, u"1-1"}, {PrinterId2, {1}, u"1-2"}}, {Port(Path, 1), Port(Path2, 2)}),
             {{u"USB002", PrinterId2, Path2, u"1-2"}}},
    ListCase{"OneThatCannotServeIsPassedOver",
             Line({{PrinterId, {0}, u"1-1"}, {PrinterId2, {1}, u"1-2"}},
                  {{Path, true, std::nullopt}, Port(Path2, 2)}),
             {{u"USB002", PrinterId2, Path2, u"1-2"}}},
    ListCase{"OneWithoutInterfaceIsPassedOver",
             Line({{PrinterId, {}, u"1-1"}, {PrinterId2, {0}, u"1-2"}}, {Port(Path2, 2)}),
             {{u"USB002", PrinterId2, Path2, u"1-2"}}},
    ListCase{"Dot4PassedOver",
             Line({{PrinterId, {0}, u"1-1"}, {PrinterId2, {1}, u"1-2"}}, {Port(Dot4Path, 1), Port(Path2, 2)}),
             {{u"USB002", PrinterId2, Path2, u"1-2"}}},
    ListCase{"MissingIdEndsTheListing",
             Line({{PrinterId, {0}, u"1-1"}, {std::nullopt, {}, {}}, {PrinterId2, {1}, u"1-2"}},
                  {Port(Path, 1), Port(Path2, 2)}),
             {{u"USB001", PrinterId, Path, u"1-1"}}},
    ListCase{"PortTheSystemDoesNotName",
             Line({{PrinterId, {0}, std::nullopt}}, {Port(Path, 1)}),
             {{u"USB001", PrinterId, Path, u""}}},
    ListCase{"NoInterfaceWithThePortInTheSecondStep",
             Line({{PrinterId, {0}, u"1-1"}}, {{Path, true, 1, InterfaceStatus::Failed}}),
             {{u"USB001", PrinterId, u"", u"1-1"}}}),
    [](const ::testing::TestParamInfo<ListCase>& param) { return param.param.Name; });
// clang-format on

TEST(ListPrinters, LooksAtNoMoreThan127Devices) {
  ScriptedPlatform last(PrinterAtPosition(126));
  EXPECT_EQ(DeviceLocator(last).ListPrinters(u"1209", u"0001").size(), 1u);
  ScriptedPlatform beyond(PrinterAtPosition(127));
  EXPECT_TRUE(DeviceLocator(beyond).ListPrinters(u"1209", u"0001").empty());
  EXPECT_EQ(beyond.DevicesRead.back(), 126);
}

// The single run's printer is the listing's first whenever that one can serve.
TEST(ListPrinters, StartsWithWhatFindPortNameFinds) {
  ScriptedPlatform platform(
      Line({{OtherId, {0}, u"1-1"}, {PrinterId, {1}, u"1-2"}, {PrinterId2, {2}, u"1-3"}},
           {Port(Path, 1), Port(Path2, 2), Port(Dot4Path + u"x", 3)}));
  DeviceLocator locator(platform);
  const std::optional<Printer> found = locator.FindPortName(u"1209", u"0001");
  const std::vector<Printer> listed = locator.ListPrinters(u"1209", u"0001");
  ASSERT_FALSE(listed.empty());
  ASSERT_TRUE(found);
  EXPECT_EQ(listed.front().PortName, found->PortName);
  EXPECT_EQ(listed.front().InstanceId, found->InstanceId);
  EXPECT_EQ(listed.front().DevicePath, locator.FindDevicePath(found->PortName));
}

struct NameCase {
  std::uint32_t Port;
  const char16_t* Name;
};

class PortNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PortNameTest, IsUsbWithAtLeastThreeDigits) {
  EXPECT_EQ(PortName(GetParam().Port), GetParam().Name);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Numbers, PortNameTest, ::testing::Values(
    NameCase{0, u"USB000"}, NameCase{1, u"USB001"}, NameCase{12, u"USB012"},
    NameCase{123, u"USB123"}, NameCase{1234, u"USB1234"}, NameCase{4294967295u, u"USB4294967295"}));
// clang-format on

}  // namespace
}  // namespace tavrin

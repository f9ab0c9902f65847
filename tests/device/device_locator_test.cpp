// The locator's steps against a scripted platform: which device is taken, where each step
// gives up, and the two places of the dot4 test.

#include "device/device_locator.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using Enum = PrinterInterfaceSet::Enum;

struct FakeInterface {
  std::optional<std::u16string> path;
  bool keyOpens = true;
  std::optional<std::uint32_t> port;
  Enum status = Enum::Ok;  // what SetInterface reports for it
};

struct FakeDevice {
  std::optional<std::u16string> instanceId;
  std::vector<int> interfaces;  // indices into the script's interfaces
};

struct Script {
  bool setAvailable = true;
  std::vector<FakeDevice> devices;
  std::vector<FakeInterface> interfaces;  // the whole set, in its order
};

// Plays the script and notes every call that matters for the order of steps.
class ScriptedPlatform final : public LocatorPlatform {
 public:
  explicit ScriptedPlatform(Script script) : script_(std::move(script)) {}

  std::unique_ptr<PrinterInterfaceSet> PresentPrinterInterfaces() override;
  void DebugOutput(const std::u16string& text) override { debug.push_back(text); }

  std::vector<std::u16string> debug;
  std::vector<std::u16string> keysOpened;
  std::vector<int> devicesRead;

 private:
  friend class ScriptedSet;
  Script script_;
};

class ScriptedSet final : public PrinterInterfaceSet {
 public:
  explicit ScriptedSet(ScriptedPlatform& owner) : owner_(owner) {}

  std::optional<std::u16string> DeviceInstanceId(int position) override {
    owner_.devicesRead.push_back(position);
    const auto& devices = owner_.script_.devices;
    if (position >= static_cast<int>(devices.size())) return std::nullopt;
    return devices[static_cast<std::size_t>(position)].instanceId;
  }

  InterfaceResult DeviceInterface(int devicePosition, int position) override {
    const auto& own =
        owner_.script_.devices.at(static_cast<std::size_t>(devicePosition)).interfaces;
    if (position >= static_cast<int>(own.size())) return {Enum::NoMoreItems, -1};
    return {Enum::Ok, own[static_cast<std::size_t>(position)]};
  }

  InterfaceResult SetInterface(int position) override {
    const auto& all = owner_.script_.interfaces;
    if (position >= static_cast<int>(all.size())) return {Enum::NoMoreItems, -1};
    const Enum status = all[static_cast<std::size_t>(position)].status;
    return {status, status == Enum::Ok ? position : -1};
  }

  std::optional<std::u16string> DevicePath(int handle) override {
    return owner_.script_.interfaces.at(static_cast<std::size_t>(handle)).path;
  }

  bool OpenParameters(const std::u16string& devicePath) override {
    owner_.keysOpened.push_back(devicePath);
    opened_ = nullptr;
    for (const FakeInterface& item : owner_.script_.interfaces) {
      // The system reports paths of at most 259 characters; the key goes by that form.
      if (item.path && item.path->substr(0, 259) == devicePath && item.keyOpens) opened_ = &item;
    }
    return opened_ != nullptr;
  }

  std::optional<std::uint32_t> PortNumber() override {
    return opened_ != nullptr ? opened_->port : std::nullopt;
  }

 private:
  ScriptedPlatform& owner_;
  const FakeInterface* opened_ = nullptr;
};

std::unique_ptr<PrinterInterfaceSet> ScriptedPlatform::PresentPrinterInterfaces() {
  if (!script_.setAvailable) return nullptr;
  return std::make_unique<ScriptedSet>(*this);
}

const std::u16string kPrinterId = u"USB\\VID_1209&PID_0001\\5&2A1B&0&1";
const std::u16string kOtherId = u"USB\\VID_04B8&PID_0005\\7&11&0&2";
const std::u16string kPath =
    u"\\\\?\\usb#vid_1209&pid_0001#5&2a1b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::u16string kPath2 =
    u"\\\\?\\usb#vid_1209&pid_0001#5&2a1b&0&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::u16string kDot4Path =
    u"\\\\?\\usb\\dot4\\vid_1209&pid_0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// One device per id, each with its own interface (path, key, port) in the same order.
Script Devices(std::vector<std::optional<std::u16string>> ids,
               std::vector<FakeInterface> interfaces) {
  Script script;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    FakeDevice device{ids[i], {}};
    if (i < interfaces.size()) device.interfaces.push_back(static_cast<int>(i));
    script.devices.push_back(device);
  }
  script.interfaces = std::move(interfaces);
  return script;
}

struct PortCase {
  const char* name;
  Script script;
  std::u16string vendor;
  std::u16string product;
  std::u16string expected;
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class FindPortNameTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(FindPortNameTest, GivesThePortNameOfTheFirstMatchingDevice) {
  const PortCase& c = GetParam();
  ScriptedPlatform platform(c.script);
  DeviceLocator locator(platform);
  EXPECT_EQ(locator.FindPortName(c.vendor, c.product), c.expected);
}

FakeInterface Port(std::u16string path, std::uint32_t port) { return {path, true, port}; }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, FindPortNameTest, ::testing::Values(
    PortCase{"NoPrinter", Devices({}, {}), u"1209", u"0001", u""},
    PortCase{"SetUnavailable", Script{false, {}, {}}, u"1209", u"0001", u""},
    PortCase{"Match", Devices({kPrinterId}, {Port(kPath, 7)}), u"1209", u"0001", u"USB007"},
    PortCase{"FourDigitPort", Devices({kPrinterId}, {Port(kPath, 1234)}), u"1209", u"0001", u"USB1234"},
    PortCase{"DigitsInOtherCase", Devices({u"USB\\VID_ABCD&PID_00EF\\1"}, {Port(kPath, 1)}),
             u"abcd", u"00ef", u"USB001"},
    PortCase{"PrefixesInSmallLetters", Devices({u"USB\\vid_1209&pid_0001\\1"}, {Port(kPath, 1)}),
             u"1209", u"0001", u""},
    PortCase{"ProductBeforeVendor", Devices({u"USB\\PID_0001&VID_1209\\1"}, {Port(kPath, 2)}),
             u"1209", u"0001", u"USB002"},
    PortCase{"VendorWithoutProductPassedOver",
             Devices({u"USB\\VID_1209\\1", kPrinterId}, {Port(kPath, 1), Port(kPath2, 2)}),
             u"1209", u"0001", u"USB002"},
    PortCase{"WrongIdentifiersPassedOver",
             Devices({kOtherId, kPrinterId}, {Port(kPath, 1), Port(kPath2, 2)}),
             u"1209", u"0001", u"USB002"},
    PortCase{"DigitsCutShortByTheEnd", Devices({u"USB\\PID_0001&VID_120"}, {Port(kPath, 1)}),
             u"1209", u"0001", u""},
    PortCase{"ProductIdLongerThanFourDigitsStillMatches",
             Devices({u"USB\\VID_1209&PID_00012\\1"}, {Port(kPath, 3)}), u"1209", u"0001", u"USB003"},
    PortCase{"MissingIdEndsTheSearch",
             Devices({std::nullopt, kPrinterId}, {Port(kPath, 1), Port(kPath2, 2)}),
             u"1209", u"0001", u""},
    PortCase{"FirstMatchDecidesEvenWithoutInterface",
             Script{true, {{kPrinterId, {}}, {kPrinterId, {0}}}, {Port(kPath2, 2)}},
             u"1209", u"0001", u""},
    PortCase{"FirstMatchDecidesEvenWithoutPort",
             Devices({kPrinterId, kPrinterId}, {{kPath, true, std::nullopt}, Port(kPath2, 2)}),
             u"1209", u"0001", u""},
    PortCase{"PathUnreadable", Devices({kPrinterId}, {{std::nullopt, true, 1}}), u"1209", u"0001", u""},
    PortCase{"KeyDoesNotOpen", Devices({kPrinterId}, {{kPath, false, 1}}), u"1209", u"0001", u""},
    PortCase{"Dot4Interface", Devices({kPrinterId}, {Port(kDot4Path, 1)}), u"1209", u"0001", u""}),
    [](const ::testing::TestParamInfo<PortCase>& param) { return param.param.name; });
// clang-format on

// 127 devices of another kind and then the printer: it is the 128th and never looked at.
Script PrinterAtPosition(int position) {
  Script script;
  for (int i = 0; i < position; ++i) script.devices.push_back({kOtherId, {}});
  script.devices.push_back({kPrinterId, {0}});
  script.interfaces.push_back(Port(kPath, 5));
  return script;
}

TEST(FindPortName, LooksAtNoMoreThan127Devices) {
  ScriptedPlatform last(PrinterAtPosition(126));
  EXPECT_EQ(DeviceLocator(last).FindPortName(u"1209", u"0001"), u"USB005");

  ScriptedPlatform beyond(PrinterAtPosition(127));
  EXPECT_EQ(DeviceLocator(beyond).FindPortName(u"1209", u"0001"), u"");
  EXPECT_EQ(beyond.devicesRead.back(), 126);
}

TEST(FindPortName, SendsThePathToDebugOutputAndOpensTheKeyBeforeTheDot4Test) {
  ScriptedPlatform platform(Devices({kPrinterId}, {Port(kDot4Path, 1)}));
  EXPECT_EQ(DeviceLocator(platform).FindPortName(u"1209", u"0001"), u"");
  EXPECT_EQ(platform.debug, std::vector<std::u16string>{kDot4Path});
  EXPECT_EQ(platform.keysOpened, std::vector<std::u16string>{kDot4Path});
}

struct PathCase {
  const char* name;
  std::vector<FakeInterface> interfaces;
  std::u16string portName;
  std::u16string expected;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class FindDevicePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(FindDevicePathTest, GivesThePathOfTheInterfaceWithThatPort) {
  const PathCase& c = GetParam();
  Script script;
  script.interfaces = c.interfaces;
  ScriptedPlatform platform(script);
  EXPECT_EQ(DeviceLocator(platform).FindDevicePath(c.portName), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, FindDevicePathTest, ::testing::Values(
    PathCase{"NoInterfaces", {}, u"USB001", u""},
    PathCase{"SmallLetters", {Port(kPath, 3), Port(kPath2, 7)}, u"usb007", kPath2},
    PathCase{"NoSuchPort", {Port(kPath, 3)}, u"USB004", u""},
    PathCase{"EmptyPortName", {Port(kPath, 3)}, u"", u""},
    PathCase{"FailedItemSkipped", {{kPath, true, 1, Enum::Failed}, Port(kPath2, 1)}, u"USB001", kPath2},
    PathCase{"UnreadablePathEndsTheScan", {{std::nullopt, true, 1}, Port(kPath2, 1)}, u"USB001", u""},
    PathCase{"Dot4Skipped", {Port(kDot4Path, 1), Port(kPath2, 1)}, u"USB001", kPath2},
    PathCase{"KeyThatDoesNotOpenSkipped", {{kPath, false, 1}, Port(kPath2, 1)}, u"USB001", kPath2},
    PathCase{"PortUnreadableSkipped", {{kPath, true, std::nullopt}, Port(kPath2, 1)}, u"USB001", kPath2},
    PathCase{"FirstOfTwoWithThePort", {Port(kPath, 2), Port(kPath2, 2)}, u"USB002", kPath}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return param.param.name; });
// clang-format on

TEST(FindDevicePath, TestsDot4BeforeOpeningTheKey) {
  Script script;
  script.interfaces = {Port(kDot4Path, 1), Port(kPath, 1)};
  ScriptedPlatform platform(script);
  EXPECT_EQ(DeviceLocator(platform).FindDevicePath(u"USB001"), kPath);
  EXPECT_EQ(platform.keysOpened, std::vector<std::u16string>{kPath});
}

TEST(FindDevicePath, CutsALongPathTo259Characters) {
  const std::u16string longPath = u"\\\\?\\usb#" + std::u16string(300, u'x');
  Script script;
  script.interfaces = {Port(longPath, 1)};
  ScriptedPlatform platform(script);
  EXPECT_EQ(DeviceLocator(platform).FindDevicePath(u"USB001"), longPath.substr(0, 259));
}

struct NameCase {
  std::uint32_t port;
  const char16_t* name;
};

class PortNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PortNameTest, IsUsbWithAtLeastThreeDigits) {
  EXPECT_EQ(PortName(GetParam().port), GetParam().name);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Numbers, PortNameTest, ::testing::Values(
    NameCase{0, u"USB000"}, NameCase{1, u"USB001"}, NameCase{12, u"USB012"},
    NameCase{123, u"USB123"}, NameCase{1234, u"USB1234"}, NameCase{4294967295u, u"USB4294967295"}));
// clang-format on

}  // namespace
}  // namespace tavrin

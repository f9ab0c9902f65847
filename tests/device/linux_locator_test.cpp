// The Linux back end of the locator on sysfs trees laid out as the kernel lays them out,
// made in a temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "device/device_link.h"
#include "device/device_locator.h"
#include "device/stale_reply_guard.h"
#include "sim_link.h"
#include "support/read_file.h"
#include "support/simulator.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Describes one printer for AddPrinter to lay out. The tests fill it by position, as in {"1-1",
// "1209", "0001", "A", {0}, "03"}, so the order of the fields must stay as it is; a new field
// belongs at the end, with a default.
struct UsbPrinter {
  std::string Folder;  // "1-1"
  std::string Vendor;
  std::string Product;
  // With nullopt no serial file is written, and the locator is expected to use the folder name as
  // the last part of the instance identifier.
  std::optional<std::string> Serial;
  // One interface folder is made per number, in this order: {5, 4} puts lp5 on interface 0 and lp4
  // on interface 1.
  std::vector<int> LpNumbers;
  // The default is the class the locator accepts; tests pass "03" for an interface it must leave
  // out.
  std::string InterfaceClass = "07";
};

// Writes the value with a newline after it, as sysfs attributes end, so the locator has to cope
// with that newline. Missing parent folders are made first because ofstream does not make them.
void Put(const fs::path& file, const std::string& value) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << value << '\n';
}

// The entries usblp and the USB core make for one printer: the device folder, one
// interface folder per lp node with its class device, and /sys/class/usbmisc/lpN.
void AddPrinter(const fs::path& root, const UsbPrinter& printer) {
  const fs::path device = root / "sys/devices/pci0000:00/0000:00:14.0/usb1" / printer.Folder;
  Put(device / "idVendor", printer.Vendor);
  Put(device / "idProduct", printer.Product);
  if (printer.Serial) Put(device / "serial", *printer.Serial);
  // Counts interfaces of this device and is unrelated to the lp number: folder "1-4" with lp3 gets
  // interface "1-4:1.0".
  int number = 0;
  for (const int lp : printer.LpNumbers) {
    const std::string name = "lp" + std::to_string(lp);
    const std::string interfaceName = printer.Folder + ":1." + std::to_string(number++);
    const fs::path classDevice = device / interfaceName / "usbmisc" / name;
    Put(device / interfaceName / "bInterfaceClass", printer.InterfaceClass);
    Put(classDevice / "dev", "180:" + std::to_string(lp));
    // The target is resolved from the class device folder, so three steps up lead from usbmisc/lp3
    // through usbmisc and the interface to the USB device folder. The "dev" file written just
    // before has already made the folder that holds this link.
    fs::create_directory_symlink("../../../" + interfaceName, classDevice / "device");
    fs::create_directories(root / "sys/class/usbmisc");
    // The link is relative, so it stays inside the temporary tree. Creating it throws if the name
    // exists, so printers in one tree need different lp numbers.
    fs::create_directory_symlink(fs::relative(classDevice, root / "sys/class/usbmisc"),
                                 root / "sys/class/usbmisc" / name);
    // A plain file stands in for the character device. That is enough for lookups; a test that
    // opens the printer has to replace it.
    Put(root / "dev/usb" / name, "");
  }
}

// The path expected from the locator for lpN under this root, in the UTF-16 text the locator
// returns.
std::u16string NodePath(const fs::path& root, int lp) {
  return FromUtf8((root / "dev/usb" / ("lp" + std::to_string(lp))).string());
}

// Gives each test its own empty device root; what is attached is whatever the test then puts
// there.
class LinuxLocator : public ::testing::Test {
 protected:
  std::unique_ptr<LocatorPlatform> Platform() {
    DeviceLinkSettings settings = DefaultDeviceLinkSettings();
    settings.DeviceRoot = dir_.path().string();
    return MakeLocatorPlatform(settings);
  }
  // Turns "not found" into an empty string, so comparing with u"" checks that nothing matched. A
  // platform object is made per call, after the test has built its tree.
  std::u16string PortFor(std::u16string_view vendor, std::u16string_view product) {
    auto platform = Platform();
    const std::optional<Printer> found = DeviceLocator(*platform).FindPortName(vendor, product);
    return found ? found->PortName : std::u16string();
  }
  std::u16string PathFor(std::u16string_view portName) {
    auto platform = Platform();
    return DeviceLocator(*platform).FindDevicePath(portName);
  }
  const fs::path& root() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// Covers both forms of an empty system: no usbmisc class folder at all, then one without entries.
TEST_F(LinuxLocator, NothingAttached) {
  EXPECT_EQ(PortFor(u"1209", u"0001"), u"");
  fs::create_directories(root() / "sys/class/usbmisc");
  EXPECT_EQ(PortFor(u"1209", u"0001"), u"");
}

// Neither the case of the identifiers nor that of the port name matters: lp3 becomes USB003 and is
// found again as "usb003". A port with no node gives an empty path.
TEST_F(LinuxLocator, FindsThePrinterByItsIdentifiersWhateverTheirCase) {
  AddPrinter(root(), {"1-4", "abcd", "00ef", "K20-0042", {3}});
  EXPECT_EQ(PortFor(u"ABCD", u"00EF"), u"USB003");
  EXPECT_EQ(PortFor(u"abcd", u"00ef"), u"USB003");
  EXPECT_EQ(PathFor(u"usb003"), NodePath(root(), 3));
  EXPECT_EQ(PathFor(u"USB000"), u"");
}

// Each lookup has one identifier right and the other wrong, so a match on vendor or product alone
// would show.
TEST_F(LinuxLocator, WrongIdentifiersAreNotFound) {
  AddPrinter(root(), {"1-1", "1209", "0002", "S", {0}});
  EXPECT_EQ(PortFor(u"1209", u"0001"), u"");
  EXPECT_EQ(PortFor(u"1208", u"0002"), u"");
}

TEST_F(LinuxLocator, TellsTwoPrintersApart) {
  AddPrinter(root(), {"1-1", "04b8", "0005", "A", {0}});
  AddPrinter(root(), {"1-2", "1209", "0001", "B", {1}});
  EXPECT_EQ(PortFor(u"04B8", u"0005"), u"USB000");
  EXPECT_EQ(PortFor(u"1209", u"0001"), u"USB001");
  EXPECT_EQ(PathFor(u"USB001"), NodePath(root(), 1));
}

// The printer has matching identifiers but the wrong interface class, and hiddev0 is an entry
// whose name is not of the lpN form.
TEST_F(LinuxLocator, InterfacesOfOtherClassesAndOtherNodesAreLeftOut) {
  AddPrinter(root(), {"1-1", "1209", "0001", "A", {0}, "03"});
  fs::create_directories(root() / "sys/class/usbmisc/hiddev0");
  EXPECT_EQ(PortFor(u"1209", u"0001"), u"");
  EXPECT_EQ(PathFor(u"USB000"), u"");
}

// The two indexes run in different orders here. Device 0 is folder 1-1, which holds lp2, while
// interface 0 is lp0, which belongs to 1-3.2. An index from one must not be used with the other.
TEST_F(LinuxLocator, ComposesTheInstanceIdentifierFromSysfs) {
  AddPrinter(root(), {"1-1", "1209", "0001", "K20-7", {2}});
  AddPrinter(root(), {"1-3.2", "1209", "00aa", std::nullopt, {0}});
  auto platform = Platform();
  auto set = platform->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->DeviceInstanceId(0), u"USB\\VID_1209&PID_0001\\K20-7");
  EXPECT_EQ(set->DeviceInstanceId(1), u"USB\\VID_1209&PID_00aa\\1-3.2");
  // One past the last device gives nullopt, which is how a caller finds the end.
  EXPECT_EQ(set->DeviceInstanceId(2), std::nullopt);
  // The whole set goes by port number.
  const auto first = set->SetInterface(0);
  ASSERT_EQ(first.Status, PrinterInterfaceSet::InterfaceStatus::Ok);
  EXPECT_EQ(set->DevicePath(first.Handle), NodePath(root(), 0));
  EXPECT_EQ(set->SetInterface(2).Status, PrinterInterfaceSet::InterfaceStatus::NoMoreItems);
}

// Identifiers that are not four hexadecimal digits are not the kernel's: a vendor text such
// as "1209&PID_0001" must not pass the pattern search for another product.
TEST_F(LinuxLocator, IdentifiersThatAreNotFourHexadecimalDigitsDoNotMatch) {
  // Put into an instance identifier unchecked, this vendor would give
  // "USB\VID_1209&PID_0001&PID_0002\A", which contains the text searched for below.
  AddPrinter(root(), {"1-1", "1209&PID_0001", "0002", "A", {0}});
  // Five digits that begin with 0001, so a search by prefix would take this product for 0001.
  AddPrinter(root(), {"1-2", "1209", "00012", "B", {1}});
  AddPrinter(root(), {"1-3", "12g9", "0001", "C", {2}});
  EXPECT_EQ(PortFor(u"1209", u"0001"), u"");
  // Even a search for the exact malformed text finds nothing.
  EXPECT_EQ(PortFor(u"12g9", u"0001"), u"");
}

// Attributes under a hostile device root: a named pipe with no writer, a huge file. Neither
// may hold the lookup up; an unreadable serial falls back to the folder name.
TEST_F(LinuxLocator, AttributesThatAreNotSmallFilesAreNotRead) {
  AddPrinter(root(), {"1-1", "1209", "0001", std::nullopt, {0}});
  const fs::path device = root() / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
  {
    // Seeks to the last byte of 64 MiB, 67108863, and writes only that one, so the file has its
    // full size without the test writing 64 MiB of data.
    std::ofstream huge(device / "serial", std::ios::binary);
    huge.seekp((std::streamoff{64} << 20) - 1);
    huge.put('x');
  }
  // The printer is laid out whole first and its idVendor is then swapped for a pipe, so the pipe
  // is the one thing wrong with it. Opening a pipe for reading normally blocks until a writer
  // comes.
  AddPrinter(root(), {"1-2", "1209", "0001", "B", {1}});
  const fs::path pipe = root() / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/idVendor";
  fs::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  // The lookup runs on another thread so that the test can notice when it hangs. The result has a
  // value only if device 0 exists and device 1 does not, which means the printer with the pipe was
  // dropped.
  std::future<std::optional<std::u16string>> ids = std::async(std::launch::async, [this] {
    auto platform = Platform();
    auto set = platform->PresentPrinterInterfaces();
    const std::optional<std::u16string> first = set ? set->DeviceInstanceId(0) : std::nullopt;
    const bool onlyOne = set && !set->DeviceInstanceId(1);
    return onlyOne ? first : std::nullopt;
  });
  if (ids.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let a reader blocked in the pipe go before failing.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ADD_FAILURE() << "the lookup waited on a named pipe";
    ids.wait();
    ::close(writer);
    return;
  }
  // The oversized serial is passed over, yet the printer is still listed, under its folder name.
  EXPECT_EQ(ids.get(), u"USB\\VID_1209&PID_0001\\1-1");
}

// A device root as the command line gives it, with a byte that is not UTF-8: the path found
// opens the printer.
TEST_F(LinuxLocator, ADeviceRootThatIsNotUtf8StillOpensThePrinter) {
  SimulatorProcess sim;
  // The byte 0xff never occurs in UTF-8. The local variable hides the fixture's root(), hence the
  // explicit this.
  const fs::path root = this->root() / "r\xff";
  fs::create_directory_symlink(sim.deviceRoot(), root);
  DeviceLinkSettings settings = sim.LinkSettings();
  settings.DeviceRoot = root.string();
  auto platform = MakeLocatorPlatform(settings);
  const OpenedPrinter opened = OpenPrinter(*platform, settings);
  EXPECT_EQ(opened.Outcome, OpenOutcome::Open) << ToUtf8(opened.Located.DevicePath);
  EXPECT_NE(opened.Channel, nullptr);
}

// Here lp6 leads to the interface folder itself, with no class device and no "device" link in
// between, so the class has to be read right where the entry points. No node exists under dev/usb,
// and the port is found all the same.
TEST_F(LinuxLocator, TakesAnEntryThatLinksStraightToTheInterfaceFolder) {
  const fs::path device = root() / "sys/devices/usb2/2-1";
  Put(device / "idVendor", "1209");
  Put(device / "idProduct", "0001");
  Put(device / "2-1:1.0/bInterfaceClass", "07");
  fs::create_directories(root() / "sys/class/usbmisc");
  fs::create_directory_symlink("../../devices/usb2/2-1/2-1:1.0", root() / "sys/class/usbmisc/lp6");
  EXPECT_EQ(PortFor(u"1209", u"0001"), u"USB006");
}

// Interface 0 has lp5 and interface 1 has lp4. The answer is USB004, so "first" means the lowest
// port number and not the lowest interface number.
TEST_F(LinuxLocator, TakesTheFirstInterfaceOfADeviceWithSeveral) {
  AddPrinter(root(), {"1-1", "1209", "0001", "A", {5, 4}});
  EXPECT_EQ(PortFor(u"1209", u"0001"), u"USB004");
}

// The variable belongs to the whole process, so it is cleared at the start, in case the caller's
// environment sets it, and again at the end for the tests that follow.
TEST_F(LinuxLocator, WritesThePathToStandardErrorOnlyWhenAskedTo) {
  AddPrinter(root(), {"1-1", "1209", "0001", "A", {0}});
  const std::string expected = "tavrin: " + ToUtf8(NodePath(root(), 0)) + "\n";

  ::unsetenv("TAVRIN_DEBUG");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(PortFor(u"1209", u"0001"), u"USB000");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::setenv("TAVRIN_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(PortFor(u"1209", u"0001"), u"USB000");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
  ::unsetenv("TAVRIN_DEBUG");
}

// Uses the tree the simulator makes instead of AddPrinter's. The expected identifier is put
// together from the settings, so the test holds whichever vendor and product the build uses.
TEST_F(LinuxLocator, FindsTheSimulatorWithTheBuildsIdentifiers) {
  SimulatorProcess sim({"--port", "7", "--serial", "K20-0007"});
  const DeviceLinkSettings settings = sim.LinkSettings();
  auto platform = MakeLocatorPlatform(settings);
  const std::optional<Printer> located = LocatePrinter(*platform, settings);
  ASSERT_TRUE(located);
  EXPECT_EQ(located->PortName, u"USB007");
  EXPECT_EQ(located->DevicePath, NodePath(sim.deviceRoot(), 7));
  EXPECT_EQ(located->InstanceId, u"USB\\VID_" + settings.VendorIdText + u"&PID_" +
                                     settings.ProductIdText + u"\\K20-0007");
}

// A line of printers on one hub and beside it: each is listed with its port, the name of
// its USB device's folder (bus, then the port chain); what is not a printer of ours is not.
TEST_F(LinuxLocator, ListsEveryPrinterWithItsPort) {
  AddPrinter(root(), {"1-1", "1209", "0001", "LINE-A", {0}});
  AddPrinter(root(), {"1-3.2", "1209", "0001", std::nullopt, {1}});
  // Left out for its identifiers; the next one has the right identifiers but the wrong interface
  // class.
  AddPrinter(root(), {"1-3.4", "04b8", "0005", "OTHER", {2}});
  AddPrinter(root(), {"1-4", "1209", "0001", "NOT-A-PRINTER", {3}, "03"});
  AddPrinter(root(), {"1-3.3", "1209", "0001", "LINE-C", {4}});

  auto platform = Platform();
  const std::vector<Printer> listed = DeviceLocator(*platform).ListPrinters(u"1209", u"0001");
  // The list goes by port number, and gaps stay: lp2 and lp3 are left out, so USB004 follows
  // USB001.
  const std::vector<Printer> expected = {
      {u"USB000", u"USB\\VID_1209&PID_0001\\LINE-A", NodePath(root(), 0), u"1-1"},
      {u"USB001", u"USB\\VID_1209&PID_0001\\1-3.2", NodePath(root(), 1), u"1-3.2"},
      {u"USB004", u"USB\\VID_1209&PID_0001\\LINE-C", NodePath(root(), 4), u"1-3.3"}};
  EXPECT_EQ(listed, expected);

  auto set = platform->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->DeviceUsbPort(0), u"1-1");
  // Five devices were laid out, so index 5 is past the end however many of them the set keeps.
  EXPECT_EQ(set->DeviceUsbPort(5), std::nullopt);
}

// Cheap printers may carry serials that are not UTF-8: two that differ only in such bytes
// are two printers, by the same text wherever their identity goes (records, marks).
TEST_F(LinuxLocator, SerialsThatDifferOnlyInBytesThatAreNotUtf8StayTwoPrinters) {
  AddPrinter(root(), {"1-1", "1209", "0001", std::string("SER\xff"), {0}});
  AddPrinter(root(), {"1-2", "1209", "0001", std::string("SER\xfe"), {1}});
  // This serial is the plain text \xFE after SER, just what the escaped form of the serial above
  // looks like. Without escaping the backslash, the two printers would share one identity.
  AddPrinter(root(), {"1-3", "1209", "0001", std::string("SER\\xFE"), {2}});
  // Valid UTF-8 for K and U+6587, which must come through unescaped.
  AddPrinter(root(), {"1-4", "1209", "0001", std::string("K\xe6\x96\x87"), {3}});

  auto platform = Platform();
  const std::vector<Printer> listed = DeviceLocator(*platform).ListPrinters(u"1209", u"0001");
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].InstanceId, u"USB\\VID_1209&PID_0001\\SER\\xFF");
  EXPECT_EQ(listed[1].InstanceId, u"USB\\VID_1209&PID_0001\\SER\\xFE");
  // A backslash of the serial itself is escaped too, so it cannot pass for an escape.
  EXPECT_EQ(listed[2].InstanceId, u"USB\\VID_1209&PID_0001\\SER\\x5CxFE");
  // UTF-8 stays as it is.
  EXPECT_EQ(listed[3].InstanceId, u"USB\\VID_1209&PID_0001\\K\u6587");
  for (const Printer& printer : listed) {
    // The identity must survive the trip to UTF-8 and back unchanged, or a stored one would no
    // longer match its printer.
    EXPECT_EQ(FromUtf8(ToUtf8(printer.InstanceId)), printer.InstanceId);
    EXPECT_TRUE(InstanceIdNamesDevice(printer.InstanceId));
  }
  EXPECT_NE(ToUtf8(listed[0].InstanceId), ToUtf8(listed[1].InstanceId));
  // Stale-reply marks are files under this name, so equal names would make one printer's mark
  // count for the other.
  EXPECT_NE(MarkName(listed[0].InstanceId), MarkName(listed[1].InstanceId));
}

// Two simulated printers whose nodes sit under one device root, as two printers on one
// hub: each listed printer opens its own printer, both at once.
TEST(LinuxLocatorLine, EveryListedPrinterOpensItsOwnPrinter) {
  SimulatorProcess first;
  SimulatorProcess second;
  TempDir line;
  const DeviceLinkSettings simulated = first.LinkSettings();
  const std::string vendor = ToUtf8(simulated.VendorIdText);
  const std::string product = ToUtf8(simulated.ProductIdText);
  // Both printers carry the first simulator's identifiers, so one search finds them both; they
  // differ in port, serial and node.
  const std::vector<std::pair<const SimulatorProcess*, UsbPrinter>> printers = {
      {&first, {"1-1.1", vendor, product, "LINE-1", {0}}},
      {&second, {"1-1.2", vendor, product, "LINE-2", {1}}}};
  for (const auto& [sim, printer] : printers) {
    AddPrinter(line.path(), printer);
    const std::string name = "lp" + std::to_string(printer.LpNumbers[0]);
    const fs::path node = line.path() / "dev/usb" / name;
    // AddPrinter left a plain file here, and a link cannot be made over an existing name. The new
    // link takes the target of the simulator's own lp0, so lp0 and lp1 of this tree reach
    // different simulators.
    fs::remove(node);
    fs::create_symlink(fs::read_symlink(sim->deviceRoot() / "dev/usb/lp0"), node);
  }
  DeviceLinkSettings settings = simulated;
  settings.DeviceRoot = line.path().string();
  auto platform = MakeLocatorPlatform(settings);
  const std::vector<Printer> located = LocateEveryPrinter(*platform, settings);
  ASSERT_EQ(located.size(), 2u);
  EXPECT_EQ(located[0].UsbPort, u"1-1.1");
  EXPECT_EQ(located[1].UsbPort, u"1-1.2");

  // Keeps the channels open together, so the second printer is opened while the first is still
  // held.
  std::vector<OpenedPrinter> opened;
  for (const Printer& printer : located) {
    opened.push_back(OpenLocatedPrinter(printer, settings.Timeouts));
    ASSERT_EQ(opened.back().Outcome, OpenOutcome::Open) << opened.back().Failure.Reason;
  }
  for (std::size_t i = 0; i < opened.size(); ++i) {
    // Sends a different number to each printer, E823050001 then E823050002, so swapped channels
    // would show up in the state files checked at the end.
    std::vector<std::uint8_t> block =
        Bytes("serial number=E82305000" + std::to_string(i + 1) + "\r\n");
    // The text is closed with a zero byte before it is framed; that byte does not appear in the
    // stored configuration.
    block.push_back(0);
    const FrameResult frame = BuildTextFrame(block);
    ASSERT_EQ(opened[i].Channel->Write(frame.Frame.view()), frame.Frame.Size);
    DeviceReply reply{};
    // Waits for the full reply before the state files are read.
    ASSERT_EQ(opened[i].Channel->Read(reply), ReplyLength);
    EXPECT_TRUE(ReplyAccepted(reply));
  }
  EXPECT_EQ(ReadFile(first.stateDir() / "config.txt"), "serial number=E823050001\r\n");
  EXPECT_EQ(ReadFile(second.stateDir() / "config.txt"), "serial number=E823050002\r\n");
}

TEST(SimulatorEntries, AreRemovedWhenItStops) {
  SimulatorProcess sim;
  // Makes sure the entry was there, since otherwise the checks after Stop would pass for a
  // simulator that never made one.
  ASSERT_TRUE(fs::exists(sim.deviceRoot() / "sys/class/usbmisc/lp0"));
  sim.Stop();
  // symlink_status looks at the link itself. A plain exists would follow it and report a dangling
  // link as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(sim.deviceRoot() / "sys/class/usbmisc/lp0")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(sim.deviceRoot() / "dev/usb/lp0")));
  EXPECT_EQ(LocateSimulator(sim), u"");
}

}  // namespace
}  // namespace tavrin::testing

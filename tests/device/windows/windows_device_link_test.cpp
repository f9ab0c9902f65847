// The whole Windows device link: a printer recorded by the system is found by its
// identifiers through SetupAPI, opened as a run opens it, and answers a frame. The printer is a
// pipe printer whose pipe path the planted records name as the interface's device path.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "device/acl_frame.h"
#include "device/device_channel.h"
#include "device/device_link.h"
#include "device_records.h"
#include "pipe_printer.h"
#include "recorded_printer.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

class WindowsDeviceLink : public wintest::RecordedPrinterTest {
 protected:
  WindowsDeviceLink() : RecordedPrinterTest(u"7A02") {}
};

TEST_F(WindowsDeviceLink, FindsOpensAndExchangesWithTheRecordedPrinter) {
  const std::string block = "file sync=yes\r\n";
  FrameResult frame =
      BuildTextFrame({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
  ASSERT_EQ(frame.Status, FrameStatus::Ok);
  wintest::PipePrinter printer({{}, frame.Frame.Size, wintest::Reply(1, 0x33)});
  ASSERT_NO_FATAL_FAILURE(Record(printer, 12));
  const std::u16string pipe = printer.Path();

  auto platform = MakeLocatorPlatform(link_);
  const std::optional<tavrin::Printer> located = LocatePrinter(*platform, link_);
  ASSERT_TRUE(located);
  EXPECT_EQ(located->PortName, u"USB012");
  EXPECT_EQ(located->InstanceId, u"USB\\VID_1209&PID_7A02\\TAVRIN-TEST");
  ASSERT_EQ(located->DevicePath, pipe);

  OpenedPrinter opened = OpenPrinter(*platform, link_);
  ASSERT_EQ(opened.Outcome, OpenOutcome::Open);
  DeviceChannel* channel = opened.Channel.get();
  EXPECT_EQ(channel->Write(frame.Frame.view()), frame.Frame.Size);
  DeviceReply reply{};
  ASSERT_EQ(channel->Read(reply), ReplyLength);
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_EQ(printer.Received(),
            wintest::Bytes(frame.Frame.view().begin(), frame.Frame.view().end()));
}

// Two recorded printers of a line, each on its own port: every one is listed, and each
// listed printer opens its own printer, both at once.
TEST_F(WindowsDeviceLink, EveryListedPrinterOpensItsOwnPrinter) {
  const AclFrame frame = BuildFileSyncFrame();
  wintest::PipePrinter first({{}, frame.Size, wintest::Reply(1, 0x01)});
  wintest::PipePrinter second({{}, frame.Size, wintest::Reply(1, 0x02)});
  ASSERT_TRUE(first.Ready() && second.Ready());
  const struct {
    const wintest::PipePrinter* Printer;
    const wchar_t* Serial;
    DWORD Port;
    const wchar_t* Location;
  } line[] = {{&first, L"LINE-1", 21, L"Port_#0001.Hub_#0004"},
              {&second, L"LINE-2", 22, L"Port_#0002.Hub_#0004"}};
  for (const auto& slot : line) {
    const std::u16string pipe = slot.Printer->Path();
    ASSERT_TRUE(wintest::Plant({std::wstring(L"USB\\VID_1209&PID_7A02\\") + slot.Serial,
                                std::wstring(pipe.begin(), pipe.end()), true, slot.Port, true,
                                slot.Location}));
  }

  auto platform = MakeLocatorPlatform(link_);
  const std::vector<tavrin::Printer> located = LocateEveryPrinter(*platform, link_);
  ASSERT_EQ(located.size(), 2u);
  std::vector<OpenedPrinter> opened;
  for (const tavrin::Printer& printer : located) {
    opened.push_back(OpenLocatedPrinter(printer, link_.Timeouts));
    ASSERT_EQ(opened.back().Outcome, OpenOutcome::Open) << opened.back().Failure.Reason;
  }
  for (std::size_t i = 0; i < located.size(); ++i) {
    // The printer behind each listed path answers with its own mark.
    const bool isFirst = located[i].DevicePath == first.Path();
    EXPECT_EQ(located[i].UsbPort, isFirst ? u"Port_#0001.Hub_#0004" : u"Port_#0002.Hub_#0004");
    EXPECT_EQ(located[i].InstanceId,
              isFirst ? u"USB\\VID_1209&PID_7A02\\LINE-1" : u"USB\\VID_1209&PID_7A02\\LINE-2");
    ASSERT_EQ(opened[i].Channel->Write(frame.view()), frame.Size);
    DeviceReply reply{};
    ASSERT_EQ(opened[i].Channel->Read(reply), ReplyLength);
    EXPECT_EQ(reply[0], isFirst ? 0x01 : 0x02);
  }
}

}  // namespace
}  // namespace tavrin

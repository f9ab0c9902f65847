// The whole Windows device link: a printer recorded by the system is found by its
// identifiers through SetupAPI, opened as a run opens it, and answers a frame. The printer is a
// pipe printer whose pipe path the planted records name as the interface's device path.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "device/acl_frame.h"
#include "device/device_channel.h"
#include "device/device_link.h"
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
  const LocatedPrinter located = LocatePrinter(*platform, link_);
  ASSERT_TRUE(located.Found);
  EXPECT_EQ(located.PortName, u"USB012");
  EXPECT_EQ(located.InstanceId, u"USB\\VID_1209&PID_7A02\\TAVRIN-TEST");
  ASSERT_EQ(located.DevicePath, pipe);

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

}  // namespace
}  // namespace tavrin

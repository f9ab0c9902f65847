// What the simulator keeps of the frames it receives, the paths it refuses, how it finds
// its way back after a frame cut short, its gadget presentation, and several printers
// under one device root, plugged and unplugged through its control.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "sim_link.h"
#include "support/read_file.h"
#include "support/run_program.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Test data in which a lost or misplaced piece shows up in a comparison, as neighbouring blocks of
// 256 bytes differ.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  // The low byte of i * 31 repeats every 256 bytes, and the block number mixed in changes each
  // block: byte 0 is 0, byte 1 is 31, byte 256 is 0 ^ 1 = 1. The whole sequence starts again after
  // 65536 bytes.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 8));
  return data;
}

// A channel on the simulator with helpers for whole exchanges.
class SimulatorTest : public ::testing::Test {
 protected:
  // The simulator is started with these arguments before SetUp runs; a fixture for special
  // behaviour, such as RefusedFrame, only has to pass its options here.
  explicit SimulatorTest(std::vector<std::string> args = {}) : sim_(std::move(args)) {}

  // The channel is opened here and not in the constructor because a fatal assertion needs a
  // function returning void, and a failure here keeps the test body from running.
  void SetUp() override {
    channel_ = OpenSimulator(sim_, sim_.LinkSettings().Timeouts);
    ASSERT_NE(channel_, nullptr);
  }

  // Sends a whole file frame; returns the reply's length and fills `reply`.
  std::size_t SendFile(std::u16string_view path, const std::vector<std::uint8_t>& data,
                       DeviceReply& reply) {
    // The head announces the full length before any data goes out. The simulator relies on that
    // number to know where the data ends.
    const FrameResult head = BuildFileFrameHead(path, static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(head.Status, FrameStatus::Ok);
    // A short write gives 0, here and below. Callers compare the result with 16, so a failed write
    // cannot pass for a reply.
    if (channel_->Write(head.Frame.view()) != head.Frame.Size) return 0;
    // An empty file skips the loop: its head is followed directly by the frame end.
    for (std::size_t at = 0; at < data.size(); at += FileChunkSize) {
      const std::size_t part = std::min(FileChunkSize, data.size() - at);
      if (channel_->Write({data.data() + at, part}) != part) return 0;
    }
    // Without this closing part the simulator does not carry the frame out and logs it as cut,
    // even when all of its data has arrived.
    if (channel_->Write(FrameEnd) != FrameEnd.size()) return 0;
    return channel_->Read(reply);
  }

  // True means that a whole 16-byte reply came, not that the frame was accepted; callers ask
  // ReplyAccepted for that. Nothing is read when the frame did not go out whole.
  bool Exchange(const AclFrame& frame, DeviceReply& reply) {
    return channel_->Write(frame.view()) == frame.Size && channel_->Read(reply) == 16;
  }

  // Declared before the channel, the simulator is built first and destroyed last, so the channel
  // is closed while the simulator still runs.
  SimulatorProcess sim_;
  std::unique_ptr<DeviceChannel> channel_;
};

TEST_F(SimulatorTest, RecordsFilesSyncsAndTheLog) {
  DeviceReply reply{};
  // 140000 bytes is more than two full rounds of the pattern.
  const auto data = Pattern(140000);
  ASSERT_EQ(SendFile(u"/data/jobs/a.xjob", data, reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  ASSERT_EQ(SendFile(u"/data/pictures/empty.bmp", {}, reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  ASSERT_TRUE(Exchange(BuildFileSyncFrame(), reply));
  EXPECT_TRUE(ReplyAccepted(reply));
  // File frames and text frames share one count, so the sync after two files is number 3.
  EXPECT_EQ(ReplyFrameNumber(reply), 3u);

  const std::string stored = ReadFile(sim_.DeviceFile("/data/jobs/a.xjob"));
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), data);
  EXPECT_TRUE(fs::exists(sim_.DeviceFile("/data/pictures/empty.bmp")));
  EXPECT_EQ(fs::file_size(sim_.DeviceFile("/data/pictures/empty.bmp")), 0u);
  // The record names the sync frame's own number and the two files sent ahead of it, the empty one
  // included.
  EXPECT_EQ(ReadFile(sim_.stateDir() / "syncs.txt"), "0003 files=2\n");
  // For a file frame the third word is the length of its path and the fourth that of its data:
  // /data/jobs/a.xjob has 17 characters, /data/pictures/empty.bmp has 24.
  EXPECT_EQ(sim_.FrameLog(),
            (std::vector<std::string>{"0001 0x20 17 140000 accepted", "0002 0x20 24 0 accepted",
                                      "0003 0x11 15 0 accepted"}));
  // Only the text frame is kept whole, under its own number.
  EXPECT_TRUE(fs::exists(sim_.stateDir() / "frame-0003.bin"));
  EXPECT_EQ(sim_.TextFrames().size(), 1u);
}

TEST_F(SimulatorTest, TakesAFrameThatArrivesByteByByte) {
  std::vector<std::uint8_t> block = Bytes("serial number=E823050001\r\n");
  // The zero ends the text block in the frame. It is not part of the text, so config.txt is
  // expected without it.
  block.push_back(0);
  const AclFrame frame = BuildTextFrame(block).Frame;
  for (std::size_t i = 0; i < frame.Size; ++i) {
    // One byte per write makes the simulator put the frame together itself; it may not take what
    // one read brings for a whole frame.
    ASSERT_EQ(channel_->Write({frame.Bytes.data() + i, 1}), 1u);
  }
  DeviceReply reply{};
  ASSERT_EQ(channel_->Read(reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_EQ(ReadFile(sim_.stateDir() / "config.txt"), "serial number=E823050001\r\n");
}

TEST_F(SimulatorTest, KeepsTheLatestConfigurationAsItsState) {
  DeviceReply reply{};
  for (const char* lines : {"product name=K20\r\n", "product name=K30\r\nprinted times=0\r\n"}) {
    std::vector<std::uint8_t> block = Bytes(lines);
    block.push_back(0);
    ASSERT_TRUE(Exchange(BuildTextFrame(block).Frame, reply));
  }
  // The second block replaces the first entirely. Nothing is merged or appended, so K20 must not
  // turn up any more.
  EXPECT_EQ(ReadFile(sim_.stateDir() / "config.txt"), "product name=K30\r\nprinted times=0\r\n");
}

TEST_F(SimulatorTest, FindsTheNextFrameAfterOneCutShort) {
  DeviceReply reply{};
  const auto old = Pattern(1000);
  // This first version is frame 1 and leaves a stored file behind, which the cut frame could
  // damage.
  ASSERT_EQ(SendFile(u"/data/jobs/a.xjob", old, reply), 16u);

  // A new version of the file breaks off after its first piece, as on a failed write.
  const auto data = Pattern(200000);
  // The head promises 200000 bytes, but only one piece follows, so the simulator is left waiting
  // for data when the channel closes.
  const FrameResult head = BuildFileFrameHead(u"/data/jobs/a.xjob", 200000);
  ASSERT_EQ(channel_->Write(head.Frame.view()), head.Frame.Size);
  ASSERT_EQ(channel_->Write({data.data(), FileChunkSize}), FileChunkSize);
  // The next run opens the printer once this one has closed it.
  channel_.reset();
  channel_ = OpenSimulator(sim_, sim_.LinkSettings().Timeouts);
  ASSERT_NE(channel_, nullptr);

  ASSERT_TRUE(Exchange(BuildFileSyncFrame(), reply));
  EXPECT_TRUE(ReplyAccepted(reply));
  // The cut frame used up number 2. If the sync had been swallowed as file data, no reply with
  // number 3 would come.
  EXPECT_EQ(ReplyFrameNumber(reply), 3u);
  const auto log = sim_.FrameLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "0002 0x20 17 200000 cut");
  // The cut transfer leaves the file as it was.
  const std::string stored = ReadFile(sim_.DeviceFile("/data/jobs/a.xjob"));
  // The old 1000 bytes must still be there: data of an unfinished frame may not reach the stored
  // file.
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), old);
}

// A file may hold any bytes, the frame opening included: the data goes by its length.
TEST_F(SimulatorTest, StoresAFileWhoseContentHoldsTheFrameOpening) {
  const std::string opening = "\x1b%-12345X@PJL ENTER LANGUAGE=ACL\r\n";
  std::vector<std::uint8_t> data = Pattern(70000);
  // The opening is 34 bytes long. It is laid at the very start, across byte 65536 (65530 to 65563)
  // and over the last bytes (69966 to 69999), directly in front of the real frame end.
  for (const std::size_t at : {std::size_t{0}, std::size_t{65530}, data.size() - opening.size()}) {
    std::copy(opening.begin(), opening.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
  }
  DeviceReply reply{};
  ASSERT_EQ(SendFile(u"/data/jobs/pjl.xjob", data, reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  const std::string stored = ReadFile(sim_.DeviceFile("/data/jobs/pjl.xjob"));
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), data);
  // One line in the log shows that none of the three copies was taken for the start of a new
  // frame.
  EXPECT_EQ(sim_.FrameLog(), (std::vector<std::string>{"0001 0x20 19 70000 accepted"}));
}

TEST_F(SimulatorTest, TakesAFrameWhoseEndWasLostForCut) {
  // Head and data went out, the closing UEL did not: the next frame's UEL must not be
  // taken for it, or the first frame's reply would answer the second.
  const auto data = Pattern(5000);
  const FrameResult head = BuildFileFrameHead(u"/data/jobs/a.xjob", 5000);
  ASSERT_EQ(channel_->Write(head.Frame.view()), head.Frame.Size);
  // All 5000 announced bytes are sent, so the simulator now expects the frame end and nothing
  // else. That is what sets this case apart from a cut in the middle of the data.
  ASSERT_EQ(channel_->Write(data), data.size());
  channel_.reset();
  channel_ = OpenSimulator(sim_, sim_.LinkSettings().Timeouts);
  ASSERT_NE(channel_, nullptr);

  DeviceReply reply{};
  ASSERT_TRUE(Exchange(BuildFileSyncFrame(), reply));
  // A reply numbered 1 would mean that the opening of the sync frame had completed the file frame
  // before it.
  EXPECT_EQ(ReplyFrameNumber(reply), 2u);
  EXPECT_EQ(sim_.FrameLog(),
            (std::vector<std::string>{"0001 0x20 17 5000 cut", "0002 0x11 15 0 accepted"}));
  // Complete data is not enough for a file to be stored; the frame must be closed as well.
  EXPECT_FALSE(fs::exists(sim_.DeviceFile("/data/jobs/a.xjob")));
}

// SimulatorTest is already a gtest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RefusedPath : public SimulatorTest, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(RefusedPath, IsNotWritten) {
  DeviceReply reply{};
  // A refused path still gets a full reply. Its data has to be taken off the line first, or it
  // would be read as the next frame.
  ASSERT_EQ(SendFile(GetParam(), Pattern(100), reply), 16u);
  EXPECT_FALSE(ReplyAccepted(reply));
  const auto log = sim_.FrameLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("rejected-path"), std::string::npos) << log[0];
  // Nothing at all was stored, inside the printer's folder or beside it.
  std::size_t files = 0;
  // The walk covers the whole state directory, so a path that climbs out of the printer's own
  // folder but stays beside it is found too. The log is left out because the refusal itself is
  // written there.
  for (const auto& entry : fs::recursive_directory_iterator(sim_.stateDir())) {
    if (entry.is_regular_file() && entry.path().filename() != "frames.log") ++files;
  }
  EXPECT_EQ(files, 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, RefusedPath, ::testing::Values(
    u"/data/../escape.txt",
    u"/data/jobs/../../../escape.txt",
    u"/etc/passwd",
    u"data/jobs/a.xjob",
    u"/data/",
    u"/data/jobs/",
    u"/data/jobs/./a.xjob",
    u"/data//a.xjob"));
// clang-format on

class RefusedFrame : public SimulatorTest {
 protected:
  // Frames are counted from 1, so the option strikes the first frame of a test and leaves later
  // ones alone.
  RefusedFrame() : SimulatorTest({"--refuse-frame", "1"}) {}
};

TEST_F(RefusedFrame, IsNotCarriedOut) {
  DeviceReply reply{};
  ASSERT_EQ(SendFile(u"/data/jobs/a.xjob", Pattern(10), reply), 16u);
  EXPECT_FALSE(ReplyAccepted(reply));
  EXPECT_FALSE(fs::exists(sim_.DeviceFile("/data/jobs/a.xjob")));
  // The same file sent again is frame 2. Its success shows that the refusal hung on the frame's
  // number and not on the path or the content.
  ASSERT_EQ(SendFile(u"/data/jobs/a.xjob", Pattern(10), reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_TRUE(fs::exists(sim_.DeviceFile("/data/jobs/a.xjob")));
}

// The gadget presentation on a terminal that stands for /dev/g_printer0: the test is the
// USB host here and writes to the other end itself.
TEST(SimulatorOnNode, AnswersFramesArrivingInAnyPieces) {
  int host = -1;
  int node = -1;
  char name[128];
  termios mode{};
  ::cfmakeraw(&mode);
  // Raw mode is in force from the moment the terminal exists. Otherwise the terminal could echo
  // the frame back to the host or change its line ends on the way.
  ASSERT_EQ(::openpty(&host, &node, name, &mode, nullptr), 0);
  auto sim = SimulatorProcess::OnNode(name);
  const AclFrame frame = BuildFileSyncFrame();
  // The break after 30 bytes falls inside the frame, so the simulator has to keep the first piece
  // until the rest arrives.
  ASSERT_EQ(::write(host, frame.Bytes.data(), 30), 30);
  ASSERT_EQ(::write(host, frame.Bytes.data() + 30, frame.Size - 30),
            static_cast<ssize_t>(frame.Size - 30));
  // The wait is bounded at 5 seconds: the read below would block for good if no answer came.
  pollfd item{host, POLLIN, 0};
  ASSERT_EQ(::poll(&item, 1, 5000), 1);
  DeviceReply reply{};
  ASSERT_EQ(::read(host, reply.data(), reply.size()), 16);
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_EQ(sim->FrameLog(), std::vector<std::string>{"0001 0x11 15 0 accepted"});
  // The simulator is stopped while both ends are still open, so its line is not hung up under it.
  sim->Stop();
  ::close(node);
  ::close(host);
}

// --- Several printers under one device root ---

constexpr ChannelTimeouts HubTimeouts{std::chrono::milliseconds(2000),
                                      std::chrono::milliseconds(2000)};

fs::path DeviceFolder(const SimulatorProcess& sim, const std::string& usbPort) {
  return sim.deviceRoot() / "sys/bus/usb/devices" / usbPort;
}

// The first line of a sysfs attribute, as the kernel writes it with its line end.
std::string Attribute(const fs::path& file) {
  // Without a line end, find gives npos and the whole text is returned; an empty file gives an
  // empty string.
  const std::string text = ReadFile(file);
  return text.substr(0, text.find('\n'));
}

// Looks at the entry itself, so a link that leads nowhere still counts as there. Tests for removal
// need this: a node's terminal can be gone while its link remains.
bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// The instance identifiers the unchanged Linux back end finds under the root, in its order.
std::vector<std::u16string> FoundInstanceIds(const SimulatorProcess& sim) {
  // The settings come from the running simulator, so the back end searches its device root and not
  // the machine's own devices.
  const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(sim.LinkSettings());
  const std::unique_ptr<PrinterInterfaceSet> set = platform->PresentPrinterInterfaces();
  std::vector<std::u16string> ids;
  // Positions are asked for from 0 upwards until one has no identifier. Without an interface set
  // the loop does not start and the list is empty, which callers see as no printer found.
  for (int position = 0; set; ++position) {
    const std::optional<std::u16string> id = set->DeviceInstanceId(position);
    if (!id) break;
    ids.push_back(*id);
  }
  return ids;
}

// The identifier the back end composes: the serial, or the USB port for a printer without.
std::u16string InstanceIdOf(const SimPrinter& printer, const std::string& tail) {
  // Vendor and product are taken from the simulator's own answer, so no test has to know the
  // defaults. With the tail 1-1.3 the identifier ends in a backslash and 1-1.3.
  return FromFileSystemBytes("USB\\VID_" + printer.VendorId + "&PID_" + printer.ProductId + "\\" +
                             tail);
}

std::unique_ptr<DeviceChannel> OpenNode(const SimPrinter& printer,
                                        ChannelTimeouts timeouts = HubTimeouts) {
  return DeviceChannel::Open(FromFileSystemBytes(printer.Node.string()), timeouts);
}

// Writes a file sync frame and reads what comes back: the reply's length.
std::size_t SyncExchange(DeviceChannel& channel, DeviceReply& reply) {
  const AclFrame frame = BuildFileSyncFrame();
  // Gives 0 for a frame that did not go out whole, so comparing the result with 16 checks the
  // write and the read at once.
  if (channel.Write(frame.view()) != frame.Size) return 0;
  return channel.Read(reply);
}

std::vector<std::string> Names(const std::vector<SimPrinter>& printers) {
  std::vector<std::string> names;
  for (const SimPrinter& printer : printers) names.push_back(printer.Name);
  return names;
}

TEST(SimulatorHub, TwoPrintersUnderOneRootAreBothFound) {
  const auto sim = SimulatorProcess::WithControl(
      {{"left", {"--usb-port", "1-1.1"}}, {"right", {"--usb-port", "1-1.2"}}});
  const std::vector<SimPrinter> printers = sim->List();
  ASSERT_EQ(Names(printers), (std::vector<std::string>{"left", "right"}));
  // Neither printer was given a serial. The defaults must differ, or the two could not be told
  // apart by their identifiers.
  EXPECT_NE(printers[0].Serial, printers[1].Serial);

  std::vector<std::u16string> expectedIds;
  for (const SimPrinter& printer : printers) {
    SCOPED_TRACE(printer.Name);
    const std::string lp = "lp" + std::to_string(printer.Lp);
    const fs::path device = DeviceFolder(*sim, printer.UsbPort);
    EXPECT_EQ(Attribute(device / "serial"), printer.Serial);
    EXPECT_EQ(Attribute(device / "idVendor"), printer.VendorId);
    // The interface folder carries the USB port's name again, as in 1-1.1:1.0. Class 07 is the one
    // USB assigns to printers.
    EXPECT_EQ(Attribute(device / (printer.UsbPort + ":1.0") / "bInterfaceClass"), "07");
    // The class entry leads to the printer interface inside this printer's USB folder.
    EXPECT_EQ(fs::canonical(sim->deviceRoot() / "sys/class/usbmisc" / lp / "device"),
              fs::canonical(device / (printer.UsbPort + ":1.0")));
    EXPECT_EQ(printer.Node, sim->deviceRoot() / "dev/usb" / lp);
    expectedIds.push_back(InstanceIdOf(printer, printer.Serial));
  }
  // The comparison includes the order: the back end must list the printers as the control does.
  EXPECT_EQ(FoundInstanceIds(*sim), expectedIds);

  for (const SimPrinter& printer : printers) {
    SCOPED_TRACE(printer.Name);
    const auto channel = OpenNode(printer);
    ASSERT_NE(channel, nullptr);
    DeviceReply reply{};
    ASSERT_EQ(SyncExchange(*channel, reply), 16u);
    EXPECT_TRUE(ReplyAccepted(reply));
    // Both logs begin at 0001, so each printer counts its frames and keeps its records on its own.
    EXPECT_EQ(printer.State.FrameLog(), std::vector<std::string>{"0001 0x11 15 0 accepted"});
  }
}

// A way for one printer to misbehave, with what a reader of its line and its log must then see.
struct PrinterFault {
  const char* Name;
  std::vector<std::string> Options;
  // A single Read is meant: 16 for a whole reply, 8 for the first part of a split one, 0 when none
  // came in time.
  std::size_t ReplyBytes;  // what the faulty printer's channel reads
  // Looked at only when ReplyBytes is 16, since a shorter reply is not judged; in the other rows
  // the value has no effect.
  bool Accepted;
  const char* Logged;  // its frames.log line
};

// Rows are shown by name in gtest's messages (here and below).
void PrintTo(const PrinterFault& row, std::ostream* out) { *out << row.Name; }

class HubFault : public ::testing::TestWithParam<PrinterFault> {};

// The faulty printer's frame goes first and is read last: its fault must neither hold up
// nor reach the plain printer beside it.
TEST_P(HubFault, StaysWithItsPrinter) {
  const PrinterFault& fault = GetParam();
  const auto sim = SimulatorProcess::WithControl();
  // The hub starts empty, so the order of the two plugs is the order of the printers. Only this
  // one gets the row's options.
  const SimPrinter faulty = sim->Plug("faulty", fault.Options);
  const SimPrinter plain = sim->Plug("plain");
  // The shorter bound keeps the silent and late rows quick. The late reply comes after 4000 ms,
  // beyond both bounds, so that row reads 0 bytes.
  const auto faultyChannel = OpenNode(faulty, {2000ms, 1000ms});
  const auto plainChannel = OpenNode(plain);
  ASSERT_NE(faultyChannel, nullptr);
  ASSERT_NE(plainChannel, nullptr);
  const AclFrame frame = BuildFileSyncFrame();
  // Only written here and not read, so the faulty reply is still outstanding while the plain
  // printer is at work.
  ASSERT_EQ(faultyChannel->Write(frame.view()), frame.Size);

  // Two exchanges: the second goes out when the faulty printer has had its frame.
  for (const std::uint32_t number : {1u, 2u}) {
    DeviceReply reply{};
    ASSERT_EQ(SyncExchange(*plainChannel, reply), 16u) << number;
    EXPECT_TRUE(ReplyAccepted(reply));
    EXPECT_EQ(ReplyFrameNumber(reply), number);
  }
  EXPECT_EQ(plain.State.FrameLog(),
            (std::vector<std::string>{"0001 0x11 15 0 accepted", "0002 0x11 15 0 accepted"}));

  DeviceReply faultyReply{};
  // The split row expects 8 because one Read returns the part that came and does not wait to join
  // it to the rest.
  EXPECT_EQ(faultyChannel->Read(faultyReply), fault.ReplyBytes);
  if (fault.ReplyBytes == 16) {
    EXPECT_EQ(ReplyAccepted(faultyReply), fault.Accepted);
  }
  // Faults in the reply leave the frame itself accepted: only the reply word at the end of the
  // line changes. A refusal changes the outcome instead.
  EXPECT_EQ(faulty.State.FrameLog(), std::vector<std::string>{fault.Logged});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, HubFault, ::testing::Values(
    PrinterFault{"Refused", {"--refuse-frame", "1"}, 16, false, "0001 0x11 15 0 refused"},
    PrinterFault{"ShortReply", {"--short-reply-frame", "1", "--short-reply-bytes", "5"}, 5, true,
                 "0001 0x11 15 0 accepted reply=short"},
    PrinterFault{"SplitReply", {"--split-reply-frame", "1"}, 8, true,
                 "0001 0x11 15 0 accepted reply=split"},
    PrinterFault{"Silent", {"--silent-frame", "1"}, 0, true, "0001 0x11 15 0 accepted reply=none"},
    PrinterFault{"Late", {"--late-frame", "1", "--late-ms", "4000"}, 0, true,
                 "0001 0x11 15 0 accepted reply=late"},
    PrinterFault{"SecondFrameOnly", {"--refuse-frame", "2"}, 16, true, "0001 0x11 15 0 accepted"}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

TEST(SimulatorHub, UnplugFailsTheOpenChannelAndRemovesTheEntries) {
  const auto sim = SimulatorProcess::WithControl();
  const SimPrinter gone = sim->Plug("gone", {"--usb-port", "1-1.1"});
  const SimPrinter stays = sim->Plug("stays", {"--usb-port", "1-1.2"});
  const auto channel = OpenNode(gone);
  ASSERT_NE(channel, nullptr);
  DeviceReply reply{};
  // A successful exchange first, so that the failures below can only come from the unplug.
  ASSERT_EQ(SyncExchange(*channel, reply), 16u);
  // A second hold on the node, to see what the system itself reports.
  const int raw = ::open(gone.Node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(raw, 0) << std::strerror(errno);

  sim->Unplug("gone");

  const AclFrame frame = BuildFileSyncFrame();
  // The channel object outlives its printer. Writing and reading through it must return 0, neither
  // blocking nor ending the test program.
  EXPECT_EQ(channel->Write(frame.view()), 0u) << "the channel wrote to a printer that is gone";
  EXPECT_EQ(channel->Read(reply), 0u);
  pollfd item{raw, POLLIN, 0};
  // A timeout of zero does not wait: the line must already be hung up when Unplug returns.
  ASSERT_EQ(::poll(&item, 1, 0), 1) << "the line was not hung up";
  EXPECT_NE(item.revents & POLLHUP, 0);
  char byte = 0;
  const ssize_t got = ::read(raw, &byte, 1);
  // A hung-up terminal may read as end of file or as EIO, and both are accepted. Any byte read
  // would mean that the line still lives.
  EXPECT_TRUE(got == 0 || (got < 0 && errno == EIO)) << got << " " << std::strerror(errno);
  EXPECT_EQ(::write(raw, "x", 1), -1);
  EXPECT_EQ(errno, EIO);
  ::close(raw);

  EXPECT_FALSE(Exists(DeviceFolder(*sim, "1-1.1")));
  // The first printer plugged took lp0, so this is the class entry of the one that went.
  EXPECT_FALSE(Exists(sim->deviceRoot() / "sys/class/usbmisc/lp0"));
  EXPECT_FALSE(Exists(gone.Node));
  EXPECT_EQ(Names(sim->List()), std::vector<std::string>{"stays"});
  // The back end must agree with the control's list, so no half-removed entry may still look like
  // a printer to it.
  EXPECT_EQ(FoundInstanceIds(*sim), std::vector<std::u16string>{InstanceIdOf(stays, stays.Serial)});

  // The other printer goes on as it was.
  const auto other = OpenNode(stays);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(SyncExchange(*other, reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
}

TEST(SimulatorHub, AReplugCarriesTheSerialItIsGiven) {
  const auto sim = SimulatorProcess::WithControl();
  const fs::path folder = DeviceFolder(*sim, "1-1.3");
  const SimPrinter first = sim->Plug("unit", {"--usb-port", "1-1.3"});
  sim->Unplug("unit");
  EXPECT_FALSE(Exists(folder));

  const SimPrinter same = sim->Plug("unit", {"--usb-port", "1-1.3"});
  // Same name, same port and no serial given: the default has to come out the same each time, as a
  // real printer keeps its serial when its cable is pulled.
  EXPECT_EQ(Attribute(folder / "serial"), first.Serial);
  sim->Unplug("unit");

  const SimPrinter renewed = sim->Plug("unit", {"--usb-port", "1-1.3", "--serial", "NEW0042"});
  EXPECT_EQ(renewed.Serial, "NEW0042");
  EXPECT_EQ(Attribute(folder / "serial"), "NEW0042");
  EXPECT_EQ(FoundInstanceIds(*sim), std::vector<std::u16string>{InstanceIdOf(renewed, "NEW0042")});
  // The printer restarted: its frames are counted from 1 again, in the same records.
  const auto channel = OpenNode(renewed);
  ASSERT_NE(channel, nullptr);
  DeviceReply reply{};
  ASSERT_EQ(SyncExchange(*channel, reply), 16u);
  EXPECT_EQ(ReplyFrameNumber(reply), 1u);
  // Records belong to the name and not to the serial, so the new serial does not open a new
  // folder.
  EXPECT_EQ(renewed.State.dir(), first.State.dir());
  sim->Unplug("unit");

  // Without a serial the identifier names the port, which is the USB folder's name.
  sim->Plug("unit", {"--usb-port", "1-1.3", "--no-serial"});
  EXPECT_FALSE(Exists(folder / "serial"));
  const std::vector<std::u16string> ids = FoundInstanceIds(*sim);
  // Only the vendor and product of the earlier plug are used here; its serial does not enter the
  // expected identifier.
  ASSERT_EQ(ids, std::vector<std::u16string>{InstanceIdOf(renewed, "1-1.3")});
  // A port says where a printer is plugged, not which one it is, so such an identifier must not
  // count as naming the device.
  EXPECT_FALSE(InstanceIdNamesDevice(ids[0]));
}

// A command the control must refuse, with the state it is given in.
struct ControlRefusal {
  const char* Name;
  std::vector<std::string> Before;  // plug commands carried out first
  const char* Command;
  const char* Says;  // part of the error message
};

void PrintTo(const ControlRefusal& row, std::ostream* out) { *out << row.Name; }

class RefusedCommand : public ::testing::TestWithParam<ControlRefusal> {};

TEST_P(RefusedCommand, IsAnsweredAndChangesNothing) {
  const ControlRefusal& row = GetParam();
  const auto sim = SimulatorProcess::WithControl();
  // Each of these has to succeed: the refusal under test depends on them, as a taken port needs
  // the printer that took it.
  for (const std::string& command : row.Before) ASSERT_TRUE(sim->Command(command).Ok) << command;
  const std::vector<std::string> before = Names(sim->List());

  // In the row DefaultUsbPortTaken, a holds USB port 1-2 as lp0. The new b gets lp1, whose default
  // USB port is 1-2 as well, so it clashes without naming a port.
  const ControlAnswer answer = sim->Command(row.Command);
  EXPECT_FALSE(answer.Ok);
  EXPECT_NE(answer.Error.find(row.Says), std::string::npos) << answer.Error;
  EXPECT_EQ(Names(sim->List()), before);
  std::size_t folders = 0;
  // The walk also runs in rows that plug nothing, so the devices folder has to exist while the hub
  // is empty; the iterator throws when it does not.
  for ([[maybe_unused]] const auto& entry :
       fs::directory_iterator(sim->deviceRoot() / "sys/bus/usb/devices")) {
    ++folders;
  }
  // Each command in Before plugs one printer, which makes one folder. One more would be left from
  // a plug refused halfway, which the list of names alone would not show.
  EXPECT_EQ(folders, row.Before.size());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Control, RefusedCommand, ::testing::Values(
    ControlRefusal{"SameName", {"plug a --serial A"}, "plug a --serial B", "a is plugged already"},
    ControlRefusal{"UsbPortTaken", {"plug a --usb-port 1-1.3"}, "plug b --usb-port 1-1.3",
                   "USB port 1-1.3 is taken by a"},
    ControlRefusal{"DefaultUsbPortTaken", {"plug a --usb-port 1-2"}, "plug b",
                   "USB port 1-2 is taken by a"},
    ControlRefusal{"PortTaken", {"plug a --port 2"}, "plug b --port 2", "lp2 is taken by a"},
    ControlRefusal{"UsbPortLeadingZero", {}, "plug b --usb-port 1-01", "--usb-port"},
    ControlRefusal{"UsbPortWithoutBus", {}, "plug b --usb-port usb1", "--usb-port"},
    ControlRefusal{"UsbPortPortZero", {}, "plug b --usb-port 1-1.0", "--usb-port"},
    ControlRefusal{"UsbPortBeyondSixHubs", {}, "plug b --usb-port 1-1.2.3.4.5.6.7", "--usb-port"},
    ControlRefusal{"NameWithSlash", {}, "plug ../b", "name"},
    ControlRefusal{"NoName", {}, "plug", "name"},
    ControlRefusal{"UnknownOption", {}, "plug b --colour red", "--colour"},
    ControlRefusal{"BadNumber", {}, "plug b --refuse-frame one", "one"},
    ControlRefusal{"BadVendor", {}, "plug b --vid 12345", "--vid"},
    ControlRefusal{"SerialAndNoSerial", {}, "plug b --serial X --no-serial", "--no-serial"},
    ControlRefusal{"QuotedSerial", {}, "plug b --serial \"A B\"", "serial"},
    ControlRefusal{"StateDirWithBlank", {}, "plug b --state-dir \"/tmp/a b\"", "blanks"},
    ControlRefusal{"UnplugUnknown", {"plug a"}, "unplug z", "z is not plugged"},
    ControlRefusal{"UnplugTwoNames", {"plug a"}, "unplug a b", "one printer's name"},
    ControlRefusal{"ListWithWords", {}, "list all", "list takes nothing"},
    ControlRefusal{"UnknownCommand", {"plug a"}, "replug a", "unknown command replug"}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

// A raw client of the control: what a line station or a shell sees.
class ControlClient {
 public:
  explicit ControlClient(const fs::path& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the array is copied into an address filled with zeros, so the path always
    // ends in a zero.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A constructor cannot make a fatal assertion, so the outcome is kept for the test to check
    // through connected() before it sends anything.
    connected_ = fd_ >= 0 &&
                 ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~ControlClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor; a copy would close it a second time.
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  bool connected() const { return connected_; }
  bool Send(const std::string& text) {
    // Without MSG_NOSIGNAL, sending to a simulator that has closed the connection would raise
    // SIGPIPE and end the test program. This way Send returns false.
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Only the sending side is shut: the simulator sees the end of the commands while its answers
  // can still be read.
  void EndInput() { ::shutdown(fd_, SHUT_WR); }
  // Lines until `count` have come or the simulator closes; bounded.
  std::vector<std::string> Lines(std::size_t count) {
    std::vector<std::string> lines;
    while (lines.size() < count) {
      // Text already received is used up before the socket is read again. Lines beyond the count
      // stay in pending_ for the next call.
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        lines.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        continue;
      }
      pollfd item{fd_, POLLIN, 0};
      // The 20 seconds bound each wait, not the whole call. Running out ends the loop, and the
      // caller gets fewer lines than it asked for.
      if (::poll(&item, 1, 20000) != 1) break;
      char buffer[1024];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      // Zero is the simulator's close and a negative value a failure. Either way the lines so far
      // are returned, and a last one without its line end stays in pending_.
      if (got <= 0) break;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    return lines;
  }
  // True when the simulator closes the connection (and sends nothing more) within the bound.
  bool ClosedBySimulator() {
    pollfd item{fd_, POLLIN, 0};
    char byte = 0;
    // Text left over from Lines counts as something more sent, so it gives false. After that only
    // a read of 0 bytes, the orderly close, gives true.
    return pending_.empty() && ::poll(&item, 1, 20000) == 1 && ::recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

std::string Word(const std::string& line, std::size_t index) {
  std::istringstream words(line);
  std::string word;
  // The loop's condition does the reading, hence the empty body: for index 2 it reads three words
  // and keeps the third. On a line with too few words the last one read remains.
  for (std::size_t i = 0; i <= index && (words >> word); ++i) {
  }
  return word;
}

TEST(SimulatorHub, AnswersTheCommandsOfAConnectionInTheirOrder) {
  const auto sim = SimulatorProcess::WithControl();
  ControlClient client(sim->deviceRoot() / "control");
  ASSERT_TRUE(client.connected());
  // All in one piece, the last one without its line end and the client's side then shut.
  ASSERT_TRUE(client.Send("list\nplug x --serial Q1 --usb-port 3-2\r\n\nlist\nunplug x\nlist"));
  client.EndInput();
  // The count adds up command by command: 1 line for the empty list, 2 for the plug, none for the
  // blank line, 2 for the next list, 1 for the unplug and 1 for the last list.
  const std::vector<std::string> lines = client.Lines(7);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "ok");
  EXPECT_EQ(Word(lines[1], 0), "printer");
  EXPECT_EQ(Word(lines[1], 1), "x");
  EXPECT_EQ(Word(lines[1], 2), "lp=0");
  EXPECT_EQ(Word(lines[1], 3), "usb-port=3-2");
  EXPECT_EQ(Word(lines[1], 4), "serial=Q1");
  EXPECT_EQ(lines[2], "ok");
  // A list describes the printer in exactly the words the plug was answered with.
  EXPECT_EQ(lines[3], lines[1]);
  EXPECT_EQ(lines[4], "ok");
  EXPECT_EQ(lines[5], "ok");
  EXPECT_EQ(lines[6], "ok");
  // The simulator closes by itself once the last command is answered, because the client has ended
  // its input.
  EXPECT_TRUE(client.ClosedBySimulator());
}

TEST(SimulatorHub, TwoClientsDriveOneHub) {
  const auto sim = SimulatorProcess::WithControl();
  ControlClient first(sim->deviceRoot() / "control");
  ControlClient second(sim->deviceRoot() / "control");
  ASSERT_TRUE(first.connected() && second.connected());
  ASSERT_TRUE(first.Send("plug one --serial S1\n"));
  // Reading both lines of the answer first makes sure that the plug is done before the other
  // client asks; two connections have no order between them otherwise.
  ASSERT_EQ(first.Lines(2).size(), 2u);
  ASSERT_TRUE(second.Send("list\n"));
  const std::vector<std::string> lines = second.Lines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Word(lines[0], 1), "one");
  EXPECT_EQ(lines[1], "ok");
}

TEST(SimulatorHub, StopRemovesEveryEntryAndTheControl) {
  const auto sim = SimulatorProcess::WithControl({{"a", {}}});
  sim->Plug("b", {"--usb-port", "2-4.1"});
  // Checked before the stop, so that finding nothing afterwards proves a removal.
  ASSERT_TRUE(Exists(sim->deviceRoot() / "control"));
  sim->Stop();
  std::vector<fs::path> left;
  // The device root itself must survive the stop: only what the simulator put into it goes, and
  // the walk would throw on a folder that is not there.
  for (const auto& entry : fs::recursive_directory_iterator(sim->deviceRoot())) {
    left.push_back(entry.path());
  }
  // The message is built only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(left.empty()) << left.front();
}

// The one-printer form names its USB folder as before unless it is given a name.
struct UsbFolderCase {
  const char* Name;
  std::vector<std::string> Args;
  // Without --usb-port the folder is 1- and the port number plus one: lp0 gives 1-1, --port 3
  // gives 1-4. A given USB port replaces this and leaves the lp number alone.
  const char* Folder;
  const char* Node;
};

void PrintTo(const UsbFolderCase& row, std::ostream* out) { *out << row.Name; }

class UsbFolder : public ::testing::TestWithParam<UsbFolderCase> {};

TEST_P(UsbFolder, IsWhereTheBackEndFindsThePrinter) {
  const UsbFolderCase& row = GetParam();
  SimulatorProcess sim(row.Args);
  const fs::path devices = sim.deviceRoot() / "sys/bus/usb/devices";
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(devices)) {
    folders.push_back(entry.path().filename().string());
  }
  // Comparing the whole list also rules out a second folder under the default name when a USB port
  // was given.
  EXPECT_EQ(folders, std::vector<std::string>{row.Folder});
  EXPECT_TRUE(Exists(sim.deviceRoot() / "dev/usb" / row.Node));
  // The back end's path is compared as text, so the expected one is first brought to its normal
  // form, without dots or doubled slashes.
  EXPECT_EQ(
      LocateSimulator(sim),
      FromFileSystemBytes((sim.deviceRoot() / "dev/usb" / row.Node).lexically_normal().string()));
  const auto channel = OpenSimulator(sim, HubTimeouts);
  ASSERT_NE(channel, nullptr);
  DeviceReply reply{};
  ASSERT_EQ(SyncExchange(*channel, reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Single, UsbFolder, ::testing::Values(
    UsbFolderCase{"Default", {}, "1-1", "lp0"},
    UsbFolderCase{"Port", {"--port", "3"}, "1-4", "lp3"},
    UsbFolderCase{"UsbPort", {"--usb-port", "2-1.4"}, "2-1.4", "lp0"},
    UsbFolderCase{"Both", {"--port", "2", "--usb-port", "1-1.3"}, "1-1.3", "lp2"},
    UsbFolderCase{"DeepestChain", {"--usb-port", "12-1.2.3.4.5.15"}, "12-1.2.3.4.5.15", "lp0"}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

TEST(SimulatorHub, APrinterWithoutSerialIsKnownByItsUsbPort) {
  SimulatorProcess sim({"--usb-port", "2-1.4", "--no-serial"});
  const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(sim.LinkSettings());
  const std::unique_ptr<PrinterInterfaceSet> set = platform->PresentPrinterInterfaces();
  ASSERT_NE(set, nullptr);
  const std::optional<std::u16string> id = set->DeviceInstanceId(0);
  ASSERT_TRUE(id.has_value());
  // The part after the last backslash is where the serial would stand; here it must be the USB
  // port.
  EXPECT_EQ(id->substr(id->rfind(u'\\') + 1), u"2-1.4");
  EXPECT_FALSE(InstanceIdNamesDevice(*id));
}

// The simulator run to its end as a script would; should it start serving after all, the
// bound ends it (exit code 124).
Finished RunSimulator(std::vector<std::string> args, const fs::path& folder) {
  // Put in front of the caller's words, so timeout reads its own options and the bound before it
  // meets the program.
  args.insert(args.begin(), {"--kill-after=5", "20", SimulatorProgram()});
  return RunProgram("/usr/bin/timeout", std::move(args), folder);
}

// A command line the simulator must turn down before it does any work.
struct BadCommandLine {
  const char* Name;
  std::vector<std::string> Args;
  const char* Says;  // part of standard error
};

void PrintTo(const BadCommandLine& row, std::ostream* out) { *out << row.Name; }

class RefusedCommandLine : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(RefusedCommandLine, EndsWithTheUsageCode) {
  const BadCommandLine& row = GetParam();
  TempDir folder;
  std::vector<std::string> args = row.Args;
  for (std::string& arg : args) {
    // The table is built before the test has a folder, so its rows hold the word ROOT, replaced
    // here in a copy. Only an argument that is exactly ROOT is changed.
    if (arg == "ROOT") arg = (folder.path() / "root").string();
  }
  const Finished run = RunSimulator(args, folder.path());
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find(row.Says), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "");
  // The whole command line is judged before anything is made on disk, so not even the root folder
  // may appear.
  EXPECT_FALSE(Exists(folder.path() / "root"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Hub, RefusedCommandLine, ::testing::Values(
    BadCommandLine{"ControlOnGadget", {"--gadget", "/dev/null", "--control"}, "--device-root"},
    BadCommandLine{"SharedFault", {"--device-root", "ROOT", "--control", "--refuse-frame", "1"},
                   "--printer"},
    BadCommandLine{"SharedSerial", {"--device-root", "ROOT", "--printer", "a", "--serial", "X"},
                   "--printer"},
    BadCommandLine{"BadPrinter", {"--device-root", "ROOT", "--printer", "a --colour"}, "--colour"},
    BadCommandLine{"BadPrinterName", {"--device-root", "ROOT", "--printer", "a/b"}, "name"},
    BadCommandLine{"RootWithBlank", {"--device-root", "a b", "--control"}, "blanks"},
    BadCommandLine{"BadUsbPort", {"--device-root", "ROOT", "--usb-port", "1-1.256.x"},
                   "--usb-port"}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

TEST(SimulatorHub, APlugThatClashesAtTheStartEndsTheSimulator) {
  TempDir folder;
  const Finished run = RunSimulator({"--device-root", (folder.path() / "root").string(),
                                     "--state-dir", (folder.path() / "state").string(), "--printer",
                                     "a --usb-port 1-3", "--printer", "b --usb-port 1-3"},
                                    folder.path());
  // The code is 1 and not the usage code 2: each --printer is well formed by itself, and the clash
  // comes up only when b is plugged.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("b: USB port 1-3 is taken by a"), std::string::npos) << run.Err;
  // Printer a was plugged by then, but the simulator must not announce anything until all its
  // printers are in place.
  EXPECT_EQ(run.Out, "");
  // The first printer's entries went with it.
  EXPECT_FALSE(Exists(folder.path() / "root/sys"));
}

}  // namespace
}  // namespace tavrin::testing

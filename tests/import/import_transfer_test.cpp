// One file transfer against the printer simulator: every FileTransferResult the printer,
// the local file or the frame can cause.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "device/device_link.h"
#include "import/import_run.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Drives TransferFile through a channel to a simulator process and checks both ends: the result it
// returns, and the file or frame log on the simulator's side. A test starts its own simulator,
// opens the channel through the fixture, prepares a local path and passes it on with a device path
// and a view that records progress. Two wrapper channels can stand in between: one empties the
// local file in mid-transfer, the other notes requests and can pass on half of a write. Where the
// frame log is read, the channel is closed and the simulator stopped first.
class ProgressView final : public ImportView {
 public:
  void SetCountLabel(const std::u16string&) override {}
  // Values stay in call order, so a test can check the first one or the whole list.
  void SetProgress(int percent) override { Progress.push_back(percent); }
  void ShowMessage(const std::u16string&) override {}
  std::vector<int> Progress;
};

// Expected and Stored are separate because a failed transfer may still leave the file on the
// printer: the three ReplyFailed rows expect it stored, since the frame went out whole and just
// the answer went wrong.
struct TransferCase {
  const char* Name;
  std::vector<std::string> SimulatorArgs;
  // DataNotTaken needs a large file, 8 << 20 = 8388608 bytes, so that most of it is still unsent
  // when the simulator stops taking data after 100 bytes. With a small file the buffers in between
  // could accept the rest and hide the stall.
  std::size_t Size;
  FileTransferResult Expected;
  bool Stored;
};

// The view lives as long as the test, so Progress keeps growing when one test transfers several
// files.
class TransferFixture : public ::testing::Test {
 protected:
  // The printer as a run opens it, with bounds short enough for the silent cases.
  std::unique_ptr<DeviceChannel> OpenPrinter(testing::SimulatorProcess& simulator) {
    DeviceLinkSettings link = simulator.LinkSettings();
    // The bounds have to be set before the two calls below, which both take these settings.
    link.Timeouts.Write = std::chrono::milliseconds(300);
    link.Timeouts.Read = std::chrono::milliseconds(300);
    const auto platform = MakeLocatorPlatform(link);
    // The qualifier is needed: a plain OpenPrinter here would find this method, not the function
    // in the namespace. The channel outlives both platform and link, which end with this call.
    return tavrin::OpenPrinter(*platform, link).Channel;
  }

  // Creates a file of `size` bytes, all 'd', and returns its path as the UTF-16 text that
  // TransferFile takes. Size 0 gives an empty file.
  std::u16string LocalFile(const std::string& name, std::size_t size) {
    const fs::path path = folder_.path() / fs::u8path(name);
    // The stream is a temporary, so the content is flushed and the file closed by the end of this
    // statement, before a transfer opens it.
    std::ofstream(path, std::ios::binary) << std::string(size, 'd');
    return FromUtf8(path.string());
  }

  testing::TempDir folder_;
  ProgressView view_;
};

class TransferFileTest : public TransferFixture,
                         public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferFileTest, EndsWithTheResultOfWhatWentWrong) {
  const TransferCase& c = GetParam();
  testing::SimulatorProcess simulator(c.SimulatorArgs);
  const auto channel = OpenPrinter(simulator);
  // A null channel has to end the test here, as the next lines dereference it.
  ASSERT_TRUE(channel);
  EXPECT_EQ(TransferFile(*channel, LocalFile("f.xjob", c.Size), u"/data/jobs/f.xjob", view_),
            c.Expected);
  EXPECT_EQ(fs::exists(simulator.DeviceFile("/data/jobs/f.xjob")), c.Stored);
  // Progress starts at 0 even in the rows that fail later. front() needs at least one entry, so a
  // row that reports nothing does not belong in this table.
  EXPECT_EQ(view_.Progress.front(), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(PrinterAnswers, TransferFileTest, ::testing::Values(
    TransferCase{"Accepted", {}, 1000, FileTransferResult::Sent, true},
    TransferCase{"Refused", {"--refuse-frame", "1"}, 1000, FileTransferResult::Refused, false},
    TransferCase{"ShortReply", {"--short-reply-frame", "1"}, 10, FileTransferResult::ReplyFailed, true},
    TransferCase{"ReplyInTwoPieces", {"--split-reply-frame", "1"}, 10, FileTransferResult::ReplyFailed, true},
    TransferCase{"NoReply", {"--silent-frame", "1"}, 10, FileTransferResult::ReplyFailed, true},
    TransferCase{"DataNotTaken", {"--stop-after-bytes", "100"}, 8 << 20, FileTransferResult::DataWriteFailed, false}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

TEST_F(TransferFixture, SkipsAFileWhosePathIsNotAsciiWithoutSendingAByte) {
  testing::SimulatorProcess simulator;
  const auto channel = OpenPrinter(simulator);
  ASSERT_TRUE(channel);
  // Both the local and the device path hold the non-ASCII character, so this does not tell which
  // of them causes the skip.
  EXPECT_EQ(TransferFile(*channel, LocalFile("图.xjob", 10), u"/data/jobs/图.xjob", view_),
            FileTransferResult::Skipped);
  // The 0 is reported before the path is turned down, and nothing follows it.
  EXPECT_THAT(view_.Progress, ::testing::ElementsAre(0));
  // Closing and stopping first means that the log is complete when it is read: a frame still on
  // its way could otherwise be missed.
  channel->Close();
  simulator.Stop();
  EXPECT_THAT(simulator.FrameLog(), IsEmpty());
}

// All three transfers use one channel, which also shows that a file that fails to open leaves the
// channel fit for the next.
TEST_F(TransferFixture, FailsToOpenAMissingFileOrOneAnotherProgramHolds) {
  testing::SimulatorProcess simulator;
  const auto channel = OpenPrinter(simulator);
  ASSERT_TRUE(channel);
  EXPECT_EQ(TransferFile(*channel, FromUtf8((folder_.path() / "gone.xjob").string()),
                         u"/data/jobs/gone.xjob", view_),
            FileTransferResult::OpenFailed);

  const std::u16string held = LocalFile("held.xjob", 10);
  // flock takes an exclusive lock on a read-only descriptor too. The lock belongs to this open
  // file description, so a second open of the file conflicts with it even within one process, and
  // the test can play the other program.
  const int fd = open(ToUtf8(held).c_str(), O_RDONLY | O_CLOEXEC);
  // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test. A failed
  // open ends here as well, because flock refuses a descriptor of -1.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(TransferFile(*channel, held, u"/data/jobs/held.xjob", view_),
            FileTransferResult::OpenFailed);
  // Closing the one descriptor of this open file releases the lock.
  close(fd);
  // Once let go, the same file goes through.
  EXPECT_EQ(TransferFile(*channel, held, u"/data/jobs/held.xjob", view_), FileTransferResult::Sent);
}

TEST_F(TransferFixture, FailsToOpenANamedPipeWithoutWaitingForAWriter) {
  testing::SimulatorProcess simulator;
  const auto channel = OpenPrinter(simulator);
  ASSERT_TRUE(channel);
  const fs::path pipe = folder_.path() / "pipe.xjob";
  // Nobody opens the pipe for writing. A plain blocking open for reading would wait for a writer,
  // so a regression here shows as a hang and not as a wrong result.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(TransferFile(*channel, FromUtf8(pipe.string()), u"/data/jobs/pipe.xjob", view_),
            FileTransferResult::OpenFailed);
  channel->Close();
  simulator.Stop();
  EXPECT_THAT(simulator.FrameLog(), IsEmpty());
}

TEST_F(TransferFixture, RefusesAFileOfTwoGibibytesBeforeSendingAnyOfIt) {
  testing::SimulatorProcess simulator;
  const auto channel = OpenPrinter(simulator);
  ASSERT_TRUE(channel);
  const std::u16string huge = LocalFile("huge.xjob", 0);
  // The size is 2147483648, one more than a signed 32-bit integer holds. The shift is done in
  // uintmax_t because an int could not hold the result.
  fs::resize_file(ToUtf8(huge), std::uintmax_t{1} << 31);  // sparse
  EXPECT_EQ(TransferFile(*channel, huge, u"/data/jobs/huge.xjob", view_),
            FileTransferResult::TooLarge);
  // The printer still takes a whole frame next: nothing of the large file went out.
  EXPECT_EQ(TransferFile(*channel, LocalFile("next.xjob", 5), u"/data/jobs/next.xjob", view_),
            FileTransferResult::Sent);
  channel->Close();
  simulator.Stop();
  // The one frame is that of next.xjob.
  EXPECT_THAT(simulator.FrameLog(), SizeIs(1));
}

TEST_F(TransferFixture, EndsAFileThatReadsShortAfterItsHeadLikeNoMemory) {
  // A kernel attribute claims 4096 bytes and yields a few.
  const fs::path attribute = "/sys/devices/system/cpu/online";
  std::error_code error;
  // On failure file_size returns the largest value of its type, which passes the size test, so
  // `error` is looked at after the call.
  if (fs::file_size(attribute, error) <= 64 || error) GTEST_SKIP() << "no such attribute here";
  testing::SimulatorProcess simulator;
  const auto channel = OpenPrinter(simulator);
  ASSERT_TRUE(channel);
  EXPECT_EQ(TransferFile(*channel, FromUtf8(attribute.string()), u"/data/jobs/short.xjob", view_),
            FileTransferResult::NoMemory);
  // The head promised more content than was read, so the frame stays unfinished and the printer
  // stores nothing.
  EXPECT_FALSE(fs::exists(simulator.DeviceFile("/data/jobs/short.xjob")));
}

// The real channel; before the first piece of content goes out, the local file is cut to
// nothing, as another program writing it afresh would.
class CuttingChannel final : public DeviceChannel {
 public:
  // Keeps a reference to the inner channel without owning it, so that channel must outlive this
  // one.
  CuttingChannel(DeviceChannel& inner, fs::path file) : inner_(inner), file_(std::move(file)) {}
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    // Write 1 is the head and write 2 the first piece of content. Counting before the comparison
    // cuts the file just once, ahead of passing that piece on.
    if (++writes_ == 2) fs::resize_file(file_, 0);
    return inner_.Write(bytes);
  }
  std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_.Read(buffer); }
  void Close() override { inner_.Close(); }

 private:
  DeviceChannel& inner_;
  fs::path file_;
  int writes_ = 0;
};

TEST_F(TransferFixture, FailsAFileCutShortWhileItIsSentAndStoresNothing) {
  testing::SimulatorProcess simulator;
  const auto real = OpenPrinter(simulator);
  ASSERT_TRUE(real);
  // At 65536 bytes a piece this makes 128 pieces, so nearly all of the file is still to come when
  // it is cut.
  const std::u16string local = LocalFile("cut.xjob", 8 << 20);
  CuttingChannel channel(*real, ToUtf8(local));
  // The channel itself takes all it is given; a file that ends early is reported with the same
  // result as a failed write of data.
  EXPECT_EQ(TransferFile(channel, local, u"/data/jobs/cut.xjob", view_),
            FileTransferResult::DataWriteFailed);
  EXPECT_FALSE(fs::exists(simulator.DeviceFile("/data/jobs/cut.xjob")));
}

// The real channel with every request noted; write number `cutWrite` (from 1) is handed
// only half its bytes, as a device that stops taking them would.
class RecordingChannel final : public DeviceChannel {
 public:
  RecordingChannel(DeviceChannel& inner, std::size_t cutWrite) : inner_(inner), cut_(cutWrite) {}
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    // Noted before the cut, so Writes holds the sizes asked for, not those taken, and its length
    // is the number of the current write. It is at least 1 by then, so a cut of 0 matches no
    // write.
    Writes.push_back(bytes.size());
    // With cut 1 the 70-byte head goes on as 35 bytes, and the caller sees the inner channel's
    // smaller count.
    return inner_.Write(Writes.size() == cut_ ? bytes.first(bytes.size() / 2) : bytes);
  }
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    ++Reads;
    return inner_.Read(buffer);
  }
  void Close() override { inner_.Close(); }

  std::vector<std::size_t> Writes;
  int Reads = 0;

 private:
  DeviceChannel& inner_;
  std::size_t cut_;
};

// Writes lists the head, the content in pieces of up to 65536 bytes, and the end of 9. A size of
// 70000 gives 65536 + 4464, while 131072 gives two whole pieces and no empty third. A row with a
// cut ends its list with the write that was cut.
struct WritesCase {
  const char* Name;
  std::size_t Size;
  std::size_t CutWrite;  // 0: every write is taken whole
  std::vector<std::size_t> Writes;
  FileTransferResult Expected;
};

class TransferWritesTest : public TransferFixture,
                           public ::testing::WithParamInterface<WritesCase> {};

// The local name may be anything, but the device path must keep its length: the head contains it,
// and every row expects 70 first.
TEST_P(TransferWritesTest, SendsHeadPiecesAndEndAndStopsAtTheFirstShortWrite) {
  const WritesCase& c = GetParam();
  testing::SimulatorProcess simulator;
  const auto real = OpenPrinter(simulator);
  ASSERT_TRUE(real);
  RecordingChannel channel(*real, c.CutWrite);
  // A device path of 20 bytes: a head of 70.
  EXPECT_EQ(TransferFile(channel, LocalFile("abcd.xjob", c.Size), u"/data/jobs/abcd.xjob", view_),
            c.Expected);
  EXPECT_EQ(channel.Writes, c.Writes);
  // The reply is read once, after a complete frame. After a short write there is no read, since no
  // answer can be expected to half a frame.
  EXPECT_EQ(channel.Reads, c.CutWrite == 0 ? 1 : 0);
  EXPECT_EQ(fs::exists(simulator.DeviceFile("/data/jobs/abcd.xjob")), c.CutWrite == 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, TransferWritesTest, ::testing::Values(
    WritesCase{"Empty",         0,      0, {70, 9},                       FileTransferResult::Sent},
    WritesCase{"OnePiece",      65536,  0, {70, 65536, 9},                FileTransferResult::Sent},
    WritesCase{"OneByteMore",   65537,  0, {70, 65536, 1, 9},             FileTransferResult::Sent},
    WritesCase{"TwoWhole",      131072, 0, {70, 65536, 65536, 9},         FileTransferResult::Sent},
    WritesCase{"Seventy",       70000,  0, {70, 65536, 4464, 9},          FileTransferResult::Sent},
    WritesCase{"HeadShort",     70000,  1, {70},                          FileTransferResult::HeadWriteFailed},
    WritesCase{"FirstPieceShort", 70000, 2, {70, 65536},                  FileTransferResult::DataWriteFailed},
    WritesCase{"LastPieceShort", 70000, 3, {70, 65536, 4464},             FileTransferResult::DataWriteFailed},
    WritesCase{"EndShort",      70000,  4, {70, 65536, 4464, 9},          FileTransferResult::EndWriteFailed}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

}  // namespace
}  // namespace tavrin

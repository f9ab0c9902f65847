// The Linux channel on real pseudo-terminals: the simulator's line found by the locator,
// and a bare terminal for what must happen before the first frame.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "core/text.h"
#include "device/stale_reply_guard.h"
#include "sim_link.h"
#include "support/read_file.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr ChannelTimeouts Quick{500ms, 500ms};

TEST(LinuxChannelOpen, FailsOnEmptyAndMissingPaths) {
  EXPECT_EQ(DeviceChannel::Open(u""), nullptr);
  EXPECT_EQ(DeviceChannel::Open(u"/nonexistent/dev/usb/lp0"), nullptr);
}

// Runs `work` on a thread of its own. If it is not back within 5 s, `release` is called
// until it is (it must make room for a blocked write or end it), and the answer is false.
bool FinishesInTime(const std::function<void()>& work, const std::function<void()>& release) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    work();
    done.set_value();
  });
  const bool inTime = finished.wait_for(5s) == std::future_status::ready;
  while (finished.wait_for(10ms) != std::future_status::ready) release();
  worker.join();
  return inTime;
}

// A raw terminal pair standing for a device whose replies the test writes itself.
class BareTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    termios mode{};
    ::cfmakeraw(&mode);
    ASSERT_EQ(::openpty(&master_, &slave_, name, &mode, nullptr), 0);
    path_ = name;
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  void PutReply(std::uint8_t status) {
    DeviceReply reply{};
    reply[4] = status;
    ASSERT_EQ(::write(master_, reply.data(), reply.size()), 16);
  }
  std::u16string Path() const { return std::u16string(path_.begin(), path_.end()); }

  // Closing the other side ends a write that is still blocked.
  void ReleaseWriter() {
    ::close(master_);
    master_ = -1;
  }

  // Far more than the terminal holds while nobody reads its other side.
  const std::vector<std::uint8_t> stuck_ = std::vector<std::uint8_t>(1 << 20, 0x41);
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

TEST_F(BareTerminal, BytesWaitingBeforeOpenAreDiscarded) {
  // A reply that came after an earlier run had given up must not answer this run.
  PutReply(0x01);
  std::this_thread::sleep_for(50ms);
  auto channel = DeviceChannel::Open(Path(), {500ms, 200ms});
  ASSERT_NE(channel, nullptr);
  DeviceReply reply{};
  EXPECT_EQ(channel->Read(reply), 0u);

  PutReply(0x00);
  ASSERT_EQ(channel->Read(reply), 16u);
  EXPECT_FALSE(ReplyAccepted(reply));
}

TEST_F(BareTerminal, AfterAnExchangeWithoutItsReplyTheNextOpenWaitsForQuiet) {
  // usblp fetches what the printer still holds only once the node is open: after an
  // exchange that ended without its reply, what comes in until the line falls quiet is the
  // rest of it, whether it comes at once or a little later.
  const std::uint8_t byte = 0x41;
  {
    auto first = DeviceChannel::Open(Path(), {500ms, 100ms});
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->Write({&byte, 1}), 1u);
    DeviceReply reply{};
    EXPECT_EQ(first->Read(reply), 0u);
  }
  std::thread late([this] {
    std::this_thread::sleep_for(100ms);
    PutReply(0x01);
    std::this_thread::sleep_for(300ms);
    PutReply(0x01);
  });
  auto channel = DeviceChannel::Open(Path(), {500ms, 200ms});
  late.join();
  ASSERT_NE(channel, nullptr);
  DeviceReply reply{};
  EXPECT_EQ(channel->Read(reply), 0u);

  // Settled again: the next open waits for nothing, and a clean exchange leaves no mark.
  ASSERT_EQ(channel->Write({&byte, 1}), 1u);
  PutReply(0x00);
  ASSERT_EQ(channel->Read(reply), 16u);
  EXPECT_FALSE(ReplyAccepted(reply));
  channel.reset();
  std::thread prompt([this] {
    std::this_thread::sleep_for(100ms);
    PutReply(0x01);
  });
  channel = DeviceChannel::Open(Path(), {500ms, 1000ms});
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->Read(reply), 16u);
  prompt.join();
  EXPECT_TRUE(ReplyAccepted(reply));
}

TEST_F(BareTerminal, TwoAnswersToOneFrameAreAFailedReply) {
  auto channel = DeviceChannel::Open(Path(), {500ms, 500ms});
  ASSERT_NE(channel, nullptr);
  const std::uint8_t byte = 0x41;
  ASSERT_EQ(channel->Write({&byte, 1}), 1u);
  DeviceReply both[2]{};
  both[0][4] = 0x01;
  ASSERT_EQ(::write(master_, both, sizeof both), 32);
  DeviceReply reply{};
  EXPECT_EQ(channel->Read(reply), 0u);
  // The second answer went with the first, and the next open waits for the line to settle.
  channel.reset();
  channel = DeviceChannel::Open(Path(), {500ms, 200ms});
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->Read(reply), 0u);
}

TEST_F(BareTerminal, PathIsNotCutAtAZeroInsideIt) {
  EXPECT_EQ(DeviceChannel::Open(Path() + u'\0' + u"x", Quick), nullptr);
}

TEST_F(BareTerminal, ReadAndWriteAfterCloseTakeNothing) {
  auto channel = DeviceChannel::Open(Path(), Quick);
  ASSERT_NE(channel, nullptr);
  channel->Close();
  PutReply(0x01);
  DeviceReply reply{};
  EXPECT_EQ(channel->Read(reply), 0u);
  const std::uint8_t byte = 0;
  EXPECT_EQ(channel->Write({&byte, 1}), 0u);
}

TEST_F(BareTerminal, IntoAFullLineEndsAtItsBoundWithNothingTaken) {
  // Nobody reads the terminal's other side. It moves what it took on in the background,
  // freeing room again: full means that it still takes nothing after a pause.
  const int filler = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::vector<std::uint8_t> piece(4096, 0x41);
  for (int refused = 0; refused < 3;) {
    if (::write(filler, piece.data(), piece.size()) > 0) {
      refused = 0;
    } else {
      ++refused;
      std::this_thread::sleep_for(20ms);
    }
  }
  auto channel = DeviceChannel::Open(Path(), {300ms, 300ms});
  ASSERT_NE(channel, nullptr);
  std::size_t taken = 1;
  std::vector<std::uint8_t> sink(1 << 16);
  EXPECT_TRUE(FinishesInTime([&] { taken = channel->Write(stuck_); },
                             [&] { (void)!::read(master_, sink.data(), sink.size()); }))
      << "the write outlived its bound";
  ::close(filler);
  EXPECT_EQ(taken, 0u);
}

// Only a device is a printer: a named pipe or a plain file would hand the tool's own frame
// back as if a printer had answered it.
TEST(LinuxChannelOpen, RefusesWhatIsNotADevice) {
  TempDir dir;
  const std::filesystem::path fifo = dir.path() / "lp0";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(DeviceChannel::Open(FromUtf8(fifo.string()), Quick), nullptr);
  ::close(reader);
  const std::filesystem::path file = dir.path() / "lp1";
  std::ofstream(file) << "x";
  EXPECT_EQ(DeviceChannel::Open(FromUtf8(file.string()), Quick), nullptr);
  EXPECT_EQ(DeviceChannel::Open(FromUtf8(dir.path().string()), Quick), nullptr);
}

bool SameSignals(const sigset_t& a, const sigset_t& b) {
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (sigismember(&a, signal) != sigismember(&b, signal)) return false;
  }
  return true;
}

TEST_F(BareTerminal, WriteKeepsItsBoundOnAThreadThatBlocksEverySignal) {
  auto channel = DeviceChannel::Open(Path(), {300ms, 300ms});
  ASSERT_NE(channel, nullptr);
  std::size_t taken = 0;
  bool maskKept = false;
  EXPECT_TRUE(FinishesInTime(
      [&] {
        sigset_t all;
        sigfillset(&all);
        sigset_t before;
        sigset_t after;
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        ::pthread_sigmask(SIG_BLOCK, nullptr, &before);
        taken = channel->Write(stuck_);
        ::pthread_sigmask(SIG_BLOCK, nullptr, &after);
        maskKept = SameSignals(before, after);
      },
      [this] { ReleaseWriter(); }))
      << "the write outlived its bound";
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, stuck_.size());
  EXPECT_TRUE(maskKept) << "the write left the thread's signal mask changed";
}

TEST_F(BareTerminal, BlockingCallBoundInterruptsNoOtherThread) {
  // The GUI program has threads of its own: only the writing thread is signalled at the
  // bound, while this one waits in a blocking read across it.
  auto channel = DeviceChannel::Open(Path(), {300ms, 300ms});
  ASSERT_NE(channel, nullptr);
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  std::size_t taken = 0;
  std::thread writer([&] {
    taken = channel->Write(stuck_);
    const char done = 1;
    EXPECT_EQ(::write(wake[1], &done, 1), 1);
  });
  char got = 0;
  const ssize_t read = ::read(wake[0], &got, 1);
  const int error = errno;
  if (read != 1) ReleaseWriter();
  writer.join();
  ::close(wake[0]);
  ::close(wake[1]);
  EXPECT_EQ(read, 1) << "the waiting thread was woken: " << std::strerror(error);
  EXPECT_LT(taken, stuck_.size());
}

TEST_F(BareTerminal, NoSignalComesAfterTheWriteReturns) {
  // Back in the GUI program's event loop the writing thread waits in blocking calls.
  auto channel = DeviceChannel::Open(Path(), {100ms, 100ms});
  ASSERT_NE(channel, nullptr);
  const std::uint8_t byte = 0x41;
  ASSERT_EQ(channel->Write({&byte, 1}), 1u);
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  std::thread waker([&] {
    std::this_thread::sleep_for(400ms);
    const char done = 1;
    EXPECT_EQ(::write(wake[1], &done, 1), 1);
  });
  char got = 0;
  const ssize_t read = ::read(wake[0], &got, 1);  // across the spent bound
  const int error = errno;
  waker.join();
  ::close(wake[0]);
  ::close(wake[1]);
  EXPECT_EQ(read, 1) << "the writing thread was woken later: " << std::strerror(error);
}

TEST(LinuxChannel, ConfigurationFrameGoesOutWholeAndIsAnswered) {
  SimulatorProcess sim;
  auto channel = OpenSimulator(sim, sim.LinkSettings().Timeouts);
  ASSERT_NE(channel, nullptr);
  const std::string lines = "product name=K20\r\nserial number=E823050001\r\n";
  std::vector<std::uint8_t> block = Bytes(lines);
  block.push_back(0);
  const FrameResult built = BuildTextFrame(block);
  ASSERT_EQ(built.Status, FrameStatus::Ok);

  EXPECT_EQ(channel->Write(built.Frame.view()), built.Frame.Size);
  DeviceReply reply{};
  ASSERT_EQ(channel->Read(reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_EQ(ReplyFrameNumber(reply), 1u);

  const auto frames = sim.TextFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0],
            std::vector<std::uint8_t>(built.Frame.view().begin(), built.Frame.view().end()));
  EXPECT_EQ(ReadFile(sim.stateDir() / "config.txt"), lines);
}

TEST(LinuxChannel, FileFrameInPiecesIsStored) {
  SimulatorProcess sim;
  auto channel = OpenSimulator(sim, sim.LinkSettings().Timeouts);
  ASSERT_NE(channel, nullptr);
  std::vector<std::uint8_t> data(70000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const FrameResult head =
      BuildFileFrameHead(u"/data/jobs/label.xjob", static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(head.Status, FrameStatus::Ok);

  ASSERT_EQ(channel->Write(head.Frame.view()), head.Frame.Size);
  for (std::size_t at = 0; at < data.size(); at += FileChunkSize) {
    const std::size_t part = std::min(FileChunkSize, data.size() - at);
    ASSERT_EQ(channel->Write({data.data() + at, part}), part);
  }
  ASSERT_EQ(channel->Write(FrameEnd), FrameEnd.size());
  DeviceReply reply{};
  ASSERT_EQ(channel->Read(reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));

  const std::string stored = ReadFile(sim.DeviceFile("/data/jobs/label.xjob"));
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), data);
}

struct ReplyCase {
  const char* Name;
  std::vector<std::string> SimArgs;
  std::size_t ExpectedCount;  // what the one Read returns
  bool Accepted;
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.Name; }

class LinuxChannelReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(LinuxChannelReply, OneReadReportsWhatArrived) {
  const ReplyCase& c = GetParam();
  SimulatorProcess sim(c.SimArgs);
  auto channel = OpenSimulator(sim, {500ms, 400ms});
  ASSERT_NE(channel, nullptr);
  const AclFrame frame = BuildFileSyncFrame();
  ASSERT_EQ(channel->Write(frame.view()), frame.Size);

  DeviceReply reply{};
  const auto started = Clock::now();
  const std::size_t got = channel->Read(reply);
  EXPECT_LT(Clock::now() - started, 5s) << "the read outlived its bound";
  EXPECT_EQ(got, c.ExpectedCount);
  EXPECT_EQ(ReplyAccepted({reply.data(), got}), c.Accepted);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, LinuxChannelReply, ::testing::Values(
    ReplyCase{"Whole",     {},                                              16, true},
    ReplyCase{"Refused",   {"--refuse-frame", "1"},                         16, false},
    ReplyCase{"Short",     {"--short-reply-frame", "1"},                    8,  false},
    ReplyCase{"TwoPieces", {"--split-reply-frame", "1"},                    8,  false},
    ReplyCase{"Silent",    {"--silent-frame", "1"},                         0,  false},
    ReplyCase{"Late",      {"--late-frame", "1", "--late-ms", "1500"},      0,  false},
    ReplyCase{"InTime",    {"--late-frame", "1", "--late-ms", "100"},       16, true}),
    [](const ::testing::TestParamInfo<ReplyCase>& param) { return param.param.Name; });
// clang-format on

TEST(LinuxChannel, WriteEndsAtItsBoundWhenThePrinterStopsReading) {
  ExpectAStalledWriteEndsAtItsBound();
}

TEST(LinuxChannel, LateReplyOfAnEarlierRunDoesNotAnswerTheNext) {
  SimulatorProcess sim({"--late-frame", "1", "--late-ms", "300"});
  const AclFrame frame = BuildFileSyncFrame();
  {
    auto first = OpenSimulator(sim, {500ms, 100ms});
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->Write(frame.view()), frame.Size);
    DeviceReply reply{};
    EXPECT_EQ(first->Read(reply), 0u);
  }
  std::this_thread::sleep_for(600ms);  // the late reply is in the line by now

  auto second = OpenSimulator(sim, sim.LinkSettings().Timeouts);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->Write(frame.view()), frame.Size);
  DeviceReply reply{};
  ASSERT_EQ(second->Read(reply), 16u);
  EXPECT_EQ(ReplyFrameNumber(reply), 2u);
}

// One printer, one channel: while a channel holds the printer, another open of it, by this
// program or another, fails with its reason and takes nothing from the line; once the
// first has closed, an open succeeds.
enum class Holder { ThisProgram, AnotherProgram };

void PrintTo(Holder holder, std::ostream* out) {
  *out << (holder == Holder::ThisProgram ? "ThisProgram" : "AnotherProgram");
}

class PrinterHeld : public ::testing::TestWithParam<Holder> {
 protected:
  static OpenedPrinter Open(const SimulatorProcess& sim) {
    const DeviceLinkSettings settings = sim.LinkSettings();
    const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(settings);
    return OpenPrinter(*platform, settings);
  }
};

TEST_P(PrinterHeld, ASecondOpenFailsUntilTheFirstCloses) {
  SimulatorProcess sim;
  const AclFrame frame = BuildFileSyncFrame();
  OpenedPrinter first;
  int toChild[2] = {-1, -1};
  int toParent[2] = {-1, -1};
  pid_t child = -1;
  if (GetParam() == Holder::ThisProgram) {
    first = Open(sim);
    ASSERT_EQ(first.Outcome, OpenOutcome::Open);
  } else {
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Holds the printer until told, then exchanges a frame with it and ends.
      OpenedPrinter held = Open(sim);
      const char opened = held.Outcome == OpenOutcome::Open ? 1 : 0;
      char go = 0;
      bool answered = false;
      if (::write(toParent[1], &opened, 1) == 1 && opened == 1 && ::read(toChild[0], &go, 1) == 1) {
        DeviceReply reply{};
        answered = held.Channel->Write(frame.view()) == frame.Size &&
                   held.Channel->Read(reply) == ReplyLength && ReplyFrameNumber(reply) == 1;
      }
      ::_exit(answered ? 0 : 1);
    }
    char opened = 0;
    ASSERT_EQ(::read(toParent[0], &opened, 1), 1);
    ASSERT_EQ(opened, 1) << "the other program could not open the printer";
  }

  OpenedPrinter second = Open(sim);
  EXPECT_EQ(second.Outcome, OpenOutcome::OpenFailed);
  EXPECT_EQ(second.Channel, nullptr);
  EXPECT_TRUE(second.Failure.InUse);
  EXPECT_EQ(second.Failure.Reason, "the printer is in use by another program");
  EXPECT_EQ(second.message(), u"设备打开失败");

  // The holder's exchange goes on as if nobody had tried.
  if (GetParam() == Holder::ThisProgram) {
    ASSERT_EQ(first.Channel->Write(frame.view()), frame.Size);
    DeviceReply reply{};
    ASSERT_EQ(first.Channel->Read(reply), ReplyLength);
    EXPECT_EQ(ReplyFrameNumber(reply), 1u);
    first.Channel->Close();
  } else {
    const char go = 1;
    ASSERT_EQ(::write(toChild[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder's exchange failed";
    for (const int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
  }

  OpenedPrinter third = Open(sim);
  ASSERT_EQ(third.Outcome, OpenOutcome::Open) << third.Failure.Reason;
  ASSERT_EQ(third.Channel->Write(frame.view()), frame.Size);
  DeviceReply reply{};
  ASSERT_EQ(third.Channel->Read(reply), ReplyLength);
  EXPECT_EQ(ReplyFrameNumber(reply), 2u);
}

INSTANTIATE_TEST_SUITE_P(Holders, PrinterHeld,
                         ::testing::Values(Holder::ThisProgram, Holder::AnotherProgram),
                         [](const ::testing::TestParamInfo<Holder>& param) {
                           return param.param == Holder::ThisProgram ? "ThisProgram"
                                                                     : "AnotherProgram";
                         });

// A reply that comes after the next open's quiet time but within its bound and the grace
// period: whatever becomes of the next frame, the late reply never answers it.
struct LateWithinGraceCase {
  const char* Name;
  std::vector<std::string> NextFrame;  // the simulator's fault options for frame 2
  std::size_t ExpectedCount;           // what the next run's one Read returns
  std::uint32_t AnsweredFrame;         // the frame its reply answers, when it has one
};

void PrintTo(const LateWithinGraceCase& c, std::ostream* out) { *out << c.Name; }

class LateReplyWithinGrace : public ::testing::TestWithParam<LateWithinGraceCase> {
 protected:
  static constexpr std::chrono::milliseconds FirstBound{100};
  // Well after the quiet time of an open made at once, well before bound and grace end.
  static std::chrono::milliseconds LateBy() {
    return FirstBound + stale_input::LateReplyGrace - 600ms;
  }
  void SetUp() override {
    if (LateBy() < stale_input::Quiet + 1000ms) {
      GTEST_SKIP() << "the build's grace period of " << stale_input::LateReplyGrace.count()
                   << " ms leaves no time between the quiet time and its end";
    }
  }
  SimulatorProcess Simulator() const {
    std::vector<std::string> args = {"--late-frame", "1", "--late-ms",
                                     std::to_string(LateBy().count())};
    const std::vector<std::string>& next = GetParam().NextFrame;
    args.insert(args.end(), next.begin(), next.end());
    return SimulatorProcess(args);
  }
  // The next run's exchange, opened at once after the first gave up.
  static void ExpectTheNextFrameIsNotAnsweredByTheLateReply(const SimulatorProcess& sim) {
    const LateWithinGraceCase& c = GetParam();
    const AclFrame frame = BuildFileSyncFrame();
    // Its read would still be waiting when the late reply comes.
    auto second = OpenSimulator(sim, {500ms, LateBy() + 500ms});
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->Write(frame.view()), frame.Size);
    DeviceReply reply{};
    const std::size_t got = second->Read(reply);
    ASSERT_EQ(got, c.ExpectedCount)
        << "the read took " << got << " bytes, answering frame " << ReplyFrameNumber(reply);
    if (got == ReplyLength) {
      EXPECT_EQ(ReplyFrameNumber(reply), c.AnsweredFrame);
      EXPECT_FALSE(ReplyAccepted(reply));
    }
  }
};

TEST_P(LateReplyWithinGrace, NeverAnswersTheNextFrame) {
  SimulatorProcess sim = Simulator();
  const AclFrame frame = BuildFileSyncFrame();
  {
    auto first = OpenSimulator(sim, {500ms, FirstBound});
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->Write(frame.view()), frame.Size);
    DeviceReply reply{};
    EXPECT_EQ(first->Read(reply), 0u);
  }
  ExpectTheNextFrameIsNotAnsweredByTheLateReply(sim);
}

// The first run is a process that ends without closing its channel: the mark it leaves
// in the runtime folder says when the frame went out.
TEST_P(LateReplyWithinGrace, NeverAnswersTheNextFrameOfAnotherProcess) {
  TempDir runtime;
  const ScopedRuntimeFolder marks(runtime.path());
  SimulatorProcess sim = Simulator();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const AclFrame frame = BuildFileSyncFrame();
    auto first = OpenSimulator(sim, {500ms, FirstBound});
    const bool written = first != nullptr && first->Write(frame.view()) == frame.Size;
    ::_exit(written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(std::filesystem::is_empty(runtime.path())) << "the first run left no mark";
  ExpectTheNextFrameIsNotAnsweredByTheLateReply(sim);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(NextFrame, LateReplyWithinGrace, ::testing::Values(
    LateWithinGraceCase{"Unanswered", {"--silent-frame", "2"}, 0,  0},
    LateWithinGraceCase{"Refused",    {"--refuse-frame", "2"}, 16, 2}),
    [](const ::testing::TestParamInfo<LateWithinGraceCase>& param) { return param.param.Name; });
// clang-format on

}  // namespace
}  // namespace tavrin::testing

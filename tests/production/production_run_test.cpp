// The production run end to end: the real Linux device back end on a pseudo-terminal with
// the printer simulator behind it, the log in a fresh folder, the outcome recorded by a
// view that behaves like the window's fields.

#include "production/production_run.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/configuration_form.h"
#include "core/serial_rules.h"
#include "core/text.h"
#include "production/production_log.h"
#include "production/run_counter.h"
#include "recording_view.h"
#include "support/read_file.h"
#include "support/simulator.h"
#include "support/startup_block.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::SimulatorProcess;
using testing::TempDir;

constexpr LocalTime kPress{2023, 5, 30, 9, 15, 2};

// How many of this process's descriptors other than `except` are open on `node`: the
// run's channel while it is open.
int OpenDescriptorsOn(const fs::path& node, int except = -1) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    if (entry.path().filename() == std::to_string(except)) continue;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target == node) ++count;
  }
  return count;
}

// Also records what the log and the device looked like while something was shown.
class RecordingView : public testing::RecordingView {
 public:
  RecordingView(ConfigurationForm& form, fs::path logPath)
      : testing::RecordingView(form), log_(std::move(logPath)) {}

  std::string logAtSummary;
  std::vector<int> openAtMessage;
  std::optional<fs::path> deviceNode;  // the terminal behind the printer's node
  int otherHolder = -1;                // a descriptor of the test's own on that terminal

 protected:
  void OnMessage() override {
    if (deviceNode) openAtMessage.push_back(OpenDescriptorsOn(*deviceNode, otherHolder));
  }
  void OnSummary() override { logAtSummary = ReadFile(log_); }

 private:
  fs::path log_;
};

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The frame as the printer must see it, assembled by hand from the wire format.
std::vector<std::uint8_t> ExpectedFrame(std::string_view blockWithZero) {
  const std::string uel = "\x1b%-12345X";
  std::vector<std::uint8_t> frame = Bytes(uel + "@PJL ENTER LANGUAGE=ACL\r\n");
  const std::size_t n = blockWithZero.size();
  const std::uint8_t header[16] = {
      0xAC, 0, 0x11, 0, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
  frame.insert(frame.end(), std::begin(header), std::end(header));
  frame.insert(frame.end(), blockWithZero.begin(), blockWithZero.end());
  frame.insert(frame.end(), uel.begin(), uel.end());
  return frame;
}

std::string FramePayload(const std::vector<std::uint8_t>& frame) {
  if (frame.size() < 59) return {};
  return std::string(frame.begin() + 50, frame.end() - 9);
}

class ProductionRun : public ::testing::Test {
 protected:
  // Starts the simulator (with fault options) behind the device root of the run.
  void Connect(std::vector<std::string> simulatorArgs = {}) {
    simulator_ = std::make_unique<SimulatorProcess>(std::move(simulatorArgs));
    link_ = simulator_->LinkSettings();
    for (const auto& entry : fs::directory_iterator(simulator_->deviceRoot() / "dev/usb")) {
      view_.deviceNode = fs::canonical(entry.path());
    }
    ASSERT_TRUE(view_.deviceNode.has_value());
  }

  // Fills the line towards the printer, which reads nothing, so that no write can go out.
  void StallTheLine() {
    stall_ = ::open(view_.deviceNode->c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(stall_, 0);
    const std::vector<std::uint8_t> filler(4096, 0);
    // The terminal moves what it took on in the background, freeing room again: full
    // means that it still takes nothing after a pause.
    for (int refused = 0; refused < 3;) {
      if (::write(stall_, filler.data(), filler.size()) > 0) {
        refused = 0;
      } else {
        ++refused;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    view_.otherHolder = stall_;
  }

  void TearDown() override {
    if (stall_ >= 0) ::close(stall_);
    if (immutable_) SetImmutable(*immutable_, false);
  }

  static bool SetImmutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }

  // A device root with no printer in it.
  void Disconnect() {
    simulator_.reset();
    view_.deviceNode.reset();
    link_ = DefaultDeviceLinkSettings();
    link_.deviceRoot = emptyRoot_.path().string();
  }

  ProductionOutcome Press() {
    platform_ = MakeLocatorPlatform(link_);
    ProductionContext context{form_, counter_, clock_, *platform_, link_, logPath_};
    const ProductionOutcome outcome = RunProduction(context, view_);
    if (view_.deviceNode) {
      EXPECT_EQ(OpenDescriptorsOn(*view_.deviceNode, stall_), 0) << "channel left open";
    }
    return outcome;
  }

  std::vector<std::vector<std::uint8_t>> Frames() const { return simulator_->TextFrames(); }
  std::string Log() const { return ReadFile(logPath_); }

  TempDir folder_;
  TempDir emptyRoot_;
  fs::path logPath_ = folder_.path() / kLogFileName;
  ConfigurationForm form_ = StartupForm(kPress, u"/");
  RunCounter counter_;
  FixedClock clock_{kPress};
  DeviceLinkSettings link_;
  std::unique_ptr<SimulatorProcess> simulator_;
  std::unique_ptr<LocatorPlatform> platform_;
  int stall_ = -1;
  std::optional<fs::path> immutable_;
  RecordingView view_{form_, logPath_};
};

TEST_F(ProductionRun, StartupChoicesSendTheExactFrameLogAndSummary) {
  Connect();
  ASSERT_EQ(Press(), ProductionOutcome::Success);

  const std::string block = testing::StartupBlock();  // with its zero byte
  ASSERT_EQ(block.size(), 171u);
  ASSERT_EQ(Frames().size(), 1u);
  EXPECT_EQ(Frames()[0], ExpectedFrame(block));

  const std::string line =
      "[2023-05-30 09:15:02](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n";
  EXPECT_EQ(Log(), line);
  EXPECT_EQ(view_.logAtSummary, line) << "the line must be on disk before the summary";
  EXPECT_THAT(view_.events, ElementsAre("time 2023-05-30 09:15:02", "summary"));
  EXPECT_EQ(
      view_.summaries[0],
      "第1次配置成功!\n\n机器型号 = K20\n序列号 = E823050001\n系统时间 = 2023-05-30 09:15:02\n"
      "支持语言 = 0x1\n默认语言 = Chinese\n清除打印次数 = 1\n清除充电次数 = 1");
  EXPECT_EQ(counter_.Current(), 2);
  EXPECT_EQ(form_.SerialText, u"E823050001");
  EXPECT_FALSE(form_.SerialEdited);
  EXPECT_EQ(form_.DeviceTimeText, u"2023-05-30 09:15:02");
}

TEST_F(ProductionRun, TheSecondRunAdvancesTheSerialAndTheNumber) {
  Connect();
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  clock_.Set({2023, 6, 1, 8, 0, 0});
  ASSERT_EQ(Press(), ProductionOutcome::Success);

  ASSERT_EQ(Frames().size(), 2u);
  EXPECT_THAT(FramePayload(Frames()[1]), HasSubstr("serial number=E823050002\r\n"));
  EXPECT_THAT(Log(), HasSubstr("\r\n[2023-06-01 08:00:00](0002) pt=K20,sn=E823050002,"));
  EXPECT_THAT(view_.summaries[1], HasSubstr("第2次配置成功!\n\n"));
  EXPECT_EQ(form_.SerialText, u"E823050002");
  EXPECT_EQ(counter_.Current(), 3);
}

TEST_F(ProductionRun, SpliceGroupsGoInModeOrderWhateverModeIsShown) {
  Connect();
  form_.SpliceAllowed = true;
  form_.ShownPrintMode = PrintMode::FixedSpeed;
  form_.Splice[0] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  form_.Splice[1] = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12};
  form_.ClearChargeCount = false;
  ASSERT_EQ(Press(), ProductionOutcome::Success);

  ASSERT_EQ(Frames().size(), 1u);
  const std::string payload = FramePayload(Frames()[0]);
  EXPECT_THAT(payload, HasSubstr("language default=Chinese\r\nprinted times=0\r\n"
                                 "splice mode=0\r\n"
                                 "splice vertical=1 2 3 4\r\n"
                                 "splice horizon l2r=5 6 7 8\r\n"
                                 "splice horizon r2l=9 10 11 12\r\n"
                                 "splice mode=1\r\n"
                                 "splice vertical=-1 -2 -3 -4\r\n"
                                 "splice horizon l2r=-5 -6 -7 -8\r\n"
                                 "splice horizon r2l=-9 -10 -11 -12\r\n"
                                 "splice mode=2\r\n"
                                 "splice vertical=0 18 18 18\r\n"
                                 "splice horizon l2r=0 282 568 854\r\n"
                                 "splice horizon r2l=854 568 282 0\r\n"));
  EXPECT_EQ(payload.back(), '\0');
  EXPECT_THAT(Log(),
              HasSubstr(",cpt=1,cct=0 s0=1 2 3 4 5 6 7 8 9 10 11 12 s1=-1 -2 -3 -4 -5 -6 "
                        "-7 -8 -9 -10 -11 -12 s2=0 18 18 18 0 282 568 854 854 568 282 0\r\n"));
  EXPECT_THAT(view_.summaries[0],
              HasSubstr("清除充电次数 = 0\n手持模式  ：垂直拼接参数 = 1 2 3 4\n"));
  EXPECT_THAT(view_.summaries[0], HasSubstr("\n同步轮模式：垂直拼接参数 = -1 -2 -3 -4\n"));
  EXPECT_THAT(view_.summaries[0], HasSubstr("\n定速模式  ：垂直拼接参数 = 0 18 18 18\n"));
}

TEST_F(ProductionRun, AllLanguagesAreSentAsAll) {
  Connect();
  form_.LanguageMask = kAllLanguagesMask;
  form_.DefaultLanguageIndex = 28;
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  ASSERT_EQ(Frames().size(), 1u);
  EXPECT_THAT(FramePayload(Frames()[0]),
              HasSubstr("language setting=All\r\nlanguage default=Burmese\r\n"));
  EXPECT_THAT(Log(), HasSubstr(",sl=0x1fffffff,dl=Burmese,"));
  EXPECT_THAT(view_.summaries[0], HasSubstr("支持语言 = 0x1fffffff\n默认语言 = Burmese\n"));
}

struct ProductNameCase {
  int privateLabelIndex;
  const char* productName;
};

void PrintTo(const ProductNameCase& row, std::ostream* out) { *out << row.productName; }

class PrivateLabelRun : public ProductionRun,
                        public ::testing::WithParamInterface<ProductNameCase> {};

TEST_P(PrivateLabelRun, ProductNameCarriesThePrivateLabelNumber) {
  Connect();
  form_.ModelIndex = kPrivateLabelModelRow;
  form_.PrivateLabelIndex = GetParam().privateLabelIndex;
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  const std::string name = GetParam().productName;
  ASSERT_EQ(Frames().size(), 1u);
  EXPECT_THAT(FramePayload(Frames()[0]), ::testing::StartsWith("product name=" + name + "\r\n"));
  EXPECT_THAT(Log(), HasSubstr(" pt=" + name + ",sn="));
  EXPECT_THAT(view_.summaries[0], HasSubstr("\n机器型号 = " + name + "\n"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Labels, PrivateLabelRun, ::testing::Values(
    ProductNameCase{6, "ODM_K7"},
    ProductNameCase{-1, "ODM_K0"},
    ProductNameCase{497, "ODM_K498"}),
    [](const auto& row) { return std::string(row.param.productName); });
// clang-format on

// Fault options of the simulator.
const std::vector<std::string> kStopReading = {"--stop-after-bytes", "0"};
const std::vector<std::string> kShortReply = {"--short-reply-frame", "1"};
const std::vector<std::string> kReplyInHalves = {"--split-reply-frame", "1"};
const std::vector<std::string> kRefuseFirst = {"--refuse-frame", "1"};
const std::vector<std::string> kNeverAnswer = {"--silent-frame", "1"};

enum class Device {
  None,        // nothing behind the device root
  Simulator,   // the printer, with the case's fault options
  Unopenable,  // listed, but its node is gone
  Stalled,     // it reads nothing and the line towards it is full
};

struct FailureCase {
  const char* name;
  void (*prepare)(ConfigurationForm&);
  Device device;
  std::vector<std::string> simulatorArgs;
  ProductionOutcome outcome;
  std::u16string message;
  bool pastSerialStep;  // the time was written and the serial put back
  bool channelOpenAtMessage;
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

void Nothing(ConfigurationForm&) {}
void NineCharacters(ConfigurationForm& form) { form.SerialText = u"E82305001"; }
void LineBreak(ConfigurationForm& form) { form.SerialText = u"E8230500\n1"; }
void CounterZero(ConfigurationForm& form) { form.SerialText = u"E823050000"; }
void CounterNegative(ConfigurationForm& form) { form.SerialText = u"E82305-001"; }
void CounterAtLimit(ConfigurationForm& form) { form.SerialText = u"E823059999"; }
void NoLanguage(ConfigurationForm& form) { form.LanguageMask = 0; }
void DefaultNotChosen(ConfigurationForm& form) {
  form.LanguageMask = 0b110;
  form.DefaultLanguageIndex = 0;
}
// 28 languages, both counters and 36 offsets of eleven characters: past one frame.
void BlockTooLong(ConfigurationForm& form) {
  form.LanguageMask = kAllLanguagesMask & ~(1u << 5);
  form.SpliceAllowed = true;
  for (auto& row : form.Splice) row.fill(-2147483647 - 1);
}

class FailedRun : public ProductionRun, public ::testing::WithParamInterface<FailureCase> {};

// Each failure as the operator meets it: the serial was sent by the run before (so this
// press advances it), the one message, and nothing left behind.
TEST_P(FailedRun, ShowsItsMessageAndLeavesNoTrace) {
  const FailureCase& c = GetParam();
  if (c.device == Device::None) Disconnect();
  if (c.device != Device::None) Connect(c.simulatorArgs);
  if (c.device == Device::Unopenable) {
    for (const auto& entry : fs::directory_iterator(simulator_->deviceRoot() / "dev/usb")) {
      fs::remove(entry.path());
    }
  }
  if (c.device == Device::Stalled) StallTheLine();
  form_.SerialText = u"E823050001";
  form_.SerialEdited = false;
  c.prepare(form_);
  const std::u16string pressSerial = form_.SerialText;

  EXPECT_EQ(Press(), c.outcome);

  ASSERT_FALSE(view_.events.empty());
  EXPECT_EQ(view_.events.back(), "message " + ToUtf8(c.message));
  EXPECT_EQ(view_.summaries.size(), 0u);
  EXPECT_EQ(form_.SerialText, pressSerial);
  EXPECT_FALSE(form_.SerialEdited);
  if (c.pastSerialStep) {
    EXPECT_EQ(view_.events[0], "serial E823050002");
    EXPECT_EQ(view_.events[1], "time 2023-05-30 09:15:02");
    EXPECT_EQ(view_.events[2], "serial E823050001");
    EXPECT_EQ(view_.events.size(), 4u);
  } else {
    EXPECT_EQ(view_.events.size(), 1u);
  }
  if (view_.deviceNode) {
    ASSERT_EQ(view_.openAtMessage.size(), 1u);
    EXPECT_EQ(view_.openAtMessage[0], c.channelOpenAtMessage ? 1 : 0);
    if (!c.channelOpenAtMessage) {
      EXPECT_EQ(Frames().size(), 0u) << "nothing may reach the printer";
    }
  }
  EXPECT_FALSE(fs::exists(logPath_));
  EXPECT_EQ(counter_.Current(), 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, FailedRun, ::testing::Values(
    FailureCase{"SerialLength", NineCharacters, Device::Simulator, {}, ProductionOutcome::SerialRefused, serial_messages::kWrongLength, false, false},
    FailureCase{"SerialLineBreak", LineBreak, Device::Simulator, {}, ProductionOutcome::SerialRefused, serial_messages::kInvalidCharacters, false, false},
    FailureCase{"SerialCounterZero", CounterZero, Device::Simulator, {}, ProductionOutcome::SerialRefused, serial_messages::kCounterOutOfRange, false, false},
    FailureCase{"SerialCounterNegative", CounterNegative, Device::Simulator, {}, ProductionOutcome::SerialRefused, serial_messages::kCounterOutOfRange, false, false},
    FailureCase{"SerialAtLimit", CounterAtLimit, Device::Simulator, {}, ProductionOutcome::SerialRefused, serial_messages::kCounterAtLimit, false, false},
    FailureCase{"NoLanguage", NoLanguage, Device::Simulator, {}, ProductionOutcome::NoLanguage, production_messages::kNoLanguage, true, false},
    FailureCase{"DefaultLanguage", DefaultNotChosen, Device::Simulator, {}, ProductionOutcome::DefaultLanguageNotChosen, production_messages::kDefaultLanguage, true, false},
    FailureCase{"BlockTooLongWithPrinter", BlockTooLong, Device::Simulator, {}, ProductionOutcome::BlockTooLong, production_messages::kBlockTooLong, true, false},
    FailureCase{"BlockTooLongWithoutPrinter", BlockTooLong, Device::None, {}, ProductionOutcome::BlockTooLong, production_messages::kBlockTooLong, true, false},
    FailureCase{"NoPrinter", Nothing, Device::None, {}, ProductionOutcome::NotConnected, production_messages::kNotConnected, true, false},
    FailureCase{"OpenFails", Nothing, Device::Unopenable, {}, ProductionOutcome::OpenFailed, production_messages::kOpenFailed, true, false},
    FailureCase{"WriteNotTaken", Nothing, Device::Stalled, kStopReading, ProductionOutcome::WriteFailed, production_messages::kWriteFailed, true, true},
    FailureCase{"ShortReply", Nothing, Device::Simulator, kShortReply, ProductionOutcome::ReplyFailed, production_messages::kReplyFailed, true, true},
    FailureCase{"ReplyInTwoPieces", Nothing, Device::Simulator, kReplyInHalves, ProductionOutcome::ReplyFailed, production_messages::kReplyFailed, true, true},
    FailureCase{"NoReply", Nothing, Device::Simulator, kNeverAnswer, ProductionOutcome::ReplyFailed, production_messages::kReplyFailed, true, true},
    FailureCase{"Refused", Nothing, Device::Simulator, kRefuseFirst, ProductionOutcome::Refused, production_messages::kRefused, true, true}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(ProductionRun, WithoutAutoIncrementAFailureLeavesTheSerialAlone) {
  Disconnect();
  form_.AutoIncrement = false;
  form_.SerialEdited = false;
  EXPECT_EQ(Press(), ProductionOutcome::NotConnected);
  EXPECT_THAT(view_.events, ElementsAre("time 2023-05-30 09:15:02",
                                        "message " + ToUtf8(production_messages::kNotConnected)));
  EXPECT_EQ(form_.SerialText, u"E823050001");
  EXPECT_FALSE(form_.SerialEdited);
}

TEST_F(ProductionRun, AFailedRunAfterAnEditKeepsTheEditedSerialForTheNextPress) {
  Disconnect();
  form_.SerialText = u"E823050042";  // typed by the operator: sent unchanged
  EXPECT_EQ(Press(), ProductionOutcome::NotConnected);
  EXPECT_EQ(form_.SerialText, u"E823050042");
  EXPECT_TRUE(form_.SerialEdited);

  Connect();
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  EXPECT_THAT(FramePayload(Frames()[0]), HasSubstr("serial number=E823050042\r\n"));
}

// The flag comes back even where the text was left alone: switching automatic increment
// on afterwards must not skip a serial that no printer has received.
TEST_F(ProductionRun, AFailureWithoutAutoIncrementKeepsTheSerialUnsent) {
  Disconnect();
  form_.AutoIncrement = false;
  EXPECT_EQ(Press(), ProductionOutcome::NotConnected);
  EXPECT_TRUE(form_.SerialEdited);

  Connect();
  form_.AutoIncrement = true;
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  EXPECT_THAT(FramePayload(Frames()[0]), HasSubstr("serial number=E823050001\r\n"));
}

// A refused press must not make the next press send a serial an earlier printer has.
TEST_F(ProductionRun, ARefusedPressGivesTheNextPressTheSerialItWouldHaveHad) {
  Connect({"--refuse-frame", "2"});
  ASSERT_EQ(Press(), ProductionOutcome::Success);  // sends E823050001
  ASSERT_EQ(Press(), ProductionOutcome::Refused);  // advanced to E823050002, refused
  EXPECT_EQ(form_.SerialText, u"E823050001");
  EXPECT_FALSE(form_.SerialEdited);
  ASSERT_EQ(Press(), ProductionOutcome::Success);

  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_THAT(FramePayload(frames[0]), HasSubstr("serial number=E823050001\r\n"));
  EXPECT_THAT(FramePayload(frames[1]), HasSubstr("serial number=E823050002\r\n"));
  EXPECT_THAT(FramePayload(frames[2]), HasSubstr("serial number=E823050002\r\n"));
  EXPECT_EQ(form_.SerialText, u"E823050002");
  // The refused press took no number: the second success is number 2.
  EXPECT_THAT(Log(), HasSubstr("](0002) pt=K20,sn=E823050002,"));
  EXPECT_THAT(view_.summaries.back(), HasSubstr("第2次配置成功!"));
}

TEST_F(ProductionRun, TheTenThousandthRunIsNumberedInFull) {
  Connect();
  while (counter_.Current() < 10000) counter_.Take();
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  EXPECT_THAT(Log(), ::testing::StartsWith("[2023-05-30 09:15:02](10000) pt=K20,"));
  EXPECT_THAT(view_.summaries[0], ::testing::StartsWith("第10000次配置成功!\n\n"));
  EXPECT_EQ(counter_.Current(), 10001);
}

TEST_F(ProductionRun, EarlierLogContentIsKept) {
  Connect();
  { std::ofstream(logPath_, std::ios::binary) << "[2023-05-29 17:00:00](0001) pt=K20\r\n"; }
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  EXPECT_THAT(Log(), ::testing::StartsWith("[2023-05-29 17:00:00](0001) pt=K20\r\n"
                                           "[2023-05-30 09:15:02](0001) pt=K20,"));
}

enum class LogObstacle { Folder, Locked, ReadOnly };

void PrintTo(LogObstacle obstacle, std::ostream* out) { *out << static_cast<int>(obstacle); }

class LogFailedRun : public ProductionRun, public ::testing::WithParamInterface<LogObstacle> {};

// The printer is configured: the run counts, shows its summary and then says that the
// factory's record of it is missing.
TEST_P(LogFailedRun, SucceedsAndThenWarns) {
  Connect();
  std::optional<int> lockHolder;
  switch (GetParam()) {
    case LogObstacle::Folder:
      fs::create_directory(logPath_);
      break;
    case LogObstacle::Locked: {
      std::ofstream(logPath_, std::ios::binary) << "kept\r\n";
      lockHolder = ::open(logPath_.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(*lockHolder, 0);
      ASSERT_EQ(::flock(*lockHolder, LOCK_EX), 0);
      break;
    }
    case LogObstacle::ReadOnly:
      std::ofstream(logPath_, std::ios::binary) << "kept\r\n";
      fs::permissions(logPath_, fs::perms::owner_read);
      // The superuser writes files without write permission, but not immutable ones.
      if (::geteuid() == 0 && !SetImmutable(logPath_, true)) {
        GTEST_SKIP() << "this file system keeps no immutable flag";
      }
      immutable_ = logPath_;
      break;
  }

  EXPECT_EQ(Press(), ProductionOutcome::SuccessLogFailed);
  if (lockHolder) ::close(*lockHolder);

  EXPECT_THAT(view_.events, ElementsAre("time 2023-05-30 09:15:02", "summary",
                                        "message " + ToUtf8(production_messages::kLogFailed)));
  EXPECT_THAT(view_.summaries[0], ::testing::StartsWith("第1次配置成功!"));
  EXPECT_EQ(counter_.Current(), 2);
  EXPECT_EQ(form_.SerialText, u"E823050001");
  EXPECT_EQ(Frames().size(), 1u);
  if (GetParam() != LogObstacle::Folder) {
    EXPECT_EQ(Log(), "kept\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, LogFailedRun,
                         ::testing::Values(LogObstacle::Folder, LogObstacle::Locked,
                                           LogObstacle::ReadOnly),
                         [](const auto& row) {
                           switch (row.param) {
                             case LogObstacle::Folder:
                               return std::string("Folder");
                             case LogObstacle::Locked:
                               return std::string("Locked");
                             default:
                               return std::string("ReadOnly");
                           }
                         });

}  // namespace
}  // namespace tavrin

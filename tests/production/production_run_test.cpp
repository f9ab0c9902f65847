// The production run end to end: the real Linux device back end on a pseudo-terminal with
// the printer simulator behind it, the log in a fresh folder, the outcome recorded by a
// view that behaves like the window's fields.

#include "production/production_run.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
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
#include "device/build_settings.h"
#include "production/production_log.h"
#include "production/run_counter.h"
#include "recording_view.h"
#include "support/file_flags.h"
#include "support/read_file.h"
#include "support/simulator.h"
#include "support/small_file_system.h"
#include "support/startup_block.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::SetImmutable;
using testing::SimulatorProcess;
using testing::TempDir;

constexpr LocalTime PressTime{2023, 5, 30, 9, 15, 2};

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
  explicit RecordingView(fs::path logPath) : log_(std::move(logPath)) {}

  std::string LogAtSummary;
  std::vector<int> OpenAtMessage;
  std::optional<fs::path> DeviceNode;  // the terminal behind the printer's node
  int OtherHolder = -1;                // a descriptor of the test's own on that terminal

 protected:
  void OnMessage() override {
    if (DeviceNode) OpenAtMessage.push_back(OpenDescriptorsOn(*DeviceNode, OtherHolder));
  }
  void OnSummary() override { LogAtSummary = ReadFile(log_); }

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
      view_.DeviceNode = fs::canonical(entry.path());
    }
    ASSERT_TRUE(view_.DeviceNode.has_value());
  }

  // Fills the line towards the printer, which reads nothing, so that no write can go out.
  void StallTheLine() {
    stall_ = ::open(view_.DeviceNode->c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
    view_.OtherHolder = stall_;
  }

  void TearDown() override {
    if (stall_ >= 0) ::close(stall_);
    if (immutable_) SetImmutable(*immutable_, false);
  }

  // A device root with no printer in it.
  void Disconnect() {
    simulator_.reset();
    view_.DeviceNode.reset();
    link_ = DefaultDeviceLinkSettings();
    link_.DeviceRoot = emptyRoot_.path().string();
  }

  ProductionOutcome Press() {
    platform_ = MakeLocatorPlatform(link_);
    ProductionContext context{form_, counter_, clock_, FirstPrinter(*platform_, link_), logPath_};
    const ProductionOutcome outcome = RunProduction(context, view_).Outcome;
    if (view_.DeviceNode) {
      EXPECT_EQ(OpenDescriptorsOn(*view_.DeviceNode, stall_), 0) << "channel left open";
    }
    return outcome;
  }

  std::vector<std::vector<std::uint8_t>> Frames() const { return simulator_->TextFrames(); }
  std::string Log() const { return ReadFile(logPath_); }

  TempDir folder_;
  TempDir emptyRoot_;
  fs::path logPath_ = folder_.path() / LogFileName;
  ConfigurationForm form_ = StartupForm(PressTime, u"/");
  RunCounter counter_;
  FixedClock clock_{PressTime};
  DeviceLinkSettings link_;
  std::unique_ptr<SimulatorProcess> simulator_;
  std::unique_ptr<LocatorPlatform> platform_;
  int stall_ = -1;
  std::optional<fs::path> immutable_;
  RecordingView view_{logPath_};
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
  EXPECT_EQ(view_.LogAtSummary, line) << "the line must be on disk before the summary";
  EXPECT_THAT(view_.Events, ElementsAre("time 2023-05-30 09:15:02", "summary"));
  EXPECT_EQ(
      view_.Summaries[0],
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
  EXPECT_THAT(view_.Summaries[1], HasSubstr("第2次配置成功!\n\n"));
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
  EXPECT_THAT(view_.Summaries[0],
              HasSubstr("清除充电次数 = 0\n手持模式  ：垂直拼接参数 = 1 2 3 4\n"));
  EXPECT_THAT(view_.Summaries[0], HasSubstr("\n同步轮模式：垂直拼接参数 = -1 -2 -3 -4\n"));
  EXPECT_THAT(view_.Summaries[0], HasSubstr("\n定速模式  ：垂直拼接参数 = 0 18 18 18\n"));
}

TEST_F(ProductionRun, AllLanguagesAreSentAsAll) {
  Connect();
  form_.LanguageMask = AllLanguagesMask;
  form_.DefaultLanguageIndex = 28;
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  ASSERT_EQ(Frames().size(), 1u);
  EXPECT_THAT(FramePayload(Frames()[0]),
              HasSubstr("language setting=All\r\nlanguage default=Burmese\r\n"));
  EXPECT_THAT(Log(), HasSubstr(",sl=0x1fffffff,dl=Burmese,"));
  EXPECT_THAT(view_.Summaries[0], HasSubstr("支持语言 = 0x1fffffff\n默认语言 = Burmese\n"));
}

struct ProductNameCase {
  int PrivateLabelIndex;
  const char* ProductName;
};

void PrintTo(const ProductNameCase& row, std::ostream* out) { *out << row.ProductName; }

class PrivateLabelRun : public ProductionRun,
                        public ::testing::WithParamInterface<ProductNameCase> {};

TEST_P(PrivateLabelRun, ProductNameCarriesThePrivateLabelNumber) {
  Connect();
  form_.ModelIndex = PrivateLabelModelRow;
  form_.PrivateLabelIndex = GetParam().PrivateLabelIndex;
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  const std::string name = GetParam().ProductName;
  ASSERT_EQ(Frames().size(), 1u);
  EXPECT_THAT(FramePayload(Frames()[0]), ::testing::StartsWith("product name=" + name + "\r\n"));
  EXPECT_THAT(Log(), HasSubstr(" pt=" + name + ",sn="));
  EXPECT_THAT(view_.Summaries[0], HasSubstr("\n机器型号 = " + name + "\n"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Labels, PrivateLabelRun, ::testing::Values(
    ProductNameCase{6, "ODM_K7"},
    ProductNameCase{-1, "ODM_K0"},
    ProductNameCase{497, "ODM_K498"}),
    [](const auto& row) { return std::string(row.param.ProductName); });
// clang-format on

// Fault options of the simulator.
const std::vector<std::string> StopReading = {"--stop-after-bytes", "0"};
const std::vector<std::string> ShortReply = {"--short-reply-frame", "1"};
const std::vector<std::string> ReplyInHalves = {"--split-reply-frame", "1"};
const std::vector<std::string> RefuseFirst = {"--refuse-frame", "1"};
const std::vector<std::string> NeverAnswer = {"--silent-frame", "1"};

enum class Device {
  None,        // nothing behind the device root
  Simulator,   // the printer, with the case's fault options
  Unopenable,  // listed, but its node is gone
  NamedPipe,   // listed, but its node is a named pipe
  Stalled,     // it reads nothing and the line towards it is full
};

struct FailureCase {
  const char* Name;
  void (*Prepare)(ConfigurationForm&);
  Device Printer;
  std::vector<std::string> SimulatorArgs;
  ProductionOutcome Outcome;
  std::u16string Message;
  bool PastSerialStep;  // the time was written and the serial put back
  bool ChannelOpenAtMessage;
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.Name; }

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
  form.LanguageMask = AllLanguagesMask & ~(1u << 5);
  form.SpliceAllowed = true;
  for (auto& row : form.Splice) row.fill(-2147483647 - 1);
}

class FailedRun : public ProductionRun, public ::testing::WithParamInterface<FailureCase> {};

// Each failure as the operator meets it: the serial was sent by the run before (so this
// press advances it), the one message, and nothing left behind.
TEST_P(FailedRun, ShowsItsMessageAndLeavesNoTrace) {
  const FailureCase& c = GetParam();
  if (c.Printer == Device::None) Disconnect();
  if (c.Printer != Device::None) Connect(c.SimulatorArgs);
  if (c.Printer == Device::Unopenable) {
    for (const auto& entry : fs::directory_iterator(simulator_->deviceRoot() / "dev/usb")) {
      fs::remove(entry.path());
    }
  }
  if (c.Printer == Device::NamedPipe) {
    const fs::path node = simulator_->deviceRoot() / "dev/usb/lp0";
    fs::remove(node);
    ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
    view_.DeviceNode = node;
  }
  if (c.Printer == Device::Stalled) StallTheLine();
  form_.SerialText = u"E823050001";
  form_.SerialEdited = false;
  c.Prepare(form_);
  const std::u16string pressSerial = form_.SerialText;

  EXPECT_EQ(Press(), c.Outcome);

  ASSERT_FALSE(view_.Events.empty());
  EXPECT_EQ(view_.Events.back(), "message " + ToUtf8(c.Message));
  EXPECT_EQ(view_.Summaries.size(), 0u);
  EXPECT_EQ(form_.SerialText, pressSerial);
  EXPECT_FALSE(form_.SerialEdited);
  if (c.PastSerialStep) {
    EXPECT_EQ(view_.Events[0], "serial E823050002");
    EXPECT_EQ(view_.Events[1], "time 2023-05-30 09:15:02");
    EXPECT_EQ(view_.Events[2], "serial E823050001");
    EXPECT_EQ(view_.Events.size(), 4u);
  } else {
    EXPECT_EQ(view_.Events.size(), 1u);
  }
  if (view_.DeviceNode) {
    ASSERT_EQ(view_.OpenAtMessage.size(), 1u);
    EXPECT_EQ(view_.OpenAtMessage[0], c.ChannelOpenAtMessage ? 1 : 0);
    if (!c.ChannelOpenAtMessage) {
      EXPECT_EQ(Frames().size(), 0u) << "nothing may reach the printer";
    }
  }
  EXPECT_FALSE(fs::exists(logPath_));
  EXPECT_EQ(counter_.Current(), 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, FailedRun, ::testing::Values(
    FailureCase{"SerialLength", NineCharacters, Device::Simulator, {}, ProductionOutcome::SerialRefused, serial_messages::WrongLength, false, false},
    FailureCase{"SerialLineBreak", LineBreak, Device::Simulator, {}, ProductionOutcome::SerialRefused, serial_messages::InvalidCharacters, false, false},
    FailureCase{"SerialCounterZero", CounterZero, Device::Simulator, {}, ProductionOutcome::SerialRefused, serial_messages::CounterOutOfRange, false, false},
    FailureCase{"SerialCounterNegative", CounterNegative, Device::Simulator, {}, ProductionOutcome::SerialRefused, serial_messages::CounterOutOfRange, false, false},
    FailureCase{"SerialAtLimit", CounterAtLimit, Device::Simulator, {}, ProductionOutcome::SerialRefused, serial_messages::CounterAtLimit, false, false},
    FailureCase{"NoLanguage", NoLanguage, Device::Simulator, {}, ProductionOutcome::NoLanguage, production_messages::NoLanguage, true, false},
    FailureCase{"DefaultLanguage", DefaultNotChosen, Device::Simulator, {}, ProductionOutcome::DefaultLanguageNotChosen, production_messages::DefaultLanguage, true, false},
    FailureCase{"BlockTooLongWithPrinter", BlockTooLong, Device::Simulator, {}, ProductionOutcome::BlockTooLong, production_messages::BlockTooLong, true, false},
    FailureCase{"BlockTooLongWithoutPrinter", BlockTooLong, Device::None, {}, ProductionOutcome::BlockTooLong, production_messages::BlockTooLong, true, false},
    FailureCase{"NoPrinter", Nothing, Device::None, {}, ProductionOutcome::NotConnected, production_messages::NotConnected, true, false},
    FailureCase{"OpenFails", Nothing, Device::Unopenable, {}, ProductionOutcome::OpenFailed, production_messages::OpenFailed, true, false},
    FailureCase{"NodeIsANamedPipe", Nothing, Device::NamedPipe, {}, ProductionOutcome::OpenFailed, production_messages::OpenFailed, true, false},
    FailureCase{"WriteNotTaken", Nothing, Device::Stalled, StopReading, ProductionOutcome::WriteFailed, production_messages::WriteFailed, true, true},
    FailureCase{"ShortReply", Nothing, Device::Simulator, ShortReply, ProductionOutcome::ReplyFailed, production_messages::ReplyFailed, true, true},
    FailureCase{"ReplyInTwoPieces", Nothing, Device::Simulator, ReplyInHalves, ProductionOutcome::ReplyFailed, production_messages::ReplyFailed, true, true},
    FailureCase{"NoReply", Nothing, Device::Simulator, NeverAnswer, ProductionOutcome::ReplyFailed, production_messages::ReplyFailed, true, true},
    FailureCase{"Refused", Nothing, Device::Simulator, RefuseFirst, ProductionOutcome::Refused, production_messages::Refused, true, true}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

TEST_F(ProductionRun, WithoutAutoIncrementAFailureLeavesTheSerialAlone) {
  Disconnect();
  form_.AutoIncrement = false;
  form_.SerialEdited = false;
  EXPECT_EQ(Press(), ProductionOutcome::NotConnected);
  EXPECT_THAT(view_.Events, ElementsAre("time 2023-05-30 09:15:02",
                                        "message " + ToUtf8(production_messages::NotConnected)));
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
  EXPECT_THAT(view_.Summaries.back(), HasSubstr("第2次配置成功!"));
}

TEST_F(ProductionRun, TheTenThousandthRunIsNumberedInFull) {
  Connect();
  while (counter_.Current() < 10000) counter_.Take();
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  EXPECT_THAT(Log(), ::testing::StartsWith("[2023-05-30 09:15:02](10000) pt=K20,"));
  EXPECT_THAT(view_.Summaries[0], ::testing::StartsWith("第10000次配置成功!\n\n"));
  EXPECT_EQ(counter_.Current(), 10001);
}

TEST_F(ProductionRun, EarlierLogContentIsKept) {
  Connect();
  { std::ofstream(logPath_, std::ios::binary) << "[2023-05-29 17:00:00](0001) pt=K20\r\n"; }
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  EXPECT_THAT(Log(), ::testing::StartsWith("[2023-05-29 17:00:00](0001) pt=K20\r\n"
                                           "[2023-05-30 09:15:02](0001) pt=K20,"));
}

// The printer answers the first frame only after the run gave up on it, and refuses the
// second: the second run, started at once, must not take the first answer for its own.
struct LateReplyCase {
  const char* Name;
  int LateMs;  // the first run's read bound is 300 ms
  ProductionOutcome SecondOutcome;
  const char16_t* SecondMessage;
};

void PrintTo(const LateReplyCase& row, std::ostream* out) { *out << row.Name; }

class LateReplyRun : public ProductionRun, public ::testing::WithParamInterface<LateReplyCase> {};

TEST_P(LateReplyRun, DoesNotTurnTheNextRefusedRunIntoSuccess) {
  const LateReplyCase& c = GetParam();
  Connect({"--late-frame", "1", "--late-ms", std::to_string(c.LateMs), "--refuse-frame", "2"});
  link_.Timeouts.Read = std::chrono::milliseconds(300);
  EXPECT_EQ(Press(), ProductionOutcome::ReplyFailed);
  // Long enough for the second run to be still reading when the latest reply comes.
  link_.Timeouts.Read = std::chrono::milliseconds(3000);
  EXPECT_EQ(Press(), c.SecondOutcome);
  EXPECT_EQ(view_.Events.back(), "message " + ToUtf8(c.SecondMessage));
  EXPECT_EQ(view_.Summaries.size(), 0u);
  EXPECT_FALSE(fs::exists(logPath_));
  EXPECT_EQ(counter_.Current(), 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LateReplyRun, ::testing::Values(
    // Still on its way when the second run opens the printer: discarded while the line
    // settles, and the second frame gets its own answer.
    LateReplyCase{"WhileTheNextRunOpens", 500, ProductionOutcome::Refused, production_messages::Refused},
    // Later than the line's quiet time, but within the first run's bound and the grace
    // period: the second run's open waits for it and discards it.
    LateReplyCase{"WithinTheGrace", 1300, ProductionOutcome::Refused, production_messages::Refused},
    // Later than the bound and the grace, after the second frame was sent, with that
    // frame's answer right behind it: two answers to one frame, neither trusted.
    LateReplyCase{"AfterTheNextRunSent", 300 + build::LateReplyGraceMs + 1500, ProductionOutcome::ReplyFailed, production_messages::ReplyFailed}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

// The reply's second half comes after the run took the first: the next run must not read
// it as the start of its own answer.
TEST_F(ProductionRun, TheRestOfASplitReplyDoesNotAnswerTheNextRun) {
  Connect({"--split-reply-frame", "1"});
  EXPECT_EQ(Press(), ProductionOutcome::ReplyFailed);
  form_.SerialText = u"E823050005";
  form_.SerialEdited = true;
  ASSERT_EQ(Press(), ProductionOutcome::Success);
  EXPECT_THAT(Log(), HasSubstr("sn=E823050005,"));
}

// The same when the first run was another process of this station: the mark lies in the
// per-user runtime folder.
TEST_F(ProductionRun, AnotherProcesssUnsettledExchangeMakesThisRunWaitForQuiet) {
  TempDir runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string before = saved != nullptr ? saved : "";
  ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1), 0);
  Connect({"--split-reply-frame", "1"});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(Press() == ProductionOutcome::ReplyFailed ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  form_.SerialText = u"E823050005";
  form_.SerialEdited = true;
  const ProductionOutcome second = Press();
  if (saved != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ASSERT_EQ(second, ProductionOutcome::Success);
  EXPECT_THAT(Log(), HasSubstr("sn=E823050005,"));
  EXPECT_TRUE(fs::is_empty(runtime.path())) << "a clean exchange leaves no mark";
}

enum class LogObstacle { Folder, Locked, ReadOnly, NamedPipe, FullDisk };

void PrintTo(LogObstacle obstacle, std::ostream* out) { *out << static_cast<int>(obstacle); }

class LogFailedRun : public ProductionRun, public ::testing::WithParamInterface<LogObstacle> {};

// The printer is configured: the run counts, shows its summary and then says that the
// factory's record of it is missing, and where the log is.
TEST_P(LogFailedRun, SucceedsAndThenWarns) {
  Connect();
  std::optional<int> lockHolder;
  std::optional<testing::SmallFileSystem> disk;
  std::string kept = "kept\r\n";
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
    case LogObstacle::NamedPipe:
      // With no reader a write-only open would wait for one.
      ASSERT_EQ(::mkfifo(logPath_.c_str(), 0600), 0);
      break;
    case LogObstacle::FullDisk: {
      // The log's folder on a disk that is full but for a few bytes of the log's last block:
      // the line is cut short there, and what fitted is taken back.
      disk.emplace(folder_.path(), 64 * 1024);
      if (!disk->mounted()) GTEST_SKIP() << disk->reason();
      kept.assign(disk->BlockSize() - 10, 'k');
      kept.replace(kept.size() - 2, 2, "\r\n");
      std::ofstream(logPath_, std::ios::binary) << kept;
      ASSERT_TRUE(disk->Fill());
      break;
    }
  }

  EXPECT_EQ(Press(), ProductionOutcome::SuccessLogFailed);
  if (lockHolder) ::close(*lockHolder);

  EXPECT_THAT(view_.Events, ElementsAre("time 2023-05-30 09:15:02", "summary",
                                        "message " + ToUtf8(production_messages::LogFailed) +
                                            "\n日志文件：" + logPath_.string()));
  EXPECT_THAT(view_.Summaries[0], ::testing::StartsWith("第1次配置成功!"));
  EXPECT_EQ(counter_.Current(), 2);
  EXPECT_EQ(form_.SerialText, u"E823050001");
  EXPECT_EQ(Frames().size(), 1u);
  if (GetParam() != LogObstacle::Folder && GetParam() != LogObstacle::NamedPipe) {
    EXPECT_EQ(Log(), kept);
  }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, LogFailedRun,
                         ::testing::Values(LogObstacle::Folder, LogObstacle::Locked,
                                           LogObstacle::ReadOnly, LogObstacle::NamedPipe,
                                           LogObstacle::FullDisk),
                         [](const auto& row) {
                           switch (row.param) {
                             case LogObstacle::Folder:
                               return std::string("Folder");
                             case LogObstacle::Locked:
                               return std::string("Locked");
                             case LogObstacle::NamedPipe:
                               return std::string("NamedPipe");
                             case LogObstacle::FullDisk:
                               return std::string("FullDisk");
                             default:
                               return std::string("ReadOnly");
                           }
                         });

}  // namespace
}  // namespace tavrin

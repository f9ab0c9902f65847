// tavrin-cli produce as automation calls it: a real process in its own working folder,
// against the printer simulator, judged by exit code, standard output, standard error
// and the log it leaves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/serial_rules.h"
#include "core/text.h"
#include "device/device_link.h"
#include "production/production_run.h"
#include "records/records.h"
#include "support/read_file.h"
#include "support/run_program.h"
#include "support/simulator.h"
#include "support/small_file_system.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::ReadFile;
using testing::SimulatorProcess;
using testing::TempDir;

using testing::Finished;

// Every error line of the twin starts with its name, also each line of a message of the run
// that has several.
std::string ErrorLines(const std::string& text) {
  std::string lines = "tavrin-cli: ";
  for (const char c : text) lines += c == '\n' ? std::string("\ntavrin-cli: ") : std::string(1, c);
  return lines + "\n";
}
std::string ErrorLines(const std::u16string& text) { return ErrorLines(ToUtf8(text)); }

Finished RunCli(const fs::path& folder, std::vector<std::string> args) {
  return testing::RunProgram(TAVRIN_CLI_PATH, std::move(args), folder);
}

class ProduceCommand : public ::testing::Test {
 protected:
  void Connect(std::vector<std::string> simulatorArgs = {}) {
    simulator_ = std::make_unique<SimulatorProcess>(std::move(simulatorArgs));
  }
  Finished Produce(std::vector<std::string> args) {
    args.insert(args.begin(), "produce");
    if (simulator_) {
      args.push_back("--device-root");
      args.push_back(simulator_->deviceRoot().string());
    }
    return RunCli(folder_.path(), std::move(args));
  }
  fs::path LogPath() const { return folder_.path() / "TavrinLog.txt"; }

  TempDir folder_;
  std::unique_ptr<SimulatorProcess> simulator_;
};

constexpr char Time[] = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";

TEST_F(ProduceCommand, ConfiguresPrintsTheSummaryAndLogs) {
  Connect();
  const Finished run = Produce({"--serial", "E823050007", "--languages", "Chinese,English",
                                "--default-language", "English", "--keep-charge-count"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  EXPECT_THAT(run.Out,
              MatchesRegex(std::string("第1次配置成功!\n\n机器型号 = K20\n序列号 = E823050007\n"
                                       "系统时间 = ") +
                           Time +
                           "\n支持语言 = 0x3\n默认语言 = English\n清除打印次数 = 1\n"
                           "清除充电次数 = 0\n"));
  EXPECT_THAT(ReadFile(LogPath()),
              MatchesRegex(std::string("\\[") + Time +
                           "\\]\\(0001\\) pt=K20,sn=E823050007,sl=0x3,dl=English,cpt=1,cct=0\r\n"));
  const auto frames = simulator_->TextFrames();
  ASSERT_EQ(frames.size(), 1u);
  const std::string payload(frames[0].begin() + 50, frames[0].end() - 9);
  EXPECT_THAT(payload, HasSubstr("serial number=E823050007\r\n"));
  EXPECT_THAT(payload, HasSubstr("language setting=Chinese English\r\n"));
}

TEST_F(ProduceCommand, EveryRunAppendsToTheLogOfTheWorkingFolder) {
  Connect();
  ASSERT_EQ(Produce({"--serial", "E823050001"}).ExitCode, 0);
  ASSERT_EQ(Produce({"--serial", "E823050002", "--splice"}).ExitCode, 0);
  const std::string log = ReadFile(LogPath());
  EXPECT_THAT(log, HasSubstr("](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n"));
  // A new process starts counting at 1 again, and the earlier line stays.
  EXPECT_THAT(log, HasSubstr("](0001) pt=K20,sn=E823050002,sl=0x1,dl=Chinese,cpt=1,cct=1 s0=0 18"));
}

struct FailureCase {
  const char* Name;
  bool Printer;  // false: nothing behind the device root
  std::vector<std::string> SimulatorArgs;
  std::vector<std::string> Args;
  std::u16string Message;
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.Name; }

class ProduceFailure : public ProduceCommand, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ProduceFailure, PrintsTheRunsMessageAndExitsOne) {
  const FailureCase& c = GetParam();
  std::vector<std::string> args = c.Args;
  if (c.Printer) {
    Connect(c.SimulatorArgs);
  } else {
    args.push_back("--device-root");
    args.push_back(folder_.path().string());  // no sys/ or dev/ in it
  }
  const Finished run = Produce(args);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, ErrorLines(c.Message));
  EXPECT_FALSE(fs::exists(LogPath()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Messages, ProduceFailure, ::testing::Values(
    FailureCase{"NoPrinter", false, {}, {"--serial", "E823050001"}, production_messages::NotConnected},
    FailureCase{"Refused", true, {"--refuse-frame", "1"}, {"--serial", "E823050001"}, production_messages::Refused},
    FailureCase{"SerialLength", true, {}, {"--serial", "E8230500011"}, serial_messages::WrongLength},
    FailureCase{"SerialCounter", true, {}, {"--serial", "E823050000"}, serial_messages::CounterOutOfRange}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

// Two programs on one printer: while this one holds it, the twin's run fails to open it,
// says why, and sends nothing; once it is let go, the twin's run configures it.
TEST_F(ProduceCommand, APrinterHeldByAnotherProgramIsNotOpened) {
  Connect();
  const DeviceLinkSettings settings = simulator_->LinkSettings();
  const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(settings);
  OpenedPrinter held = OpenPrinter(*platform, settings);
  ASSERT_EQ(held.Outcome, OpenOutcome::Open);

  const Finished refused = Produce({"--serial", "E823050001"});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Out, "");
  EXPECT_EQ(refused.Err, ErrorLines("cannot open " + ToUtf8(held.Located.DevicePath) +
                                    ": the printer is in use by another program\n设备打开失败"));
  EXPECT_FALSE(fs::exists(LogPath()));
  EXPECT_EQ(simulator_->TextFrames().size(), 0u);

  held.Channel.reset();
  const Finished run = Produce({"--serial", "E823050001"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(simulator_->TextFrames().size(), 1u);
}

// The log is TavrinLog.txt of the working folder; the warning names its full path.
TEST_F(ProduceCommand, ALogThatCannotBeWrittenIsReportedWithItsPathAndExitThree) {
  Connect();
  fs::create_directory(LogPath());
  const Finished run = Produce({"--serial", "E823050001"});
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_THAT(run.Out, ::testing::StartsWith("第1次配置成功!\n\n机器型号 = K20\n"));
  EXPECT_EQ(run.Err, ErrorLines(ToUtf8(production_messages::LogFailed) + "\n日志文件：" +
                                (fs::canonical(folder_.path()) / "TavrinLog.txt").string()));
  EXPECT_EQ(simulator_->TextFrames().size(), 1u);
}

// Records that take the claim on the serial but refuse the run's record: the printer is
// configured and logged, the warning names the records' file by its full path (it was
// given relative to the working folder), and the exit code says so.
TEST_F(ProduceCommand, ARunThatCannotBeRecordedNamesTheRecordsAndExitsFive) {
  Connect();
  const fs::path file = folder_.path() / "TavrinRecords.db";
  {
    std::string error;
    const auto records = records::OpenRecords(file.string(), error);
    ASSERT_TRUE(records && records->HighestCounter("E82305").has_value()) << error;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const int made = sqlite3_exec(db,
                                "CREATE TRIGGER refuse_runs BEFORE INSERT ON production_runs "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(made, SQLITE_OK);

  const Finished run = Produce({"--serial", "E823050001", "--records", "TavrinRecords.db"});
  EXPECT_EQ(run.ExitCode, 5);
  EXPECT_THAT(run.Out, ::testing::StartsWith("第1次配置成功!\n"));
  // The records' full path and the library's reason: here the trigger's word.
  EXPECT_EQ(run.Err, ErrorLines(ToUtf8(production_messages::NotRecorded) + "\n生产记录数据库：" +
                                (fs::canonical(folder_.path()) / "TavrinRecords.db").string() +
                                ": refused"));
  EXPECT_THAT(ReadFile(LogPath()), HasSubstr("sn=E823050001,"));
  EXPECT_EQ(simulator_->TextFrames().size(), 1u);
}

// The twin asks nobody: a serial another printer has, or records it cannot check, end
// the run before anything is sent, unless the call says otherwise. It says what it refused
// and which option says yes, never the window's question.
TEST_F(ProduceCommand, AReusedSerialIsRefusedUnlessAllowed) {
  Connect({"--serial", "PRN-A"});
  ASSERT_EQ(Produce({"--serial", "E823050001", "--station", "line-1"}).ExitCode, 0);
  ASSERT_TRUE(fs::exists(folder_.path() / "TavrinRecords.db"));
  const std::string log = ReadFile(LogPath());

  Connect({"--serial", "PRN-B"});
  Finished run = Produce({"--serial", "E823050001", "--station", "line-2"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_THAT(run.Err, MatchesRegex(std::string("tavrin-cli: 序列号E823050001已于") + Time +
                                    "在line-1配置过; nothing sent: --allow-reused-serial sends "
                                    "it all the same\n"));
  EXPECT_TRUE(simulator_->TextFrames().empty());
  EXPECT_EQ(ReadFile(LogPath()), log);

  run = Produce({"--serial", "E823050001", "--station", "line-2", "--allow-reused-serial"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_THAT(run.Out, ::testing::StartsWith("第1次配置成功!"));
  EXPECT_THAT(run.Err,
              MatchesRegex(std::string("tavrin-cli: 序列号E823050001已于") + Time +
                           "在line-1配置过; sent all the same \\(--allow-reused-serial\\)\n"));
  EXPECT_EQ(simulator_->TextFrames().size(), 1u);
}

TEST_F(ProduceCommand, UnreachableRecordsEndTheRunUnlessRecordsAreOff) {
  Connect();
  const std::string unreachable = (folder_.path() / "no-such-folder" / "r.db").string();
  Finished run = Produce({"--serial", "E823050001", "--records", unreachable});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err,
            "tavrin-cli: 生产记录不可用，无法检查序列号是否重复; nothing sent: --records none "
            "configures without records\ntavrin-cli: 生产记录数据库：" +
                unreachable + ": unable to open database file\n");
  EXPECT_TRUE(simulator_->TextFrames().empty());
  EXPECT_FALSE(fs::exists(LogPath()));

  // Records off: exactly the run of the release before records, and no records file.
  run = Produce({"--serial", "E823050001", "--records", "none"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(simulator_->TextFrames().size(), 1u);
  EXPECT_FALSE(fs::exists(folder_.path() / "TavrinRecords.db"));
}

// The printer is configured and logged, but the records, on a disk that fills up while the
// printer is still answering, cannot take the run that they gave the serial to: the summary,
// the records' message, and exit code 5.
TEST_F(ProduceCommand, RecordsThatFailAfterTheClaimAreReportedWithExitFive) {
  const fs::path disk = folder_.path() / "records-disk";
  fs::create_directory(disk);
  testing::SmallFileSystem small(disk, 1024 * 1024);
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  // A late reply: the claim is made before the frame is sent, the run recorded after the
  // reply, and the disk fills in between.
  Connect({"--late-frame", "1", "--late-ms", "1500"});
  const std::string records = (disk / "TavrinRecords.db").string();
  Finished run;
  std::thread produce([&] { run = Produce({"--serial", "E823050001", "--records", records}); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (simulator_->TextFrames().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool sent = !simulator_->TextFrames().empty();
  const bool filled = sent && small.Fill();
  produce.join();
  ASSERT_TRUE(sent) << run.Err;
  ASSERT_TRUE(filled);

  EXPECT_EQ(run.ExitCode, 5) << run.Err;
  EXPECT_THAT(run.Out, ::testing::StartsWith("第1次配置成功!\n\n机器型号 = K20\n"));
  EXPECT_EQ(run.Err, ErrorLines(ToUtf8(production_messages::NotRecorded) + "\n生产记录数据库：" +
                                (fs::canonical(disk) / "TavrinRecords.db").string() +
                                ": database or disk is full"));
  EXPECT_THAT(ReadFile(LogPath()), HasSubstr("](0001) pt=K20,sn=E823050001,"));
  EXPECT_EQ(simulator_->TextFrames().size(), 1u);
}

struct UsageCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Mentions;  // what the text must name for the user to mend the call
};

void PrintTo(const UsageCase& row, std::ostream* out) { *out << row.Name; }

class ProduceUsage : public ProduceCommand, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ProduceUsage, ExitsTwoWithoutTouchingAnything) {
  // A printer that a mistaken call must not reach.
  Connect();
  std::vector<std::string> args = GetParam().Args;
  if (std::find(args.begin(), args.end(), "--device-root") == args.end()) {
    args.insert(args.end(), {"--device-root", simulator_->deviceRoot().string()});
  }
  const Finished run = RunCli(folder_.path(), args);
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_THAT(run.Err, HasSubstr(GetParam().Mentions));
  // One error line, marked as every error line of the twin is.
  EXPECT_THAT(run.Err, MatchesRegex("tavrin-cli: [^\n]+\n"));
  EXPECT_FALSE(fs::exists(LogPath()));
  EXPECT_TRUE(simulator_->TextFrames().empty());
}

// An operator outside group lp: the node exists but the system refuses it. The run keeps
// its message, adds the node and the way to access, and the twin gives the system's reason.
// As root the twin runs as nobody; as another user it runs as that user, whom a node of
// mode 0000 refuses as well.
class UnprivilegedTwin : public ProduceCommand, public ::testing::WithParamInterface<const char*> {
 protected:
  Finished RunUnprivileged(std::vector<std::string> args) {
    if (::geteuid() != 0) return RunCli(folder_.path(), std::move(args));
    args.insert(args.begin(),
                {"--reuid=65534", "--regid=65534", "--clear-groups", "--", TAVRIN_CLI_PATH});
    return testing::RunProgram(setpriv_, std::move(args), folder_.path());
  }
  std::string setpriv_;
};

TEST_P(UnprivilegedTwin, NamesTheNodeAndTheFixWhenAccessIsDenied) {
  if (::geteuid() == 0) {
    for (const char* candidate : {"/usr/bin/setpriv", "/bin/setpriv"}) {
      if (::access(candidate, X_OK) == 0) setpriv_ = candidate;
    }
    if (setpriv_.empty()) GTEST_SKIP() << "no setpriv to run the twin as an unprivileged user";
    const Finished probe = testing::RunProgram(
        setpriv_, {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/bin/true"},
        folder_.path());
    if (probe.ExitCode != 0) GTEST_SKIP() << "setpriv cannot switch users here: " << probe.Err;
  }
  Connect();
  const fs::path root = simulator_->deviceRoot();
  const fs::path node = root / "dev/usb/lp0";
  ASSERT_TRUE(fs::exists(node));
  // Every folder on the way open to all, the node itself to nobody.
  for (const fs::path& folder : {root.parent_path(), root, folder_.path()}) {
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  fs::permissions(node, fs::perms::none);

  const std::string verb = GetParam();
  std::vector<std::string> args = {verb};
  if (verb == "produce") {
    args.insert(args.end(), {"--serial", "E823050001"});
  } else {
    args.insert(args.end(), {"--folder", folder_.path().string(), "--type", "jobs"});
  }
  args.insert(args.end(), {"--device-root", root.string()});
  const Finished run = RunUnprivileged(args);

  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_EQ(run.Out, "");
  const std::string path = node.string();
  EXPECT_EQ(run.Err, "tavrin-cli: cannot open " + path + ": Permission denied\ntavrin-cli: " +
                         ToUtf8(production_messages::OpenFailed) + "\ntavrin-cli: 没有权限打开" +
                         path +
                         "：请将操作员加入lp组并重新登录，或安装软件包的udev规则"
                         "60-tavrin-printer.rules\n");
  EXPECT_TRUE(simulator_->TextFrames().empty());
  EXPECT_FALSE(fs::exists(LogPath()));
}

INSTANTIATE_TEST_SUITE_P(Verbs, UnprivilegedTwin, ::testing::Values("produce", "import"));

// clang-format off
INSTANTIATE_TEST_SUITE_P(Errors, ProduceUsage, ::testing::Values(
    UsageCase{"UnknownOption", {"produce", "--serial", "E823050001", "--colour", "red"}, "--colour"},
    UsageCase{"NoTimeOption", {"produce", "--serial", "E823050001", "--time", "2023-05-30 09:15:02"}, "--time"},
    UsageCase{"MissingDeviceRoot", {"produce", "--serial", "E823050001", "--device-root", "/nonexistent/tavrin"}, "/nonexistent/tavrin"},
    UsageCase{"UnknownModel", {"produce", "--serial", "E823050001", "--model", "K99"}, "K99"},
    UsageCase{"UnknownLanguage", {"produce", "--serial", "E823050001", "--languages", "Klingon"}, "Klingon"},
    // Languages the call contradicts itself on are found before the printer is looked for.
    UsageCase{"NoLanguage", {"produce", "--serial", "E823050001", "--languages", ""}, "--languages: no language given"},
    UsageCase{"DefaultNotChosen", {"produce", "--serial", "E823050001", "--languages", "English,German", "--default-language", "Chinese"}, "--default-language: Chinese is not one of --languages English,German"},
    UsageCase{"UnknownVerb", {"configure"}, "configure"},
    // Each process starts afresh: a default serial would give every printer the same one.
    UsageCase{"NoSerial", {"produce"}, "--serial"}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

}  // namespace
}  // namespace tavrin

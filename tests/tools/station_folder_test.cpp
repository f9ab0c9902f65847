// tavrin-cli produce in a station folder that a group shares, set up as the Debian package
// sets up /var/lib/tavrin for group lp (root's, the group's, setgid, group-writable): the
// log and the records that one operator's run creates stay the group's to write, whatever
// the operator's umask, so the next operator appends to the same log and writes the same
// records, SQLite's WAL and shared-memory files included; a line profile written there stays
// the group's to change. Elsewhere new files keep the umask's rights.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/records.h"
#include "support/read_file.h"
#include "support/run_program.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using testing::ReadFile;
using testing::SimulatorProcess;
using testing::TempDir;

constexpr char LogName[] = "TavrinLog.txt";
constexpr char Setpriv[] = "/usr/bin/setpriv";
constexpr char Useradd[] = "/usr/sbin/useradd";
constexpr char Userdel[] = "/usr/sbin/userdel";
// An operator's umask that would leave new files to their maker alone.
constexpr mode_t OperatorUmask = 022;

// Sets the process's umask for the test: the programs run here inherit it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

struct FileRights {
  mode_t Mode = 0;  // permission bits only
  uid_t Owner = 0;
  gid_t Group = 0;
};

std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(mode));
  return text;
}

std::optional<FileRights> RightsOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileRights{info.st_mode & 07777, info.st_uid, info.st_gid};
}

// The log's lines, without their CR LF.
std::vector<std::string> LogLines(const fs::path& log) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(log));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "station serial outcome" of every recorded run, sorted: runs of the same second may be
// read in either order.
std::vector<std::string> RecordedRuns(const fs::path& file) {
  std::string error;
  const auto records = records::OpenRecords(file.string(), error);
  std::vector<std::string> runs;
  if (records == nullptr) {
    ADD_FAILURE() << error;
    return runs;
  }
  const bool read = records->ForEachRecord({}, [&](const records::RecordRow& row) {
    if (row.Kind == records::RecordRow::Type::Run) {
      runs.push_back(row.Run.Station + " " + row.Run.Serial + " " + row.Run.Outcome);
    }
    return true;
  });
  EXPECT_TRUE(read) << "the records cannot be read";
  std::sort(runs.begin(), runs.end());
  return runs;
}

std::vector<std::string> ProduceArguments(const SimulatorProcess& printer,
                                          const std::string& serial, const std::string& station) {
  return {"produce",
          "--serial",
          serial,
          "--station",
          station,
          "--device-root",
          printer.deviceRoot().string()};
}

// --- Any account: what the files get from the folder they are made in. ---

struct FolderCase {
  const char* Name;
  mode_t FolderMode;
  mode_t FileMode;  // of the log and the records made there under umask 022
};

void PrintTo(const FolderCase& row, std::ostream* out) { *out << row.Name; }

// Each test in a station folder of its own, with the case's mode.
class FolderRights : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::create_directory(station_));
    ASSERT_EQ(::chmod(station_.c_str(), GetParam().FolderMode), 0);
    const std::optional<FileRights> folder = RightsOf(station_);
    ASSERT_TRUE(folder);
    folderGroup_ = folder->Group;
  }

  TempDir base_;
  const fs::path station_ = base_.path() / "station";
  gid_t folderGroup_ = 0;
};

// clang-format off
const FolderCase FolderCases[] = {
    {"SetgidFolderMakesGroupWritableFiles", 02775, 0664},
    {"SetgidFolderWithoutOthersStillSharesWithTheGroup", 02770, 0664},
    {"PlainFolderLeavesTheUmaskToDecide", 0775, 0644},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(StationFolder, FolderRights, ::testing::ValuesIn(FolderCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_P(FolderRights, OfTheLogAndTheRecords) {
  const FolderCase& row = GetParam();
  const fs::path& station = station_;

  SimulatorProcess printer;
  Finished run;
  {
    const ScopedUmask mask(OperatorUmask);
    run = testing::RunProgram(TAVRIN_CLI_PATH, ProduceArguments(printer, "E823050001", "line-1"),
                              station);
  }
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");

  for (const char* name : {LogName, records::DefaultLocation}) {
    const std::optional<FileRights> file = RightsOf(station / name);
    ASSERT_TRUE(file) << name << " was not made";
    EXPECT_EQ(Octal(file->Mode), Octal(row.FileMode)) << name;
    EXPECT_EQ(file->Group, folderGroup_) << name;
  }
  EXPECT_EQ(LogLines(station / LogName).size(), 1u);
  EXPECT_EQ(RecordedRuns(station / records::DefaultLocation),
            std::vector<std::string>{"line-1 E823050001 success"});
}

// A profile written there, and written again over the first: the rename keeps the rights
// of the new file, so each one must have them.
TEST_P(FolderRights, OfAProfileWritten) {
  const FolderCase& row = GetParam();
  const fs::path& station = station_;

  const ScopedUmask mask(OperatorUmask);
  for (const char* serial : {"E823050001", "E823060001"}) {
    const Finished written = testing::RunProgram(
        TAVRIN_CLI_PATH, {"line", "--write-profile", "line-1.toml", "--serial", serial}, station);
    ASSERT_EQ(written.ExitCode, 0) << written.Err;
    const std::optional<FileRights> file = RightsOf(station / "line-1.toml");
    ASSERT_TRUE(file) << "the profile was not made";
    EXPECT_EQ(Octal(file->Mode), Octal(row.FileMode)) << serial;
    EXPECT_EQ(file->Group, folderGroup_) << serial;
    EXPECT_NE(ReadFile(station / "line-1.toml").find(serial), std::string::npos);
  }
  // Nothing of the write is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(station), fs::directory_iterator()), 1);
}

// --- Two operator accounts in group lp, made for the test: root only. ---

constexpr const char* Operators[] = {"tavrin-test-op1", "tavrin-test-op2"};

class SharedStation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "making the two operator accounts (useradd) and running as them "
                      "(setpriv) needs root, as in CI";
    }
    for (const char* tool : {Setpriv, Useradd, Userdel}) {
      if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    }
    const group* lp = ::getgrnam("lp");
    if (lp == nullptr) GTEST_SKIP() << "this system has no group lp";
    lpGroup_ = lp->gr_gid;

    for (const char* name : Operators) {
      RemoveAccount(name);  // left over from an interrupted run
      const Finished added =
          testing::RunProgram(Useradd,
                              {"--system", "--no-create-home", "--user-group", "--groups", "lp",
                               "--shell", "/usr/sbin/nologin", name},
                              base_.path());
      ASSERT_EQ(added.ExitCode, 0) << "useradd " << name << ": " << added.Err;
      made_.push_back(name);
      const passwd* account = ::getpwnam(name);
      ASSERT_NE(account, nullptr) << name;
      uids_.push_back(account->pw_uid);
    }

    // The folders above the station and the simulator's tree stay readable for others.
    ASSERT_EQ(::chmod(base_.path().c_str(), 0755), 0);
    station_ = base_.path() / "station";
    ASSERT_TRUE(fs::create_directory(station_));
    ASSERT_EQ(::chown(station_.c_str(), 0, lpGroup_), 0);
    ASSERT_EQ(::chmod(station_.c_str(), 02775), 0);
  }

  void TearDown() override {
    for (const std::string& name : made_) RemoveAccount(name);
  }

  void RemoveAccount(const std::string& name) {
    if (::getpwnam(name.c_str()) != nullptr) {
      const Finished removed = testing::RunProgram(Userdel, {name}, base_.path());
      EXPECT_EQ(removed.ExitCode, 0) << "userdel " << name << ": " << removed.Err;
    }
  }

  // A printer whose node group lp may open, as the package's udev rule gives it.
  std::unique_ptr<SimulatorProcess> Printer(std::vector<std::string> faults = {}) {
    auto printer = std::make_unique<SimulatorProcess>(std::move(faults));
    const fs::path root = printer->deviceRoot();
    EXPECT_EQ(::chmod(root.parent_path().c_str(), 0755), 0);
    for (const fs::directory_entry& node : fs::directory_iterator(root / "dev/usb")) {
      const fs::path terminal = fs::canonical(node.path());
      EXPECT_EQ(::chown(terminal.c_str(), 0, lpGroup_), 0) << terminal;
      EXPECT_EQ(::chmod(terminal.c_str(), 0660), 0) << terminal;
    }
    return printer;
  }

  // The command line that runs tavrin-cli as operator `index`, with the groups of the account.
  std::vector<std::string> AsOperator(std::size_t index, std::vector<std::string> cli) const {
    std::vector<std::string> args = {std::string("--reuid=") + Operators[index],
                                     std::string("--regid=") + Operators[index], "--init-groups",
                                     TAVRIN_CLI_PATH};
    args.insert(args.end(), cli.begin(), cli.end());
    return args;
  }

  Finished RunAs(std::size_t index, std::vector<std::string> cli) {
    const ScopedUmask mask(OperatorUmask);
    return testing::RunProgram(Setpriv, AsOperator(index, std::move(cli)), station_);
  }

  // The station's files are group lp's to write, and were made by the first operator.
  void ExpectSharedFile(const fs::path& path) const {
    const std::optional<FileRights> file = RightsOf(path);
    ASSERT_TRUE(file) << path << " is not there";
    EXPECT_EQ(Octal(file->Mode), "0664") << path;
    EXPECT_EQ(file->Group, lpGroup_) << path;
    EXPECT_EQ(file->Owner, uids_.at(0)) << path;
  }

  TempDir base_;
  fs::path station_;
  gid_t lpGroup_ = 0;
  std::vector<std::string> made_;
  std::vector<uid_t> uids_;
};

TEST_F(SharedStation, TwoOperatorsInTurnWriteOneLogAndOneRecordsFile) {
  const auto printer = Printer();
  const Finished first = RunAs(0, ProduceArguments(*printer, "E823050001", "line-1"));
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  EXPECT_EQ(first.Err, "");
  const Finished second = RunAs(1, ProduceArguments(*printer, "E823050002", "line-1"));
  ASSERT_EQ(second.ExitCode, 0) << second.Err;
  EXPECT_EQ(second.Err, "") << "the second operator's run warned";

  ExpectSharedFile(station_ / LogName);
  ExpectSharedFile(station_ / records::DefaultLocation);
  const std::vector<std::string> lines = LogLines(station_ / LogName);
  ASSERT_EQ(lines.size(), 2u) << ReadFile(station_ / LogName);
  EXPECT_NE(lines[0].find("sn=E823050001"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("sn=E823050002"), std::string::npos) << lines[1];
  EXPECT_EQ(RecordedRuns(station_ / records::DefaultLocation),
            (std::vector<std::string>{"line-1 E823050001 success", "line-1 E823050002 success"}));
}

// One operator's run still holds the records open (its printer answers late), with its WAL
// and shared-memory files, when the other operator's run writes to them.
TEST_F(SharedStation, ASecondOperatorWritesTheRecordsWhileTheFirstHoldsThemOpen) {
  const auto late = Printer({"--late-frame", "1", "--late-ms", "8000"});
  const auto prompt = Printer();

  // The first operator's run, in the background.
  const fs::path firstErr = base_.path() / "first.err";
  std::vector<std::string> args = AsOperator(0, ProduceArguments(*late, "E823050001", "line-1"));
  args.insert(args.begin(), Setpriv);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t first = -1;
  {
    const ScopedUmask mask(OperatorUmask);
    first = ::fork();
    if (first == 0) {
      const int err = ::open(firstErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int out = ::open("/dev/null", O_WRONLY);
      if (err < 0 || out < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
          ::chdir(station_.c_str()) != 0) {
        ::_exit(127);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ASSERT_GT(first, 0);
  const auto reap = [&](std::chrono::seconds limit) -> std::optional<int> {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(first, &status, WNOHANG);
      if (done == first) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };

  // Its claim on the serial is written before the frame goes out: the WAL is there then.
  const fs::path wal = station_ / (std::string(records::DefaultLocation) + "-wal");
  const fs::path shm = station_ / (std::string(records::DefaultLocation) + "-shm");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(wal) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool held = fs::exists(wal) && fs::exists(shm);
  if (held) {
    ExpectSharedFile(station_ / records::DefaultLocation);
    ExpectSharedFile(wal);
    ExpectSharedFile(shm);

    const Finished second = RunAs(1, ProduceArguments(*prompt, "E823050002", "line-2"));
    EXPECT_EQ(second.ExitCode, 0) << second.Err;
    EXPECT_EQ(second.Err, "") << "the second operator's run warned";
    EXPECT_FALSE(reap(std::chrono::seconds(0)))
        << "the first run ended before the second: its records were not held open meanwhile";
  }
  const std::optional<int> firstExit = reap(std::chrono::seconds(60));
  if (!firstExit) {
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
  }
  ASSERT_TRUE(held) << "the first run's WAL and shared-memory files did not appear: "
                    << ReadFile(firstErr);
  ASSERT_EQ(firstExit, 0) << ReadFile(firstErr);
  EXPECT_EQ(ReadFile(firstErr), "");

  EXPECT_EQ(LogLines(station_ / LogName).size(), 2u) << ReadFile(station_ / LogName);
  EXPECT_EQ(RecordedRuns(station_ / records::DefaultLocation),
            (std::vector<std::string>{"line-1 E823050001 success", "line-2 E823050002 success"}));
}

}  // namespace
}  // namespace tavrin

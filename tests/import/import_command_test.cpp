// tavrin-cli import against the printer simulator: exit codes, the final message, and
// the bar on a terminal against plain lines in a pipe.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/text.h"
#include "import/import_run.h"
#include "support/read_file.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

struct Result {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

std::string Quote(const std::string& text) { return "'" + text + "'"; }

class ImportCommandTest : public ::testing::Test {
 protected:
  // Runs the twin with its output into files (not a terminal).
  Result RunCli(const std::string& arguments) {
    const fs::path out = scratch_.path() / "out";
    const fs::path err = scratch_.path() / "err";
    // In the scratch folder, where the records file of the import is made.
    const std::string command = "cd " + Quote(scratch_.path().string()) + " && " +
                                Quote(TAVRIN_CLI_PATH) + " import " + arguments + " >" +
                                Quote(out.string()) + " 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::ReadFile(out),
            testing::ReadFile(err)};
  }

  std::string Folder() const { return Quote(folder_.path().string()); }
  std::string Root() const { return Quote(simulator_.deviceRoot().string()); }

  void AddFile(const std::string& name, std::size_t size) {
    std::ofstream(folder_.path() / name, std::ios::binary) << std::string(size, 'j');
  }

  testing::SimulatorProcess simulator_;
  testing::TempDir folder_;
  testing::TempDir scratch_;
};

// Standard output carries the outcome alone; the progress goes to standard error.
TEST_F(ImportCommandTest, ImportsAndPrintsPlainLinesWhenNotOnATerminal) {
  AddFile("a.xjob", 200000);
  const Result result = RunCli("--folder " + Folder() + " --type jobs --device-root " + Root());
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, ToUtf8(import_messages::Success) + "1\n");
  EXPECT_EQ(result.Err,
            "sending /data/jobs/a.xjob (200000 bytes)\n"
            "  100%\n"
            "sent /data/jobs/a.xjob; files sent 1, bytes sent 200000\n");
  EXPECT_TRUE(fs::exists(simulator_.DeviceFile("/data/jobs/a.xjob")));
}

// A run that ends before a file went out shows its message and nothing else: no count
// that could read as a result.
TEST_F(ImportCommandTest, ExitsWithOneForEveryEndingOtherThanSuccess) {
  AddFile("a.txt", 10);
  Result result = RunCli("--folder " + Folder() + " --type jobs --device-root " + Root());
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(result.Err, "tavrin-cli: " + ToUtf8(import_messages::NothingFound) + "\n");

  testing::TempDir noPrinter;
  result = RunCli("--folder " + Folder() + " --type databases --device-root " +
                  Quote(noPrinter.path().string()));
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(result.Err, "tavrin-cli: " + ToUtf8(import_messages::NotConnected) + "\n");
}

// Folder and device root as the shell gives them: bytes, here one that is not UTF-8.
TEST_F(ImportCommandTest, TakesFolderAndDeviceRootNamesThatAreNotUtf8) {
  const fs::path folder = folder_.path() / "d\xff";
  ASSERT_TRUE(fs::create_directory(folder));
  std::ofstream(folder / "a.xjob", std::ios::binary) << "job";
  const fs::path root = scratch_.path() / "r\xfe";
  fs::create_directory_symlink(simulator_.deviceRoot(), root);
  const Result result = RunCli("--folder " + Quote(folder.string()) +
                               " --type jobs --device-root " + Quote(root.string()));
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_THAT(result.Out, HasSubstr(ToUtf8(import_messages::Success) + "1\n"));
  EXPECT_TRUE(fs::exists(simulator_.DeviceFile("/data/jobs/a.xjob")));
}

TEST_F(ImportCommandTest, ExitsWithTwoOnUsageErrors) {
  for (const std::string& arguments :
       {std::string("--type jobs"), "--folder " + Folder(),
        "--folder " + Folder() + " --type logos", "--folder " + Folder() + " --type Jobs"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(RunCli(arguments + " --device-root " + Root()).ExitCode, 2);
  }
  // A device root that does not exist is a mistake in the call, as it is for produce.
  const Result missingRoot =
      RunCli("--folder " + Folder() + " --type jobs --device-root " + Root() + "/missing");
  EXPECT_EQ(missingRoot.ExitCode, 2);
  EXPECT_THAT(missingRoot.Err, HasSubstr("--device-root"));
  // So is a folder that does not exist: found before the printer is looked for.
  const std::string missing = folder_.path().string() + "/missing";
  const Result missingFolder =
      RunCli("--folder " + Quote(missing) + " --type jobs --device-root " + Root());
  EXPECT_EQ(missingFolder.ExitCode, 2);
  EXPECT_EQ(missingFolder.Err, "tavrin-cli: --folder: Directory does not exist: " + missing +
                                   " (tavrin-cli import --help lists the options)\n");
  // A type it does not take: the option and the values it takes, in words.
  const Result logos = RunCli("--folder " + Folder() + " --type logos --device-root " + Root());
  EXPECT_EQ(logos.ExitCode, 2);
  EXPECT_EQ(logos.Err,
            "tavrin-cli: --type: unknown file type \"logos\"; use jobs, pictures, databases, "
            "fonts or icons (tavrin-cli import --help lists the options)\n");
  EXPECT_FALSE(fs::exists(simulator_.DeviceFile("/data/jobs")));
  EXPECT_TRUE(simulator_.TextFrames().empty());
}

TEST_F(ImportCommandTest, DrawsABarInPlaceOnATerminal) {
  AddFile("a.xjob", 131072);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string folder = folder_.path().string();
    const std::string root = simulator_.deviceRoot().string();
    execl(TAVRIN_CLI_PATH, "tavrin-cli", "import", "--folder", folder.c_str(), "--type", "jobs",
          "--device-root", root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child has gone
    screen.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  EXPECT_THAT(screen, HasSubstr("\rfiles sent 0, bytes sent 0  [###############               ]"
                                "  50% /data/jobs/a.xjob"));
  EXPECT_THAT(screen, HasSubstr("\rfiles sent 1, bytes sent 131072  "
                                "[##############################] 100% /data/jobs/a.xjob"));
  EXPECT_THAT(screen, Not(HasSubstr("sending ")));
  EXPECT_THAT(screen, HasSubstr(ToUtf8(import_messages::Success) + "1"));
}

}  // namespace
}  // namespace tavrin

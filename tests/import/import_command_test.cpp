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
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& text) { return "'" + text + "'"; }

class ImportCommandTest : public ::testing::Test {
 protected:
  // Runs the twin with its output into files (not a terminal).
  Result RunCli(const std::string& arguments) {
    const fs::path out = scratch_.path() / "out";
    const fs::path err = scratch_.path() / "err";
    const std::string command = Quote(TAVRIN_CLI_PATH) + " import " + arguments + " >" +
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
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, ToUtf8(import_messages::kSuccess) + "1\n");
  EXPECT_EQ(result.err,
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
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, ToUtf8(import_messages::kNothingFound) + "\n");

  testing::TempDir noPrinter;
  result = RunCli("--folder " + Folder() + " --type databases --device-root " +
                  Quote(noPrinter.path().string()));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, ToUtf8(import_messages::kNotConnected) + "\n");
}

TEST_F(ImportCommandTest, ExitsWithTwoOnUsageErrors) {
  for (const std::string& arguments :
       {std::string("--type jobs"), "--folder " + Folder(),
        "--folder " + Folder() + " --type logos", "--folder " + Folder() + " --type Jobs"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(RunCli(arguments + " --device-root " + Root()).exitCode, 2);
  }
  // A device root that does not exist is a mistake in the call, as it is for produce.
  const Result missingRoot =
      RunCli("--folder " + Folder() + " --type jobs --device-root " + Root() + "/missing");
  EXPECT_EQ(missingRoot.exitCode, 2);
  EXPECT_THAT(missingRoot.err, HasSubstr("--device-root"));
  EXPECT_FALSE(fs::exists(simulator_.DeviceFile("/data/jobs")));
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
  EXPECT_THAT(screen, HasSubstr(ToUtf8(import_messages::kSuccess) + "1"));
}

}  // namespace
}  // namespace tavrin

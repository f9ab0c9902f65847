// Whose the simulator's printer nodes are: the owner, group and mode asked for, on the
// printers plugged at the start and on those plugged through the control, so that a
// service user in the nodes' group opens them as it would a real printer's.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/simulator.h"
#include "support/unprivileged.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// The group a process of this user may give its own files to, by name.
std::string OwnGroupName() {
  const group* entry = ::getgrgid(::getegid());
  return entry != nullptr ? entry->gr_name : std::to_string(::getegid());
}

// The node as an opener meets it: the pseudo-terminal the link leads to.
struct stat NodeStat(const fs::path& node) {
  struct stat info {};
  EXPECT_EQ(::stat(node.c_str(), &info), 0) << node;
  return info;
}

TEST(SimulatorNode, HasTheGroupAndModeAsked) {
  SimulatorProcess sim({"--node-group", OwnGroupName(), "--node-mode", "0640"});
  const struct stat info = NodeStat(sim.deviceRoot() / "dev/usb/lp0");
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_gid, ::getegid());
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(SimulatorNode, AsksNothingOfANodeWithoutTheOptions) {
  SimulatorProcess sim;
  const struct stat info = NodeStat(sim.deviceRoot() / "dev/usb/lp0");
  // As the pseudo-terminal came: its opener's.
  EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST(SimulatorNode, EveryPrinterOfAHubHasTheRightsAtTheStartAndWhenPlugged) {
  const auto sim = SimulatorProcess::WithControl(
      {{"first", {}}}, {"--node-group", OwnGroupName(), "--node-mode", "660"});
  const SimPrinter second = sim->Plug("second");
  const std::vector<SimPrinter> printers = sim->List();
  ASSERT_EQ(printers.size(), 2u);
  for (const SimPrinter& printer : printers) {
    SCOPED_TRACE(printer.Name);
    const struct stat info = NodeStat(printer.Node);
    EXPECT_EQ(info.st_gid, ::getegid());
    EXPECT_EQ(info.st_mode & 07777, 0660u);
  }
  // A node plugged again after an unplug is a new terminal: it gets them too.
  sim->Unplug("second");
  const SimPrinter again = sim->Plug("second");
  EXPECT_EQ(NodeStat(again.Node).st_mode & 07777, 0660u);
}

// 0 when the user nobody opens `terminal` for reading and writing, 1 when it is refused.
int OpenedUnprivileged(const fs::path& terminal) {
  return RunUnprivileged([&terminal] {
    const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    ::close(fd);
    return 0;
  });
}

// Only root gives a file to another user: the service user here is nobody, in its group.
TEST(SimulatorNode, AUserInTheNodesGroupOpensIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the node to another user needs root";
  const std::string nobody = "65534";
  const auto sim = SimulatorProcess::WithControl(
      {{"shared", {}}}, {"--node-owner", "0", "--node-group", nobody, "--node-mode", "0660"});
  const SimPrinter printer = sim->List().at(0);
  // The device root is root's alone; the user opens the terminal the node leads to.
  const fs::path terminal = fs::read_symlink(printer.Node);
  const struct stat info = NodeStat(terminal);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(OpenedUnprivileged(terminal), 0);

  // Without the rights the same user is refused: the test above is the options' doing.
  SimulatorProcess plain;
  const fs::path plainTerminal = fs::read_symlink(plain.deviceRoot() / "dev/usb/lp0");
  EXPECT_EQ(OpenedUnprivileged(plainTerminal), 1);
}

TEST(SimulatorNode, GivesTheNodeToTheOwnerAsked) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the node to another user needs root";
  SimulatorProcess sim({"--node-owner", "nobody", "--node-mode", "0600"});
  const struct stat info = NodeStat(sim.deviceRoot() / "dev/usb/lp0");
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

struct BadRights {
  const char* Name;
  std::vector<std::string> Args;
  const char* Says;  // part of standard error
};

void PrintTo(const BadRights& row, std::ostream* out) { *out << row.Name; }

class RefusedRights : public ::testing::TestWithParam<BadRights> {};

TEST_P(RefusedRights, EndsWithTheUsageCodeBeforeAnythingIsMade) {
  const BadRights& row = GetParam();
  TempDir folder;
  std::vector<std::string> args = {"--kill-after=5", "20", SimulatorProgram(), "--device-root",
                                   (folder.path() / "root").string()};
  args.insert(args.end(), row.Args.begin(), row.Args.end());
  const Finished run = RunProgram("/usr/bin/timeout", args, folder.path());
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find(row.Says), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "");
  EXPECT_FALSE(fs::exists(folder.path() / "root"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Node, RefusedRights, ::testing::Values(
    BadRights{"NoSuchUser", {"--node-owner", "tavrin-no-such-user"},
              "--node-owner: no user tavrin-no-such-user"},
    BadRights{"NoSuchGroup", {"--control", "--node-group", "tavrin-no-such-group"},
              "--node-group: no group tavrin-no-such-group"},
    BadRights{"ModeNotOctal", {"--node-mode", "0668"}, "--node-mode takes permission bits in octal"},
    BadRights{"ModeInWords", {"--node-mode", "rw-rw----"}, "--node-mode"},
    BadRights{"ModeTooLarge", {"--node-mode", "4660"}, "0 to 0777"}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

TEST(SimulatorNode, AGadgetTakesNoRights) {
  TempDir folder;
  const Finished run = RunProgram(
      "/usr/bin/timeout",
      {"--kill-after=5", "20", SimulatorProgram(), "--gadget", "/dev/null", "--node-mode", "0660"},
      folder.path());
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find("not for --gadget"), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace tavrin::testing

// `tavrin-printer-sim control SOCKET ...`, the simulator's own client for its control: the
// answer printed as the control gives it, a refusal and an unreachable control told apart
// by the exit code, and a wait that ends.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/simulator.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// The client run as a script would; should it hang after all, the bound ends it (124).
Finished Control(const fs::path& socket, std::vector<std::string> words, const fs::path& folder,
                 std::vector<std::string> options = {}) {
  // The order matters to timeout: its own --kill-after and the 30-second bound come first, then
  // the program, then the program's words. A client still running 5 seconds after the bound's
  // signal is killed outright.
  std::vector<std::string> args = {"--kill-after=5", "30", SimulatorProgram(), "control"};
  // Options stand between the word control and the socket path, so --timeout-ms 300 is read as the
  // client's own option and not as a word of the command.
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(socket.string());
  args.insert(args.end(), words.begin(), words.end());
  return RunProgram("/usr/bin/timeout", std::move(args), folder);
}

TEST(SimulatorClient, PlugsListsAndUnplugs) {
  const auto sim = SimulatorProcess::WithControl({{"first", {"--serial", "F1"}}});
  TempDir folder;
  const fs::path socket = sim->deviceRoot() / "control";

  const Finished plugged =
      Control(socket, {"plug", "second", "--serial", "S2", "--usb-port", "1-1.4"}, folder.path());
  EXPECT_EQ(plugged.ExitCode, 0) << plugged.Err;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // blank after S2 closes the serial: S21 would not pass.
  EXPECT_EQ(plugged.Out.rfind("printer second lp=1 usb-port=1-1.4 serial=S2 ", 0), 0u)
      << plugged.Out;
  // All that follows the first line break must be exactly the ok line, which holds the answer to
  // one printer line and its end.
  EXPECT_EQ(plugged.Out.substr(plugged.Out.find('\n') + 1), "ok\n");
  EXPECT_EQ(plugged.Err, "");
  EXPECT_TRUE(fs::exists(sim->deviceRoot() / "dev/usb/lp1"));

  const Finished listed = Control(socket, {"list"}, folder.path());
  EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_EQ(listed.Out.rfind("printer first lp=0 usb-port=1-1 serial=F1 ", 0), 0u) << listed.Out;
  // The leading line break makes sure that the second printer starts a line of its own, after the
  // first one's.
  EXPECT_NE(listed.Out.find("\nprinter second lp=1 "), std::string::npos) << listed.Out;
  EXPECT_EQ(listed.Out.substr(listed.Out.size() - 4), "\nok\n");

  const Finished unplugged = Control(socket, {"unplug", "second"}, folder.path());
  EXPECT_EQ(unplugged.ExitCode, 0) << unplugged.Err;
  EXPECT_EQ(unplugged.Out, "ok\n");
  // The link itself is looked at here. A plain exists follows it, so a link left behind after its
  // terminal had gone would pass for removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(sim->deviceRoot() / "dev/usb/lp1")));
  // The simulator's own view agrees with what the client was told.
  ASSERT_EQ(sim->List().size(), 1u);
}

TEST(SimulatorClient, PrintsARefusalAndEndsWithOne) {
  const auto sim = SimulatorProcess::WithControl({{"first", {}}});
  TempDir folder;
  const fs::path socket = sim->deviceRoot() / "control";
  const Finished again = Control(socket, {"plug", "first"}, folder.path());
  EXPECT_EQ(again.ExitCode, 1);
  EXPECT_EQ(again.Out, "error first is plugged already\n");

  // The client does not judge the option itself: the control answers with a refusal, printed on
  // standard output, and the exit code is 1 as for a name already in use.
  const Finished unknown = Control(socket, {"plug", "other", "--colour", "red"}, folder.path());
  EXPECT_EQ(unknown.ExitCode, 1);
  EXPECT_EQ(unknown.Out.rfind("error ", 0), 0u) << unknown.Out;
  EXPECT_NE(unknown.Out.find("--colour"), std::string::npos) << unknown.Out;
  EXPECT_EQ(sim->List().size(), 1u);
}

TEST(SimulatorClient, EndsWithThreeWhenNoSimulatorIsThere) {
  TempDir folder;
  const auto started = std::chrono::steady_clock::now();
  const Finished run = Control(folder.path() / "control", {"list"}, folder.path());
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_NE(run.Err.find("cannot reach the control"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "");
  // Ten seconds lies well under the 30 that Control allows, so a client that waits for a control
  // to appear fails here too.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A listener that takes the connection into its queue and never answers: the client gives
// up at its bound rather than waiting for ever.
TEST(SimulatorClient, GivesUpOnAControlThatNeverAnswers) {
  TempDir folder;
  const fs::path path = folder.path() / "control";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the closing zero, which the copy below takes along with its size
  // + 1.
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Listening is enough for the client's connect to succeed, as the kernel queues the connection
  // without an accept. What runs out is therefore the wait for the answer.
  ASSERT_EQ(::listen(listener, 4), 0);

  const Finished run = Control(path, {"list"}, folder.path(), {"--timeout-ms", "300"});
  ::close(listener);
  // The code is the same as for a control that is not there; the message with the bound in it
  // tells the two apart.
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_NE(run.Err.find("within 300 ms"), std::string::npos) << run.Err;
}

TEST(SimulatorClient, RefusesAMissingCommandAndSimulatorOptions) {
  TempDir folder;
  const fs::path socket = folder.path() / "control";
  const Finished bare = Control(socket, {}, folder.path());
  // Nothing listens at this path, so a client that tried to connect would end with 3. Code 2 shows
  // that the words were judged first.
  EXPECT_EQ(bare.ExitCode, 2);
  EXPECT_NE(bare.Err.find("takes a command"), std::string::npos) << bare.Err;

  const Finished blank = Control(socket, {"plug", "a b"}, folder.path());
  EXPECT_EQ(blank.ExitCode, 2);
  EXPECT_NE(blank.Err.find("without blanks"), std::string::npos) << blank.Err;

  // Control puts its options after the word control, so this command line is built by hand to get
  // a simulator option in front of it.
  const Finished mixed =
      RunProgram("/usr/bin/timeout",
                 {"--kill-after=5", "30", SimulatorProgram(), "--device-root",
                  (folder.path() / "root").string(), "control", socket.string(), "list"},
                 folder.path());
  EXPECT_EQ(mixed.ExitCode, 2);
  EXPECT_NE(mixed.Err.find("no simulator options"), std::string::npos) << mixed.Err;
  EXPECT_FALSE(fs::exists(folder.path() / "root"));
}

}  // namespace
}  // namespace tavrin::testing

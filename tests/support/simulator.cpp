#include "support/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/read_file.h"

extern char** environ;

namespace tavrin::testing {

namespace {

namespace fs = std::filesystem;

constexpr auto ReadyWait = std::chrono::seconds(20);  // a sanitizer build starts slowly
constexpr auto StopWait = std::chrono::seconds(5);

fs::path MakeTempFolder(const char* stem) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
  }
  return pattern;
}

// Waits up to `limit` for "ready" on the simulator's standard output.
bool AwaitReady(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string seen;
  while (seen.find("ready\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd item{fd, POLLIN, 0};
    const int ready = ::poll(&item, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;  // the simulator ended before it was ready
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Waits for the child up to `limit`; true when it has ended.
bool Reap(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const int done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

SimulatorProcess::SimulatorProcess(std::vector<std::string> extraArgs) {
  base_ = MakeTempFolder("tavrin-sim");
  deviceRoot_ = base_ / "root";
  stateDir_ = base_ / "state";
  std::vector<std::string> args = {"--device-root", deviceRoot_.string()};
  // A serial of its own: the channel's stale-reply marks are kept per printer, and one test's
  // fault must not make another test's printer wait.
  // A printer without one (--no-serial) keeps none.
  if (std::find(extraArgs.begin(), extraArgs.end(), "--serial") == extraArgs.end() &&
      std::find(extraArgs.begin(), extraArgs.end(), "--no-serial") == extraArgs.end()) {
    args.push_back("--serial");
    args.push_back(base_.filename().string());
  }
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  StartOrCleanUp(std::move(args));
}

SimulatorProcess::SimulatorProcess(OnNodeTag, const std::string& node,
                                   std::vector<std::string> extraArgs) {
  base_ = MakeTempFolder("tavrin-sim");
  stateDir_ = base_ / "state";
  std::vector<std::string> args = {"--gadget", node};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  StartOrCleanUp(std::move(args));
}

std::unique_ptr<SimulatorProcess> SimulatorProcess::OnNode(const std::string& node,
                                                           std::vector<std::string> extraArgs) {
  return std::unique_ptr<SimulatorProcess>(
      new SimulatorProcess(OnNodeTag{}, node, std::move(extraArgs)));
}

// A constructor that throws runs no destructor: the child and the folders go here.
void SimulatorProcess::StartOrCleanUp(std::vector<std::string> options) {
  try {
    Start(std::move(options));
  } catch (...) {
    Stop();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
    throw;
  }
}

void SimulatorProcess::Start(std::vector<std::string> options) {
  std::vector<std::string> args = {TAVRIN_PRINTER_SIM_PATH, "--state-dir", stateDir_.string(),
                                   "--exit-on-stdin-eof"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The simulator's standard input is a pipe held here: should this process die, the
  // simulator sees the end of its input and goes too.
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  stdin_ = input[1];
  if (spawned != 0) {
    ::close(output[0]);
    throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " +
                             std::strerror(spawned));
  }
  pid_ = pid;
  const bool ready = AwaitReady(output[0], ReadyWait);
  ::close(output[0]);
  if (!ready) {
    throw std::runtime_error("tavrin-printer-sim did not get ready");
  }
}

SimulatorProcess::~SimulatorProcess() {
  Stop();
  std::error_code ignored;
  fs::remove_all(base_, ignored);
}

void SimulatorProcess::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!Reap(pid_, StopWait)) {
      ::kill(pid_, SIGKILL);
      Reap(pid_, StopWait);
    }
    pid_ = -1;
  }
  if (stdin_ >= 0) {
    ::close(stdin_);
    stdin_ = -1;
  }
}

fs::path SimulatorProcess::DeviceFile(const std::string& devicePath) const {
  return stateDir_ / "fs" / fs::path(devicePath).relative_path();
}

std::vector<std::vector<std::uint8_t>> SimulatorProcess::TextFrames() const {
  std::vector<fs::path> files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(stateDir_, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("frame-", 0) == 0 && entry.path().extension() == ".bin") {
      files.push_back(entry.path());
    }
  }
  // frame-NNNN: by length first, so that frame-10000 follows frame-9999.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    const std::string x = a.filename().string();
    const std::string y = b.filename().string();
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  std::vector<std::vector<std::uint8_t>> frames;
  for (const fs::path& file : files) {
    const std::string frame = ReadFile(file);
    frames.emplace_back(frame.begin(), frame.end());
  }
  return frames;
}

std::vector<std::string> SimulatorProcess::FrameLog() const {
  std::vector<std::string> lines;
  std::ifstream in(stateDir_ / "frames.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

DeviceLinkSettings SimulatorProcess::LinkSettings() const {
  DeviceLinkSettings settings = DefaultDeviceLinkSettings();
  settings.DeviceRoot = deviceRoot_.string();
  // Short bounds keep the failure tests quick; the simulator answers within milliseconds.
  settings.Timeouts.Write = std::chrono::milliseconds(2000);
  settings.Timeouts.Read = std::chrono::milliseconds(2000);
  return settings;
}

TempDir::TempDir() : path_(MakeTempFolder("tavrin-test")) {}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace tavrin::testing

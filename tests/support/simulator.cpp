/*
 * Runs the printer simulator as a child process and talks to it over pipes and a local socket.
 * Each constructor makes a temporary folder, builds the options and goes through StartOrCleanUp to
 * Start, which returns once the child has printed "ready". Plug, Unplug and List are thin wrappers
 * over Command, which sends one line and reads answer lines until one settles it. Stop ends the
 * child and can be repeated; the destructor calls it before it deletes the folder. What the child
 * recorded is read back from its state folder through PrinterState.
 */
#include "support/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/read_file.h"

// Passed to posix_spawn, so the simulator runs with the test's own environment.
extern char** environ;

namespace tavrin::testing {

namespace {

namespace fs = std::filesystem;

constexpr auto ReadyWait = std::chrono::seconds(20);  // a sanitizer build starts slowly
constexpr auto StopWait = std::chrono::seconds(5);
// A plug makes a terminal and a few files; a sanitizer build takes its time for that too.
constexpr auto ControlWait = std::chrono::seconds(20);

fs::path MakeTempFolder(const char* stem) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  // mkdtemp writes the unique ending over the X's in pattern itself, so pattern holds the real
  // path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
  }
  return pattern;
}

// Waits up to `limit` for "ready" on the simulator's standard output.
bool AwaitReady(int fd, std::chrono::milliseconds limit) {
  // The end is fixed once, so output that trickles in or an interrupted poll cannot stretch the
  // wait beyond limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Gathers all the output, since the word may arrive in pieces: "rea" in one read and "dy\n" in
  // the next.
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
    // waitpid gives 0 while the child still runs. An error other than an interruption, such as
    // ECHILD, means there is no child left to wait for and counts as ended.
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Never negative, because poll takes a negative timeout as "wait without limit"; 0 makes it look
// once and return.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

int ConnectTo(const fs::path& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = socketPath.string();
  // The name must leave room for its closing zero: with Linux's 108 bytes of sun_path, 107
  // characters fit and 108 throw.
  if (name.size() >= sizeof address.sun_path) throw std::runtime_error("control path too long");
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The reason is taken before close, which may overwrite errno.
    const std::string reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot connect to " + name + ": " + reason);
  }
  return fd;
}

// "NAME lp=N usb-port=P serial=S vid=V pid=P node=PATH state-dir=PATH"
SimPrinter ParsePrinterLine(const std::string& line) {
  std::istringstream words(line);
  SimPrinter printer;
  words >> printer.Name;
  for (std::string word; words >> word;) {
    // For "lp=3" equals is 2, so the key is "lp" and the value "3". A word without an equals sign
    // becomes a key with an empty value, and unknown keys are passed over.
    const std::size_t equals = word.find('=');
    const std::string key = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    if (key == "lp") printer.Lp = static_cast<std::uint32_t>(std::stoul(value));
    if (key == "usb-port") printer.UsbPort = value;
    if (key == "serial") printer.Serial = value;
    if (key == "vid") printer.VendorId = value;
    if (key == "pid") printer.ProductId = value;
    if (key == "node") printer.Node = value;
    if (key == "state-dir") printer.State = PrinterState(value);
  }
  return printer;
}

}  // namespace

fs::path PrinterState::DeviceFile(const std::string& devicePath) const {
  // relative_path drops the leading slash. Without that, joining an absolute path would discard
  // dir_ and give the path on the host itself.
  return dir_ / "fs" / fs::path(devicePath).relative_path();
}

std::vector<std::vector<std::uint8_t>> PrinterState::TextFrames() const {
  std::vector<fs::path> files;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty range, so the result is no
  // frames rather than an exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_, error)) {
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

std::vector<std::string> PrinterState::FrameLog() const {
  std::vector<std::string> lines;
  // A log that does not exist yet cannot be opened, and the result is then empty.
  std::ifstream in(dir_ / "frames.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {

// A serial of its own unless the options give one: the channel's stale-reply marks are kept
// per printer, and one test's fault must not make another test's printer wait. A printer
// without one (--no-serial) keeps none.
void WithOwnSerial(std::vector<std::string>& options, const std::string& serial) {
  if (std::find(options.begin(), options.end(), "--serial") == options.end() &&
      std::find(options.begin(), options.end(), "--no-serial") == options.end()) {
    options.push_back("--serial");
    options.push_back(serial);
  }
}

}  // namespace

SimulatorProcess::SimulatorProcess(std::vector<std::string> extraArgs) {
  base_ = MakeTempFolder("tavrin-sim");
  deviceRoot_ = base_ / "root";
  stateDir_ = base_ / "state";
  std::vector<std::string> args = {"--device-root", deviceRoot_.string()};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // mkdtemp made the folder's name unique, so it serves as the serial. The check sees the caller's
  // options because they were added to args before.
  WithOwnSerial(args, base_.filename().string());
  StartOrCleanUp(std::move(args));
}

SimulatorProcess::SimulatorProcess(OnNodeTag, const std::string& node,
                                   std::vector<std::string> extraArgs) {
  // deviceRoot_ stays empty on this path, and no serial is added to the options.
  base_ = MakeTempFolder("tavrin-sim");
  stateDir_ = base_ / "state";
  std::vector<std::string> args = {"--gadget", node};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  StartOrCleanUp(std::move(args));
}

SimulatorProcess::SimulatorProcess(ControlTag, std::vector<PrinterPlug> printers,
                                   std::vector<std::string> extraArgs) {
  base_ = MakeTempFolder("tavrin-sim");
  deviceRoot_ = base_ / "root";
  stateDir_ = base_ / "state";
  std::vector<std::string> args = {"--device-root", deviceRoot_.string(), "--control"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  for (PrinterPlug& printer : printers) {
    args.push_back("--printer");
    // A plug's name and options travel as one argument, in the same blank-separated form that Plug
    // sends over the control.
    args.push_back(PlugWords(printer.Name, std::move(printer.Options)));
  }
  StartOrCleanUp(std::move(args));
}

std::unique_ptr<SimulatorProcess> SimulatorProcess::WithControl(
    std::vector<PrinterPlug> printers, std::vector<std::string> extraArgs) {
  // std::make_unique cannot reach the private constructor, hence the plain new, owned at once.
  return std::unique_ptr<SimulatorProcess>(
      new SimulatorProcess(ControlTag{}, std::move(printers), std::move(extraArgs)));
}

std::string SimulatorProcess::PlugWords(const std::string& name,
                                        std::vector<std::string> options) const {
  // The printer's name is part of the serial, so that two printers on one simulator differ: folder
  // "tavrin-sim-Ab12Cd" and name "A" give "tavrin-sim-Ab12Cd-A".
  WithOwnSerial(options, base_.filename().string() + "-" + name);
  std::string words = name;
  for (const std::string& option : options) {
    // The control splits its line at blanks.
    if (option.empty() || option.find_first_of(" \t\n\"'") != std::string::npos) {
      throw std::invalid_argument("a plug option is one word: \"" + option + "\"");
    }
    words += " " + option;
  }
  return words;
}

// Sends the line, then reads lines until "ok" or "error ..."; "printer ..." lines before that are
// collected, and other lines are skipped. A refusal comes back in the answer with Ok false, while
// a broken connection or a timeout throws.
ControlAnswer SimulatorProcess::Command(const std::string& line) {
  if (pid_ <= 0) throw std::runtime_error("the simulator is not running");
  if (control_ < 0) control_ = ConnectTo(deviceRoot_ / "control");
  // One deadline covers both sending and the whole answer.
  const auto deadline = std::chrono::steady_clock::now() + ControlWait;
  const std::string request = line + "\n";
  for (std::size_t sent = 0; sent < request.size();) {
    pollfd item{control_, POLLOUT, 0};
    if (::poll(&item, 1, MsLeft(deadline)) <= 0)
      throw std::runtime_error("control: send timed out");
    // MSG_DONTWAIT leaves the waiting to poll, which keeps to the deadline. MSG_NOSIGNAL turns a
    // closed connection into an error instead of a SIGPIPE that would end the test program.
    const ssize_t put =
        ::send(control_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (put <= 0) throw std::runtime_error("control: " + std::string(std::strerror(errno)));
    sent += static_cast<std::size_t>(put);
  }
  ControlAnswer answer;
  for (;;) {
    // Lines already received are used up before more is read, since one recv may bring several:
    // "printer A lp=0\nok\n" serves two rounds of this loop.
    const std::size_t end = controlInput_.find('\n');
    if (end == std::string::npos) {
      pollfd item{control_, POLLIN, 0};
      if (::poll(&item, 1, MsLeft(deadline)) <= 0) {
        throw std::runtime_error("control: no answer to \"" + line + "\"");
      }
      char buffer[4096];
      const ssize_t got = ::recv(control_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) throw std::runtime_error("control: the simulator closed the connection");
      controlInput_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    const std::string answered = controlInput_.substr(0, end);
    // Drops the line with its newline and keeps whatever came after it for the next round.
    controlInput_.erase(0, end + 1);
    if (answered == "ok") {
      answer.Ok = true;
      return answer;
    }
    if (answered.rfind("error ", 0) == 0) {
      answer.Error = answered.substr(6);
      return answer;
    }
    if (answered.rfind("printer ", 0) == 0)
      answer.Printers.push_back(ParsePrinterLine(answered.substr(8)));
  }
}

SimPrinter SimulatorProcess::Plug(const std::string& name, std::vector<std::string> options) {
  const ControlAnswer answer = Command("plug " + PlugWords(name, std::move(options)));
  // Exactly one printer must be described, since the caller gets the first entry.
  if (!answer.Ok || answer.Printers.size() != 1) {
    throw std::runtime_error("plug " + name + ": " + answer.Error);
  }
  return answer.Printers[0];
}

void SimulatorProcess::Unplug(const std::string& name) {
  const ControlAnswer answer = Command("unplug " + name);
  if (!answer.Ok) throw std::runtime_error("unplug " + name + ": " + answer.Error);
}

std::vector<SimPrinter> SimulatorProcess::List() {
  const ControlAnswer answer = Command("list");
  if (!answer.Ok) throw std::runtime_error("list: " + answer.Error);
  return answer.Printers;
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
    // The child is stopped before its folder is deleted, so that it does not write there
    // meanwhile.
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
  // The pointers lead into the strings of args, so args must be complete by now and stay unchanged
  // until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The simulator's standard input is a pipe held here: should this process die, the
  // simulator sees the end of its input and goes too.
  int input[2];
  int output[2];
  // Close-on-exec keeps these descriptors out of the child; the copies made by dup2 below do not
  // carry the flag and survive. Otherwise the child would hold the writing end of its own input
  // and would not see it end.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, so the message below is made
  // from spawned.
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // Stored before the result is checked, so that Stop closes it when the spawn failed.
  stdin_ = input[1];
  if (spawned != 0) {
    ::close(output[0]);
    throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " +
                             std::strerror(spawned));
  }
  // Set before the wait for "ready", so that Stop can end a child that does not get that far.
  pid_ = pid;
  // The writing end was closed here above, so a simulator that dies early ends the stream and the
  // wait is over at once instead of after ReadyWait.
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

// Each handle is set back to -1 once dealt with, so a second call, such as the destructor's after
// an explicit Stop, does nothing.
void SimulatorProcess::Stop() {
  if (control_ >= 0) {
    ::close(control_);
    control_ = -1;
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // SIGTERM gets StopWait, five seconds, to work; then SIGKILL, which a process cannot catch,
    // gets as long again.
    if (!Reap(pid_, StopWait)) {
      ::kill(pid_, SIGKILL);
      Reap(pid_, StopWait);
    }
    // Once the child is reaped the system may give its number to another process, which a later
    // kill must not hit. Command also reads this value as "not running".
    pid_ = -1;
  }
  if (stdin_ >= 0) {
    ::close(stdin_);
    stdin_ = -1;
  }
}

fs::path SimulatorProcess::DeviceFile(const std::string& devicePath) const {
  // Looks directly in stateDir_. For a printer plugged through the control, use the State of its
  // SimPrinter, which points to that printer's own folder.
  return PrinterState(stateDir_).DeviceFile(devicePath);
}

std::vector<std::vector<std::uint8_t>> SimulatorProcess::TextFrames() const {
  return PrinterState(stateDir_).TextFrames();
}

std::vector<std::string> SimulatorProcess::FrameLog() const {
  return PrinterState(stateDir_).FrameLog();
}

DeviceLinkSettings SimulatorProcess::LinkSettings() const {
  // Starts from the defaults, so settings not replaced below stay as the program itself has them.
  DeviceLinkSettings settings = DefaultDeviceLinkSettings();
  settings.DeviceRoot = deviceRoot_.string();
  // Short bounds keep the failure tests quick; the simulator answers within milliseconds.
  settings.Timeouts.Write = std::chrono::milliseconds(2000);
  settings.Timeouts.Read = std::chrono::milliseconds(2000);
  return settings;
}

std::string SimulatorProgram() { return TAVRIN_PRINTER_SIM_PATH; }

TempDir::TempDir() : path_(MakeTempFolder("tavrin-test")) {}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor, which would end the
  // test program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace tavrin::testing

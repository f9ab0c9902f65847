// The line station over the real USB stack, inside the bench's guest: two printer gadgets,
// one on each dummy controller, the project's simulator on each gadget's node and
// tavrin-cli line on the host side, which finds them through usblp and the kernel's events
// (no udev daemon runs in the guest). Plugging a printer is binding its gadget to its
// controller, unplugging it unbinding it.
//
//   usb_line_client --cli PATH --sim PATH --work DIR
//                   --gadget CONFIGFS_DIR=UDC --gadget CONFIGFS_DIR=UDC [gtest options]
//
// Each --gadget is a printer gadget made in configfs and not bound yet, with its USB serial
// set; UDC is the controller it is plugged into (dummy_udc.N).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct GadgetPlace {
  fs::path Config;  // the gadget's folder in configfs
  std::string Udc;  // dummy_udc.N
};

struct LineOptions {
  std::string Cli;
  std::string Sim;
  fs::path Work;
  std::vector<GadgetPlace> Gadgets;
};
LineOptions g_options;

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

// The first line of a sysfs attribute; empty when there is none.
std::string Attribute(const fs::path& file) {
  const std::vector<std::string> lines = Lines(ReadText(file));
  return lines.empty() ? std::string() : lines.front();
}

bool WriteAttribute(const fs::path& file, const std::string& value) {
  std::ofstream out(file);
  out << value << '\n';
  out.flush();
  return out.good();
}

// Polls `done` every 20 ms until it holds or `bound` has passed; whether it holds.
bool WaitUntil(const std::function<bool()>& done, Clock::duration bound) {
  const auto deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A program of the build as a child process, ended within a bound.
class Child {
 public:
  // Runs `args` in `folder`, standard error to the file `err` and standard output to the
  // file `out`, or to a pipe that OutFd reads when `out` is empty.
  Child(const std::vector<std::string>& args, const fs::path& folder, const fs::path& out,
        const fs::path& err) {
    const bool pipeOut = out.empty();
    int pipeFds[2] = {-1, -1};
    if (pipeOut && ::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (pipeOut) {
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else if (out == err) {
      posix_spawn_file_actions_adddup2(&actions, 2, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    }
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.reserve(copy.size() + 1);
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeOut) {
      ::close(pipeFds[1]);
      out_ = pipeFds[0];
    }
  }
  ~Child() {
    Kill();
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  int OutFd() const { return out_; }
  bool Running() { return Started() && !exit_ && !Reap(); }

  // The exit code within `bound` (-1: ended by a signal); null when it is still running.
  std::optional<int> Wait(Clock::duration bound) {
    if (!Started()) return std::nullopt;
    WaitUntil([this] { return exit_.has_value() || Reap(); }, bound);
    return exit_;
  }

  // SIGKILL, then the child's end: a process killed outright has closed every file it held
  // once it is reaped. False when it did not end within 10 s.
  bool Kill() {
    if (!Started() || exit_) return true;
    ::kill(pid_, SIGKILL);
    return Wait(10s).has_value();
  }

 private:
  bool Reap() {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got != pid_) return false;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::optional<int> exit_;
};

// An event of the station with the moment it was read.
struct Event {
  nlohmann::json Json;
  Clock::time_point At;

  std::string Kind() const { return Json.value("event", std::string()); }
  int Slot() const { return Json.value("slot", 0); }
  std::string Serial() const { return Json.value("serial", std::string()); }
  std::string Port() const { return Json.value("port", std::string()); }
  std::string Instance() const { return Json.value("instance", std::string()); }
};

// tavrin-cli line with --json, its events read on a thread of their own as they come, so
// that each is stamped when it is written.
class Station {
 public:
  explicit Station(const std::vector<std::string>& args)
      : child_(args, g_options.Work, {}, g_options.Work / "station.err") {
    if (child_.Started()) reader_ = std::thread([this] { Read(); });
  }
  ~Station() {
    child_.Kill();
    stopping_ = true;  // even if the station could not be ended
    if (reader_.joinable()) reader_.join();
  }

  bool Started() const { return child_.Started(); }
  Child& Process() { return child_; }

  // The index of the first event from `from` on that `match` takes, waiting up to `bound`.
  std::optional<std::size_t> Await(std::size_t from, const std::function<bool(const Event&)>& match,
                                   Clock::duration bound) {
    std::unique_lock guard(lock_);
    std::optional<std::size_t> found;
    arrived_.wait_until(guard, Clock::now() + bound, [&] {
      for (std::size_t i = from; i < events_.size(); ++i) {
        if (match(events_[i])) {
          found = i;
          return true;
        }
      }
      return ended_;
    });
    return found;
  }

  // The index of the first event on `slot` from `from` on.
  std::optional<std::size_t> NextOnSlot(std::size_t from, int slot, Clock::duration bound) {
    return Await(
        from, [slot](const Event& e) { return e.Slot() == slot; }, bound);
  }

  std::vector<Event> Events() const {
    std::lock_guard guard(lock_);
    return events_;
  }
  std::size_t Count() const {
    std::lock_guard guard(lock_);
    return events_.size();
  }
  std::vector<std::string> Unreadable() const {
    std::lock_guard guard(lock_);
    return unreadable_;
  }

  // Whether the station's output ended (it closed its standard output) within `bound`.
  bool AwaitEnd(Clock::duration bound) {
    std::unique_lock guard(lock_);
    return arrived_.wait_until(guard, Clock::now() + bound, [this] { return ended_; });
  }

 private:
  void Read() {
    std::string pending;
    char buffer[4096];
    while (!stopping_) {
      pollfd item{child_.OutFd(), POLLIN, 0};
      const int ready = ::poll(&item, 1, 100);
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      if (ready < 0) break;
      const ssize_t got = ::read(child_.OutFd(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      const auto now = Clock::now();
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t end = 0;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        std::printf("  line| %s\n", line.c_str());
        std::fflush(stdout);
        std::lock_guard guard(lock_);
        try {
          events_.push_back({nlohmann::json::parse(line), now});
        } catch (const nlohmann::json::exception&) {
          unreadable_.push_back(line);
        }
        arrived_.notify_all();
      }
    }
    std::lock_guard guard(lock_);
    if (!pending.empty()) unreadable_.push_back(pending);
    ended_ = true;
    arrived_.notify_all();
  }

  Child child_;
  std::thread reader_;
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
  std::vector<std::string> unreadable_;
  bool ended_ = false;
  std::atomic<bool> stopping_{false};
};

// A printer gadget and the simulator that plays it while it is plugged.
class Gadget {
 public:
  explicit Gadget(GadgetPlace place) : place_(std::move(place)) {}

  const std::string& Udc() const { return place_.Udc; }

  // The USB device's folder name on the host side: the gadget is the only device on the
  // root hub of the dummy controller paired with its UDC (dummy_hcd.N with dummy_udc.N).
  std::string Port() const {
    const std::string number = place_.Udc.substr(place_.Udc.rfind('.') + 1);
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/sys/devices/platform/dummy_hcd." + number, error)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 3 && name.compare(0, 3, "usb") == 0 &&
          name.find_first_not_of("0123456789", 3) == std::string::npos) {
        return name.substr(3) + "-1";
      }
    }
    return {};
  }

  std::string Serial() const { return Attribute(place_.Config / "strings/0x409/serialnumber"); }
  bool SetSerial(const std::string& serial) {
    return WriteAttribute(place_.Config / "strings/0x409/serialnumber", serial);
  }

  // Plugs the printer in: binds the gadget to its controller. False with the reason in
  // `error` when the gadget's node did not come.
  bool Bind(std::string& error) {
    const std::set<fs::path> before = Nodes();
    BoundAt = Clock::now();
    if (!WriteAttribute(place_.Config / "UDC", place_.Udc)) {
      error = "cannot bind to " + place_.Udc;
      return false;
    }
    // Made while the gadget binds; the same number again when it binds again.
    if (node_.empty()) {
      for (const fs::path& node : Nodes()) {
        if (before.count(node) == 0) node_ = node;
      }
    }
    if (node_.empty() || !fs::exists(node_)) {
      error = "no /dev/g_printer node after binding to " + place_.Udc;
      return false;
    }
    return true;
  }

  // Waits for the host to take the bound printer: usblp's node for it, with the gadget's
  // USB serial. False with the reason in `error` when it did not come within 30 s.
  bool AwaitHost(std::string& error) {
    const std::string port = Port();
    if (!WaitUntil([&] { return !HostNode(port).empty(); }, 30s)) {
      error = "usblp made no node for " + port + " within 30 s";
      return false;
    }
    HostNodeAt = Clock::now();
    const std::string seen = Attribute("/sys/bus/usb/devices/" + port + "/serial");
    if (seen != Serial()) {
      error = "the device on " + port + " has the serial \"" + seen + "\", not " + Serial();
      return false;
    }
    return true;
  }

  // Starts a simulator on the gadget's node, state in `stateDir`, once the host has taken
  // the printer (the gadget's node refuses an open before), and waits for it to serve.
  // False with the reason in `error` when it did not start within 20 s.
  bool StartSimulator(const fs::path& stateDir, std::string& error) {
    const std::string port = Port();
    stateDir_ = stateDir;
    fs::create_directories(stateDir);
    const fs::path log = stateDir.string() + ".log";
    sim_ =
        std::make_unique<Child>(std::vector<std::string>{g_options.Sim, "--gadget", node_.string(),
                                                         "--state-dir", stateDir.string()},
                                g_options.Work, log, log);
    const bool ready = WaitUntil(
        [&] { return ReadText(log).find("ready\n") != std::string::npos || !sim_->Running(); },
        20s);
    if (!ready || !sim_->Running()) {
      error = "the simulator on " + node_.string() + " did not start: " + ReadText(log);
      return false;
    }
    SimReadyAt = Clock::now();
    std::printf("line: %s bound: port %s, %s, %s\n", place_.Udc.c_str(), port.c_str(),
                node_.c_str(), HostNode(port).c_str());
    std::fflush(stdout);
    return true;
  }

  bool Plug(const fs::path& stateDir, std::string& error) {
    return Bind(error) && AwaitHost(error) && StartSimulator(stateDir, error);
  }

  // How long from the bind to the host's node, to the run's start (`configuring`, read at
  // `started`), to the simulator serving, to the printer storing the frame (before its
  // reply) and to the verdict (read at `verdict`).
  void PrintTimes(const char* what, Clock::time_point started, Clock::time_point verdict) const {
    std::error_code error;
    const auto written = fs::last_write_time(stateDir_ / "frame-0001.bin", error);
    // The file's time is on the wall clock; the rest on the steady one.
    const auto stored = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           fs::file_time_type::clock::to_sys(written) -
                                           std::chrono::system_clock::now());
    std::printf(
        "line: %s: bind to configured %.3f s (usblp node %.3f s, configuring %.3f s, "
        "simulator serving %.3f s, frame stored %.3f s)\n",
        what, Seconds(verdict - BoundAt), Seconds(HostNodeAt - BoundAt), Seconds(started - BoundAt),
        Seconds(SimReadyAt - BoundAt), error ? -1.0 : Seconds(stored - BoundAt));
    std::fflush(stdout);
  }

  // Unplugs the printer. The simulator goes first, killed outright and reaped: binding the
  // gadget again while a process holds its node can crash the guest's kernel, and the
  // simulator's wait in the gadget is not woken by an unplug, so it would neither end nor
  // see the printer come back. With nobody holding the node, unbinding and binding again
  // are safe; the next Plug starts a new simulator on the node made anew.
  bool Unplug(std::string& error) {
    const std::string port = Port();
    if (sim_ && !sim_->Kill()) {
      error = "the simulator on " + node_.string() + " did not end within 10 s of SIGKILL";
      return false;
    }
    sim_.reset();
    if (!WriteAttribute(place_.Config / "UDC", "")) {
      error = "cannot unbind from " + place_.Udc;
      return false;
    }
    if (!WaitUntil([&] { return !fs::exists("/sys/bus/usb/devices/" + port); }, 10s)) {
      error = "the device on " + port + " is still there 10 s after unbinding";
      return false;
    }
    return true;
  }

  // The host's node of the printer on `port` (/dev/usb/lpN, once both usblp's entry and the
  // node are there); empty before.
  static std::string HostNode(const std::string& port) {
    const fs::path device = "/sys/bus/usb/devices/" + port;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(device / (port + ":1.0") / "usbmisc", error)) {
      const fs::path node = "/dev/usb" / entry.path().filename();
      if (fs::exists(node)) return node.string();
    }
    return {};
  }

  Clock::time_point BoundAt{};
  Clock::time_point HostNodeAt{};
  Clock::time_point SimReadyAt{};

 private:
  static std::set<fs::path> Nodes() {
    std::set<fs::path> nodes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev", error)) {
      if (entry.path().filename().string().rfind("g_printer", 0) == 0) nodes.insert(entry.path());
    }
    return nodes;
  }

  GadgetPlace place_;
  fs::path node_;
  fs::path stateDir_;  // the current simulator's
  std::unique_ptr<Child> sim_;
};

// The batch: the form options of the profile, and of `tavrin-cli frame` for the frame that
// a printer should have received.
const std::vector<std::string> BatchOptions = {
    "--model", "K21", "--serial", "E823050001", "--languages", "Chinese,English", "--splice"};

// Runs the command-line twin to its end (60 s at most): its exit code (-2: it did not end)
// and standard output; standard error goes to NAME.err in the work folder.
std::pair<int, std::string> RunCli(std::vector<std::string> args, const std::string& name) {
  args.insert(args.begin(), g_options.Cli);
  const fs::path out = g_options.Work / (name + ".out");
  Child child(args, g_options.Work, out, g_options.Work / (name + ".err"));
  const std::optional<int> code = child.Wait(60s);
  return {code.value_or(-2), ReadText(out)};
}

// The configuration frame that a run with `serial` at `time` sends.
std::string ExpectedFrame(const std::string& serial, const std::string& time) {
  std::vector<std::string> args = {"frame"};
  for (std::size_t i = 0; i < BatchOptions.size(); ++i) {
    if (BatchOptions[i] == "--serial") {
      args.insert(args.end(), {"--serial", serial});
      ++i;
    } else {
      args.push_back(BatchOptions[i]);
    }
  }
  args.insert(args.end(), {"--time", time, "--raw"});
  const auto [code, frame] = RunCli(args, "frame-" + serial);
  return code == 0 ? frame : std::string();
}

// What a printer's state folder shows of its configuration: the frames it logged, the block
// it took, the frame itself.
struct Received {
  std::vector<std::string> FrameLog;
  std::string Serial;
  std::string Time;
  std::string Frame;
};

Received ReceivedIn(const fs::path& stateDir) {
  Received got;
  got.FrameLog = Lines(ReadText(stateDir / "frames.log"));
  for (const std::string& line : Lines(ReadText(stateDir / "config.txt"))) {
    if (line.rfind("serial number=", 0) == 0) got.Serial = line.substr(14);
    if (line.rfind("system time=", 0) == 0) got.Time = line.substr(12);
  }
  got.Frame = ReadText(stateDir / "frame-0001.bin");
  return got;
}

// When the first run on `slot` from event `from` on started (its "configuring" was read).
Clock::time_point StartedAt(Station& station, std::size_t from, int slot) {
  const auto started = station.Await(
      from, [slot](const Event& e) { return e.Slot() == slot && e.Kind() == "configuring"; }, 0s);
  return started ? station.Events()[*started].At : Clock::time_point{};
}

class UsbLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(g_options.Gadgets.size(), 2u);
    fs::create_directories(g_options.Work);
    for (const GadgetPlace& place : g_options.Gadgets) gadgets_.emplace_back(place);
  }

  // Checks that the printer played with `stateDir` took exactly one frame, for `serial`,
  // and that it is the frame a run with that serial sends.
  static void ExpectConfiguredOnce(const fs::path& stateDir, const std::string& serial) {
    const Received got = ReceivedIn(stateDir);
    ASSERT_EQ(got.FrameLog.size(), 1u) << stateDir << ": " << ReadText(stateDir / "frames.log");
    EXPECT_NE(got.FrameLog[0].find(" accepted"), std::string::npos) << got.FrameLog[0];
    EXPECT_EQ(got.Serial, serial) << stateDir;
    const std::string expected = ExpectedFrame(serial, got.Time);
    ASSERT_FALSE(expected.empty()) << "tavrin-cli frame gave no frame for " << serial;
    EXPECT_TRUE(got.Frame == expected)
        << stateDir << ": the frame received is not the one "
        << "tavrin-cli frame builds for " << serial << " at " << got.Time;
  }

  std::vector<Gadget> gadgets_;
};

TEST_F(UsbLine, EachPrinterIsConfiguredOnceAndANewOneOnTheSamePortIsToo) {
  const std::string port1 = gadgets_[0].Port();
  const std::string port2 = gadgets_[1].Port();
  std::printf("line: %s is port %s, %s is port %s\n", gadgets_[0].Udc().c_str(), port1.c_str(),
              gadgets_[1].Udc().c_str(), port2.c_str());
  ASSERT_FALSE(port1.empty() || port2.empty()) << "a dummy controller has no bus";
  ASSERT_NE(port1, port2);
  const std::string serial1 = gadgets_[0].Serial();
  const std::string serial2 = gadgets_[1].Serial();
  ASSERT_NE(serial1, serial2) << "the gadgets must have distinct USB serials";

  std::vector<std::string> write = {"line", "--write-profile", "batch.toml"};
  write.insert(write.end(), BatchOptions.begin(), BatchOptions.end());
  write.insert(write.end(), {"--slot", "1=" + port1, "--slot", "2=" + port2});
  const auto [written, writeOutput] = RunCli(write, "write-profile");
  ASSERT_EQ(written, 0) << writeOutput;

  // Two first printers and the one that replaces the second.
  Station station({g_options.Cli, "line", "--profile", (g_options.Work / "batch.toml").string(),
                   "--json", "--records", (g_options.Work / "records.sqlite").string(),
                   "--exit-after", "3"});
  ASSERT_TRUE(station.Started());
  // The station lists what is there before it watches; nothing is plugged yet.
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(station.Process().Running()) << ReadText(g_options.Work / "station.err");
  // Nothing but that its first open made the records file.
  ASSERT_EQ(station.Count(), 1u) << "events before anything was plugged";
  EXPECT_EQ(station.Events().front().Kind(), "records-created");
  EXPECT_EQ(station.Events().front().Json["path"], (g_options.Work / "records.sqlite").string());

  // Both plugged at once: configured in parallel, each with a serial of its own.
  std::string error;
  for (Gadget& gadget : gadgets_) ASSERT_TRUE(gadget.Bind(error)) << error;
  for (Gadget& gadget : gadgets_) ASSERT_TRUE(gadget.AwaitHost(error)) << error;
  ASSERT_TRUE(gadgets_[0].StartSimulator(g_options.Work / "printer1", error)) << error;
  ASSERT_TRUE(gadgets_[1].StartSimulator(g_options.Work / "printer2", error)) << error;
  std::map<int, std::string> serialOf;
  for (int slot : {1, 2}) {
    const auto done = station.Await(
        0, [slot](const Event& e) { return e.Slot() == slot && e.Kind() != "configuring"; }, 60s);
    ASSERT_TRUE(done) << "slot " << slot << " has no verdict within 60 s";
    const Event event = station.Events()[*done];
    ASSERT_EQ(event.Kind(), "configured") << event.Json.dump();
    EXPECT_EQ(event.Port(), slot == 1 ? port1 : port2);
    EXPECT_EQ(event.Instance().substr(event.Instance().rfind('\\') + 1),
              slot == 1 ? serial1 : serial2);
    serialOf[slot] = event.Serial();
    const std::string what = "slot " + std::to_string(slot) + " (" + event.Port() + ") " +
                             event.Serial() + ", plugged with the other";
    gadgets_[static_cast<std::size_t>(slot - 1)].PrintTimes(what.c_str(),
                                                            StartedAt(station, 0, slot), event.At);
  }
  EXPECT_EQ(std::set<std::string>({serialOf[1], serialOf[2]}),
            std::set<std::string>({"E823050001", "E823050002"}));

  // The second printer unplugged and plugged into the same port again: left, then skipped
  // with the serial it was given, never configured a second time.
  std::size_t mark = station.Count();
  ASSERT_TRUE(gadgets_[1].Unplug(error)) << error;
  auto next = station.NextOnSlot(mark, 2, 20s);
  ASSERT_TRUE(next) << "no event on slot 2 within 20 s of the unplug";
  EXPECT_EQ(station.Events()[*next].Kind(), "left") << station.Events()[*next].Json.dump();
  mark = *next + 1;
  ASSERT_TRUE(gadgets_[1].Plug(g_options.Work / "printer2-again", error)) << error;
  next = station.NextOnSlot(mark, 2, 30s);
  ASSERT_TRUE(next) << "no event on slot 2 within 30 s of the replug";
  {
    const Event event = station.Events()[*next];
    EXPECT_EQ(event.Kind(), "skipped") << event.Json.dump();
    EXPECT_EQ(event.Serial(), serialOf[2]);
    EXPECT_EQ(event.Port(), port2);
    std::printf("line: slot 2 replugged: %s %.3f s after the bind\n", event.Kind().c_str(),
                Seconds(event.At - gadgets_[1].BoundAt));
  }

  // A printer with another USB serial on the same port: configured with the next serial.
  mark = *next + 1;
  ASSERT_TRUE(gadgets_[1].Unplug(error)) << error;
  next = station.NextOnSlot(mark, 2, 20s);
  ASSERT_TRUE(next) << "no event on slot 2 within 20 s of the unplug";
  EXPECT_EQ(station.Events()[*next].Kind(), "left") << station.Events()[*next].Json.dump();
  mark = *next + 1;
  const std::string serial3 = "TB1003";
  ASSERT_TRUE(gadgets_[1].SetSerial(serial3));
  ASSERT_TRUE(gadgets_[1].Plug(g_options.Work / "printer3", error)) << error;
  next = station.Await(
      mark, [](const Event& e) { return e.Slot() == 2 && e.Kind() != "configuring"; }, 60s);
  ASSERT_TRUE(next) << "the new printer on slot 2 has no verdict within 60 s";
  {
    const Event event = station.Events()[*next];
    ASSERT_EQ(event.Kind(), "configured") << event.Json.dump();
    EXPECT_EQ(event.Serial(), "E823050003");
    EXPECT_EQ(event.Port(), port2);
    EXPECT_EQ(event.Instance().substr(event.Instance().rfind('\\') + 1), serial3);
    const std::string what = "slot 2 (" + event.Port() + ") " + event.Serial() + ", a new printer";
    gadgets_[1].PrintTimes(what.c_str(), StartedAt(station, mark, 2), event.At);
  }

  // Three configured: the station ends by itself.
  const std::optional<int> exitCode = station.Process().Wait(30s);
  ASSERT_TRUE(exitCode) << "the station did not end within 30 s of its third printer";
  EXPECT_EQ(*exitCode, 0) << ReadText(g_options.Work / "station.err");
  std::printf("%s", ReadText(g_options.Work / "station.err").c_str());
  // Every event, slot by slot, in the scenario's order and nothing more: a "configuring"
  // after the replug would be a second configuration, a station event (slot 0) a pause; the
  // one station event is that this first start made its records file.
  EXPECT_TRUE(station.AwaitEnd(5s)) << "the station's output did not end with it";
  EXPECT_TRUE(station.Unreadable().empty()) << station.Unreadable().front();
  std::map<int, std::vector<std::string>> kindsOf;
  for (const Event& event : station.Events()) {
    kindsOf[event.Slot()].push_back(event.Kind());
    for (const char* key : {"event", "slot", "port", "instance", "serial", "message", "time"}) {
      EXPECT_TRUE(event.Json.contains(key)) << key << " in " << event.Json.dump();
    }
  }
  const std::map<int, std::vector<std::string>> scenario = {
      {0, {"records-created"}},
      {1, {"configuring", "configured"}},
      {2, {"configuring", "configured", "left", "skipped", "left", "configuring", "configured"}}};
  EXPECT_EQ(kindsOf, scenario);

  // Each printer took exactly the frame of its serial; the replugged one took nothing.
  ExpectConfiguredOnce(g_options.Work / "printer1", serialOf[1]);
  ExpectConfiguredOnce(g_options.Work / "printer2", serialOf[2]);
  EXPECT_TRUE(ReceivedIn(g_options.Work / "printer2-again").FrameLog.empty())
      << "the replugged printer received: "
      << ReadText(g_options.Work / "printer2-again" / "frames.log");
  ExpectConfiguredOnce(g_options.Work / "printer3", "E823050003");

  // One whole log line and one record per printer, each record with its slot and port.
  const std::vector<std::string> log = Lines(ReadText(g_options.Work / "TavrinLog.txt"));
  ASSERT_EQ(log.size(), 3u) << ReadText(g_options.Work / "TavrinLog.txt");
  for (const std::string& serial : {serialOf[1], serialOf[2], std::string("E823050003")}) {
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& line) {
                              return line.find("sn=" + serial + ",") != std::string::npos;
                            }),
              1)
        << serial;
  }
  const auto [listed, records] = RunCli(
      {"records", "list", "--records", (g_options.Work / "records.sqlite").string()}, "records");
  ASSERT_EQ(listed, 0) << records;
  std::vector<std::pair<std::string, std::pair<int, std::string>>> runs;  // serial, slot, port
  for (const std::string& line : Lines(records)) {
    const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(row.is_discarded()) << line;
    if (row.value("kind", "") != "run") continue;
    EXPECT_EQ(row.value("outcome", ""), "success") << line;
    runs.push_back({row.value("serial", ""), {row.value("slot", 0), row.value("usb_port", "")}});
  }
  ASSERT_EQ(runs.size(), 3u) << records;
  const std::map<std::string, std::pair<int, std::string>> placeOf(runs.begin(), runs.end());
  const std::map<std::string, std::pair<int, std::string>> expected = {
      {serialOf[1], {1, port1}}, {serialOf[2], {2, port2}}, {"E823050003", {2, port2}}};
  EXPECT_EQ(placeOf, expected) << records;
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using tavrin::g_options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--cli") {
      g_options.Cli = value;
    } else if (option == "--sim") {
      g_options.Sim = value;
    } else if (option == "--work") {
      g_options.Work = value;
    } else if (option == "--gadget" && value.find('=') != std::string::npos) {
      const std::size_t equals = value.find('=');
      g_options.Gadgets.push_back({value.substr(0, equals), value.substr(equals + 1)});
    } else {
      std::fprintf(stderr, "usb_line_client: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (g_options.Cli.empty() || g_options.Sim.empty() || g_options.Work.empty() ||
      g_options.Gadgets.size() != 2) {
    std::fprintf(stderr,
                 "usage: usb_line_client --cli PATH --sim PATH --work DIR "
                 "--gadget CONFIGFS_DIR=UDC --gadget CONFIGFS_DIR=UDC [gtest options]\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}

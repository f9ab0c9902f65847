// tavrin-cli line as a line's automation runs it: a profile written from the form options,
// a station run against the simulator's printers, one JSON object per event, and the stop
// on SIGINT or SIGTERM after the run in progress.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "production/line_station.h"
#include "production/station_folder.h"
#include "support/read_file.h"
#include "support/run_program.h"
#include "support/simulator.h"

extern char** environ;

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::SimulatorProcess;
using testing::TempDir;

testing::Finished Cli(const fs::path& folder, std::vector<std::string> args) {
  return testing::RunProgram(TAVRIN_CLI_PATH, std::move(args), folder);
}

// What `value` breaks of `schema`, in the part of JSON Schema the events' schema uses
// (type, required, properties, additionalProperties, enum, minimum, pattern).
void SchemaErrors(const nlohmann::json& schema, const nlohmann::json& value, const std::string& at,
                  std::vector<std::string>& errors) {
  if (const auto type = schema.find("type"); type != schema.end()) {
    const std::string want = *type;
    const bool fits = (want == "object" && value.is_object()) ||
                      (want == "string" && value.is_string()) ||
                      (want == "integer" && value.is_number_integer());
    if (!fits) {
      errors.push_back(at + ": not of type " + want);
      return;
    }
  }
  if (const auto choices = schema.find("enum"); choices != schema.end()) {
    if (std::find(choices->begin(), choices->end(), value) == choices->end()) {
      errors.push_back(at + ": " + value.dump() + " is none of the schema's values");
    }
  }
  if (const auto least = schema.find("minimum"); least != schema.end() && value < *least) {
    errors.push_back(at + ": below " + least->dump());
  }
  if (const auto pattern = schema.find("pattern"); pattern != schema.end()) {
    if (!std::regex_search(value.get<std::string>(), std::regex(pattern->get<std::string>()))) {
      errors.push_back(at + ": " + value.dump() + " does not match " + pattern->dump());
    }
  }
  if (!value.is_object()) return;
  const nlohmann::json properties = schema.value("properties", nlohmann::json::object());
  for (const std::string key : schema.value("required", nlohmann::json::array())) {
    if (!value.contains(key)) errors.push_back(at + ": no " + key);
  }
  for (const auto& [key, item] : value.items()) {
    if (properties.contains(key)) {
      SchemaErrors(properties[key], item, at + "." + key, errors);
    } else if (!schema.value("additionalProperties", true)) {
      errors.push_back(at + ": " + key + " is not in the schema");
    }
  }
}

// The events' schema the docs publish (docs/line-events.schema.json).
const nlohmann::json& EventSchema() {
  static const nlohmann::json schema = nlohmann::json::parse(ReadFile(TAVRIN_EVENTS_SCHEMA));
  return schema;
}

// The JSON lines of `text`, each checked against the events' schema.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    lines.push_back(nlohmann::json::parse(text.substr(at, end - at)));
    std::vector<std::string> errors;
    SchemaErrors(EventSchema(), lines.back(), "event", errors);
    EXPECT_TRUE(errors.empty()) << lines.back().dump() << ": " << ::testing::PrintToString(errors);
    at = end + 1;
  }
  return lines;
}

// The schema names exactly the kinds of event the station tells.
TEST(LineEvents, TheSchemaNamesEveryKindAndNoOther) {
  const nlohmann::json& listed = EventSchema()["properties"]["event"]["enum"];
  std::set<std::string> kinds;
  for (int kind = 0;; ++kind) {
    const std::string name = LineEventName(static_cast<LineEventKind>(kind));
    if (name == "unknown") break;
    kinds.insert(name);
  }
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), kinds);
}

class LineCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing::Finished written =
        Cli(folder_.path(),
            {"line", "--write-profile", "batch.toml", "--model", "K21", "--serial", "E823050101",
             "--languages", "Chinese,English", "--slot", "1=1-1", "--slot", "2=1-2"});
    ASSERT_EQ(written.ExitCode, 0) << written.Err;
  }

  std::vector<std::string> Station(std::vector<std::string> more) {
    std::vector<std::string> args = {
        "line",      "--profile", "batch.toml", "--device-root", simulator_->deviceRoot().string(),
        "--records", "none"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // The station in the background, in the test's folder, its events into `out`.
  void StartStation(const fs::path& out, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Spawn(actions, Station({}), pid);
  }

  // tavrin-cli with `args` in the background, in the test's folder, its standard output into
  // `out` and its standard error into `err`.
  void StartCli(std::vector<std::string> args, const fs::path& out, const fs::path& err,
                pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Spawn(actions, std::move(args), pid);
  }

  // The station in the background, its events into the descriptor `out` (a pipe's end),
  // its standard error into the file `err`.
  void StartStationOn(int out, const fs::path& err, std::vector<std::string> more, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Spawn(actions, Station(std::move(more)), pid);
  }

  // The serial each text frame the printer `name` received carried: what it stored.
  std::vector<std::string> SerialsStored(const std::string& name) const {
    std::vector<std::string> serials;
    for (const auto& frame : testing::PrinterState(simulator_->stateDir() / name).TextFrames()) {
      const std::string text(frame.begin(), frame.end());
      const std::size_t at = text.find("serial number=");
      if (at != std::string::npos) serials.push_back(text.substr(at + 14, 10));
    }
    return serials;
  }

  // Every serial a printer of `names` stored has its line in the log.
  void ExpectEveryStoredSerialLogged(const std::vector<std::string>& names) const {
    const std::string log = ReadFile(folder_.path() / "TavrinLog.txt");
    for (const std::string& name : names) {
      for (const std::string& serial : SerialsStored(name)) {
        EXPECT_THAT(log, HasSubstr("sn=" + serial + ",")) << name << " stored " << serial;
      }
    }
  }

  TempDir folder_;
  std::unique_ptr<SimulatorProcess> simulator_ = SimulatorProcess::WithControl();

 private:
  void Spawn(posix_spawn_file_actions_t& actions, std::vector<std::string> args, pid_t& pid) {
    args.insert(args.begin(), TAVRIN_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const fs::path before = fs::current_path();
    fs::current_path(folder_.path());
    const int spawned =
        ::posix_spawn(&pid, TAVRIN_CLI_PATH, &actions, nullptr, argv.data(), environ);
    fs::current_path(before);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
  }
};

// A station started in the background, ended by SIGKILL should a test stop before it ends.
class Child {
 public:
  Child() = default;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t& pid() { return pid_; }

  // Its exit code once it exits within `bound`; -1 when a signal ended it; nullopt when it
  // is still running then (it is killed).
  std::optional<int> Wait(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  pid_t pid_ = -1;
};

// True once `done` holds, polled until `bound` has passed.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds bound = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::size_t LinesIn(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(LineCommand, AProfileWrittenFromTheFormOptionsConfiguresEveryPrinterPlugged) {
  const std::string profile = ReadFile(folder_.path() / "batch.toml");
  EXPECT_THAT(profile, HasSubstr("model = \"K21\"\n"));
  EXPECT_THAT(profile, HasSubstr("serial = \"E823050101\"\n"));
  EXPECT_THAT(profile, HasSubstr("languages = \"Chinese,English\"\n"));
  EXPECT_THAT(profile, HasSubstr("[slots]\n1 = \"1-1\"\n2 = \"1-2\"\n"));
  EXPECT_EQ(profile.find('\''), std::string::npos) << profile;
  simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
  simulator_->Plug("b", {"--serial", "PRN-B", "--usb-port", "1-2"});
  simulator_->Plug("c", {"--serial", "PRN-C", "--usb-port", "1-3"});
  const testing::Finished run = Cli(folder_.path(), Station({"--json", "--exit-after", "2"}));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;

  std::set<std::string> serials;
  std::set<int> slots;
  bool excluded = false;
  for (const nlohmann::json& event : JsonLines(run.Out)) {
    for (const char* key : {"event", "slot", "port", "instance", "serial", "message", "time"}) {
      EXPECT_TRUE(event.contains(key)) << key << " in " << event.dump();
    }
    if (event["event"] == "configured") {
      serials.insert(event["serial"].get<std::string>());
      slots.insert(event["slot"].get<int>());
      EXPECT_THAT(event["instance"].get<std::string>(), HasSubstr("PRN-"));
    }
    if (event["event"] == "excluded") excluded = event["port"] == "1-3";
  }
  EXPECT_EQ(serials, std::set<std::string>({"E823050101", "E823050102"}));
  EXPECT_EQ(slots, std::set<int>({1, 2}));
  // The summary at the end, on standard error.
  EXPECT_THAT(run.Err, HasSubstr("line station stopped: 2 configured, 0 failed (0 unconfirmed: "
                                 "check those printers), 0 skipped; serials given E823050101 "
                                 "to E823050102\n"));
  EXPECT_TRUE(excluded) << run.Out;
  EXPECT_THAT(run.Err, HasSubstr("tavrin-cli: records none: no records are kept\n"));
  // One whole line a printer, in the working folder.
  const std::string log = ReadFile(folder_.path() / "TavrinLog.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_THAT(log, HasSubstr("pt=K21,sn=E8230501"));
}

// Ctrl+C at a terminal, SIGTERM from a service manager (systemctl stop): either ends the
// station with 0 once the run in progress has finished, its log line written.
class LineStopSignal : public LineCommand, public ::testing::WithParamInterface<int> {};

TEST_P(LineStopSignal, EndsTheStationWithTheRunInProgressFinished) {
  // The printer answers late, so that the stop comes while its run waits.
  simulator_->Plug(
      "a", {"--serial", "PRN-A", "--usb-port", "1-1", "--late-frame", "1", "--late-ms", "1500"});
  const fs::path out = folder_.path() / "out.txt";
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(StartStation(out, pid));

  // Once the frame is at the printer: "configuring" alone comes before the printer's open,
  // and a stop then rightly sends nothing.
  const testing::PrinterState printer(simulator_->stateDir() / "a");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((ReadFile(out).find("configuring") == std::string::npos || printer.TextFrames().empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string events = ReadFile(out);
  EXPECT_THAT(events, HasSubstr("configured slot 1 (1-1) E823050101"));
  EXPECT_THAT(ReadFile(folder_.path() / "TavrinLog.txt"), HasSubstr("sn=E823050101,"));
}

INSTANTIATE_TEST_SUITE_P(Signals, LineStopSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& row) { return std::string(::sigabbrev_np(row.param)); });

// SIGTERM while a printer's run waits at its open for a late reply of an earlier frame (up
// to the reply's bound and the grace): the station ends within a second, sends nothing to
// it and says what it waited for.
TEST_F(LineCommand, SigtermDuringTheWaitForALateReplyEndsAtOnceWithNothingSent) {
  simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1", "--short-reply-frame", "1"});
  const fs::path out = folder_.path() / "out.txt";
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(StartStation(out, pid));
  const auto waitFor = [&](const std::string& text, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      const std::string events = ReadFile(out);
      std::size_t seen = 0;
      for (std::size_t at = events.find(text); at != std::string::npos;
           at = events.find(text, at + 1)) {
        ++seen;
      }
      if (seen >= count || std::chrono::steady_clock::now() >= deadline) return seen >= count;
      std::this_thread::sleep_for(20ms);
    }
  };
  ASSERT_TRUE(waitFor("failed slot 1", 1)) << ReadFile(out);
  simulator_->Unplug("a");
  ASSERT_TRUE(waitFor(" left slot 1", 1)) << ReadFile(out);
  simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
  // The second run waits at its open, and says nothing until its frame is about to go.
  std::this_thread::sleep_for(1500ms);

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string events = ReadFile(out);
  EXPECT_THAT(events, HasSubstr(" stopping: waiting for slot 1 (serial E823050101)\n"));
  EXPECT_THAT(events, HasSubstr(" stopped slot 1 (1-1) E823050101"));
  // The first run's frame alone, at most: the second sent none.
  EXPECT_LE(testing::PrinterState(simulator_->stateDir() / "a").TextFrames().size(), 1u);
  EXPECT_FALSE(fs::exists(folder_.path() / "TavrinLog.txt"));
}

// `tavrin-cli line --json | head -1`: the reader goes after the first event. The station
// takes that for a stop: the run in progress (its printer answers late) finishes, so every
// serial a printer stored has its log line, and the program ends with 0.
TEST_F(LineCommand, AClosedStandardOutputStopsTheStationAfterTheRunsInProgress) {
  simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
  simulator_->Plug(
      "b", {"--serial", "PRN-B", "--usb-port", "1-2", "--late-frame", "1", "--late-ms", "800"});
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Child station;
  const fs::path err = folder_.path() / "err.txt";
  ASSERT_NO_FATAL_FAILURE(StartStationOn(ends[1], err, {"--json"}, station.pid()));
  ::close(ends[1]);
  std::string first;
  char c = 0;
  while (::read(ends[0], &c, 1) == 1 && c != '\n') first.push_back(c);
  ::close(ends[0]);
  EXPECT_THAT(first, HasSubstr("\"event\":"));

  const std::optional<int> code = station.Wait(20s);
  ASSERT_TRUE(code) << "still running";
  EXPECT_EQ(*code, 0) << "-1: ended by a signal; " << ReadFile(err);
  EXPECT_THAT(ReadFile(err), HasSubstr("standard output is closed"));
  ExpectEveryStoredSerialLogged({"a", "b"});
}

// Standard output a pipe that is full and that nobody reads: the runs go on without it,
// events pile up to no harm, and SIGTERM ends the station at once, saying on standard
// error how many events could not be written.
TEST_F(LineCommand, AStandardOutputThatDoesNotDrainStallsNothing) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  // Filled here, so that the station's first write already waits.
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string filler(4096, '.');
  while (::write(ends[1], filler.data(), filler.size()) > 0) {
  }
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
  Child station;
  const fs::path err = folder_.path() / "err.txt";
  ASSERT_NO_FATAL_FAILURE(StartStationOn(ends[1], err, {}, station.pid()));
  ::close(ends[1]);

  simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
  simulator_->Plug("b", {"--serial", "PRN-B", "--usb-port", "1-2"});
  const fs::path log = folder_.path() / "TavrinLog.txt";
  ASSERT_TRUE(WaitUntil([&] { return LinesIn(ReadFile(log)) >= 2; })) << ReadFile(err);
  // More events: each printer leaves and comes back (skipped: configured already).
  for (int round = 0; round < 3; ++round) {
    simulator_->Unplug("a");
    simulator_->Unplug("b");
    simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
    simulator_->Plug("b", {"--serial", "PRN-B", "--usb-port", "1-2"});
  }
  std::this_thread::sleep_for(1500ms);

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(station.pid(), SIGTERM), 0);
  const std::optional<int> code = station.Wait(10s);
  ASSERT_TRUE(code) << "SIGTERM did not end it";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_EQ(*code, 0) << "-1: ended by a signal";
  EXPECT_THAT(ReadFile(err),
              ::testing::MatchesRegex("(.|\n)*tavrin-cli: [0-9]+ events could not be written to "
                                      "standard output\n(.|\n)*"));
  ::close(ends[0]);
  EXPECT_EQ(LinesIn(ReadFile(log)), 2u);
  ExpectEveryStoredSerialLogged({"a", "b"});
}

// A USB device folder whose name holds a newline and a false event, and a USB serial with
// ESC and BEL: each event is one line, with the control characters shown escaped.
TEST_F(LineCommand, ControlCharactersOfAPortOrASerialAreShownEscaped) {
  const testing::Finished written =
      Cli(folder_.path(), {"line", "--write-profile", "free.toml", "--model", "K21", "--serial",
                           "E823050101", "--languages", "Chinese,English"});
  ASSERT_EQ(written.ExitCode, 0) << written.Err;
  simulator_ = std::make_unique<SimulatorProcess>(
      std::vector<std::string>{"--serial", "PRN\x1B]0;owned\x07", "--usb-port", "1-1"});
  // The simulator names a device's folder as the kernel does; a tree that others made may
  // name it anything. Renamed, with the link that leads to it.
  const std::string forged = "1-1\n2024-01-01 00:00:00 configured slot 9 (9-9) E823059999";
  const fs::path root = simulator_->deviceRoot();
  fs::rename(root / "sys/bus/usb/devices/1-1", root / "sys/bus/usb/devices" / forged);
  fs::remove(root / "sys/class/usbmisc/lp0");
  fs::create_directory_symlink("../../bus/usb/devices/" + forged + "/1-1:1.0/usbmisc/lp0",
                               root / "sys/class/usbmisc/lp0");

  const testing::Finished run =
      Cli(folder_.path(), {"line", "--profile", "free.toml", "--device-root", root.string(),
                           "--records", "none", "--exit-after", "1"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(run.Out, HasSubstr(" configured slot 1 (1-1\\n2024-01-01 00:00:00 configured slot 9 "
                                 "(9-9) E823059999) E823050101 "));
  EXPECT_THAT(run.Out, HasSubstr("\\PRN\\x1B]0;owned\\x07\n"));
  std::size_t configured = 0;
  for (std::size_t at = 0; at < run.Out.size();) {
    const std::size_t end = run.Out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "an unfinished line";
    const std::string line = run.Out.substr(at, end - at);
    at = end + 1;
    // "2024-01-01 00:00:00 EVENT ...": no line starts with anything but the time.
    EXPECT_TRUE(line.size() > 20 && line[4] == '-' && line[13] == ':') << line;
    for (const char byte : line) {
      EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) << line;
    }
    if (line.find(" configured slot ") == 19) ++configured;
  }
  EXPECT_EQ(configured, 1u) << run.Out;
}

// Learning a hub's ports costs no serial: every printer present with its port, instance and
// slot, and nothing sent.
TEST_F(LineCommand, ListPortsSendsNothingAndNamesEachPrintersSlot) {
  simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
  simulator_->Plug("c", {"--serial", "PRN-C", "--usb-port", "1-3"});
  const testing::Finished listed =
      Cli(folder_.path(), {"line", "--list-ports", "--profile", "batch.toml", "--device-root",
                           simulator_->deviceRoot().string()});
  ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_THAT(listed.Out, HasSubstr("1-1 USB\\VID_1209&PID_0001\\PRN-A slot 1\n"));
  EXPECT_THAT(listed.Out,
              HasSubstr("1-3 USB\\VID_1209&PID_0001\\PRN-C not in the profile's slot table\n"));
  const testing::Finished bare = Cli(
      folder_.path(), {"line", "--list-ports", "--device-root", simulator_->deviceRoot().string()});
  ASSERT_EQ(bare.ExitCode, 0) << bare.Err;
  EXPECT_THAT(bare.Out, HasSubstr("1-1 USB\\VID_1209&PID_0001\\PRN-A\n"));
  for (const char* name : {"a", "c"}) {
    EXPECT_TRUE(testing::PrinterState(simulator_->stateDir() / name).TextFrames().empty());
  }
  EXPECT_FALSE(fs::exists(folder_.path() / "TavrinLog.txt"));
}

// A profile's folder holds the station's log, records and outbox wherever the station is
// started; the station says where they are, that it made its records, and that the
// system's station folder holds records of its own.
TEST_F(LineCommand, TheProfilesFolderHoldsTheLogRecordsAndOutboxWhereverItIsStarted) {
  const fs::path station = folder_.path() / "station";
  const fs::path system = folder_.path() / "system";
  const fs::path elsewhere = folder_.path() / "elsewhere";
  for (const fs::path& made : {folder_.path() / "profiles", station, system, elsewhere}) {
    fs::create_directories(made);
  }
  const testing::Finished written =
      Cli(folder_.path(), {"line", "--write-profile", "profiles/batch.toml", "--serial",
                           "E823050101", "--slot", "1=1-1", "--folder", "../station"});
  ASSERT_EQ(written.ExitCode, 0) << written.Err;
  const fs::path profile = folder_.path() / "profiles" / "batch.toml";
  EXPECT_THAT(ReadFile(profile), HasSubstr("folder = \"../station\"\n"));
  ASSERT_EQ(::setenv(SystemFolderVariable, system.c_str(), 1), 0);
  const std::vector<std::string> args = {
      "line",   "--profile", profile.string(), "--device-root", simulator_->deviceRoot().string(),
      "--json", "--records", "line.db",        "--exit-after",  "1"};
  auto made = [](const std::string& out) {
    std::vector<std::string> paths;
    for (const nlohmann::json& event : JsonLines(out)) {
      if (event["event"] == "records-created") paths.push_back(event["path"]);
    }
    return paths;
  };

  simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
  const testing::Finished first = Cli(elsewhere, args);
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  EXPECT_THAT(first.Err, HasSubstr("tavrin-cli: station folder " + station.string() + "\n"));
  EXPECT_THAT(first.Err, HasSubstr("tavrin-cli: production log " +
                                   (station / "TavrinLog.txt").string() + "\n"));
  EXPECT_THAT(first.Err, HasSubstr("tavrin-cli: records " + (station / "line.db").string() +
                                   " (the path given, in the station folder)\n"));
  EXPECT_THAT(first.Err, ::testing::Not(HasSubstr("notice")));
  EXPECT_EQ(made(first.Out), std::vector<std::string>({(station / "line.db").string()}));
  for (const char* name : {"TavrinLog.txt", "line.db", "TavrinOutbox.db"}) {
    EXPECT_TRUE(fs::exists(station / name)) << name;
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(SerialsStored("a"), std::vector<std::string>({"E823050101"}));

  // The records are there now: not made again. The system's folder has records of its own.
  std::ofstream(system / "TavrinRecords.db") << "";
  simulator_->Unplug("a");
  simulator_->Plug("b", {"--serial", "PRN-B", "--usb-port", "1-1"});
  const testing::Finished second = Cli(elsewhere, args);
  ::unsetenv(SystemFolderVariable);
  ASSERT_EQ(second.ExitCode, 0) << second.Err;
  EXPECT_TRUE(made(second.Out).empty()) << second.Out;
  EXPECT_THAT(second.Err, HasSubstr("tavrin-cli: notice: the system's station folder " +
                                    system.string() + " holds records of its own (" +
                                    (system / "TavrinRecords.db").string() + ")"));
  EXPECT_EQ(SerialsStored("b"), std::vector<std::string>({"E823050102"}));
  // The station in the system's folder itself is told nothing.
  EXPECT_EQ(SystemRecordsNotice(system, system), "");
  EXPECT_NE(SystemRecordsNotice(station, system), "");
}

struct Misuse {
  const char* Name;
  std::vector<std::string> Args;
  const char* Says;
};

void PrintTo(const Misuse& row, std::ostream* out) { *out << row.Name; }

class LineMisuse : public LineCommand, public ::testing::WithParamInterface<Misuse> {};

TEST_P(LineMisuse, ExitsTwoAndConfiguresNothing) {
  simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
  const fs::path bad = folder_.path() / "bad.toml";
  std::ofstream(bad) << "model = \"K20\"\nserial = 1\n";
  std::ofstream(folder_.path() / "ctl.toml")
      << "model = \"K20\"\nserial = \"E823050101\"\n[slots]\n1 = \"1-1\\u0007\"\n";
  std::ofstream(folder_.path() / "noserial.toml") << "model = \"K20\"\n[slots]\n1 = \"1-1\"\n";
  std::ofstream(folder_.path() / "short.toml") << "model = \"K20\"\nserial = \"E8230501\"\n";
  std::ofstream(folder_.path() / "syntax.toml") << "model = \"K20\"\nserial = E823050101\n";
  std::ofstream(folder_.path() / "gone.toml") << "serial = \"E823050101\"\nfolder = \"gone\"\n";
  std::ofstream(folder_.path() / "file.toml")
      << "serial = \"E823050101\"\n\nfolder = \"gone.toml\"\n";
  const testing::Finished run = Cli(folder_.path(), GetParam().Args);
  EXPECT_EQ(run.ExitCode, 2) << run.Err;
  EXPECT_THAT(run.Err, HasSubstr(GetParam().Says));
  EXPECT_FALSE(fs::exists(folder_.path() / "TavrinLog.txt"));
  EXPECT_FALSE(fs::exists(folder_.path() / "x.toml")) << "a refused profile is not written";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, LineMisuse, ::testing::Values(
    Misuse{"NeitherProfileNorWrite", {"line"}, "--profile FILE"},
    Misuse{"FormOptionWithProfile", {"line", "--profile", "batch.toml", "--model", "K20"}, "--model goes into the profile"},
    Misuse{"BadProfile", {"line", "--profile", "bad.toml"}, "bad.toml:2: key \"serial\""},
    Misuse{"MissingProfile", {"line", "--profile", "none.toml"}, "none.toml: not a readable file"},
    Misuse{"BadSlot", {"line", "--write-profile", "x.toml", "--slot", "one=1-1"}, "--slot \"one=1-1\""},
    Misuse{"SlotPortWithANewline", {"line", "--write-profile", "x.toml", "--slot", "1=1-1\n9-9"}, "--slot \"1=1-1\\n9-9\": a USB port has no control characters"},
    Misuse{"SlotPortWithAnEscape", {"line", "--write-profile", "x.toml", "--slot", "1=1-1\x1B[2J"}, "--slot \"1=1-1\\x1B[2J\": a USB port has no control characters"},
    Misuse{"ProfileSlotPortWithAControl", {"line", "--profile", "ctl.toml"}, "ctl.toml:4: key \"slots.1\": a USB port has no control characters"},
    Misuse{"BadFormValue", {"line", "--write-profile", "x.toml", "--model", "K99"}, "--model"},
    Misuse{"ProfileWithoutSerial", {"line", "--profile", "noserial.toml"}, "noserial.toml: key \"serial\" is missing: a profile names its batch's first serial, a serial of 10 characters, such as E823050001"},
    Misuse{"ProfileShortSerial", {"line", "--profile", "short.toml"}, "short.toml:2: key \"serial\": a serial of 10 characters, such as E823050001; \"E8230501\" has 8\n"},
    Misuse{"ProfileNotToml", {"line", "--profile", "syntax.toml"}, "syntax.toml:2: key \"serial\": not TOML: "},
    Misuse{"ProfileFolderMissing", {"line", "--profile", "gone.toml"}, "gone.toml:2: key \"folder\": no such folder: /"},
    Misuse{"ProfileFolderAFile", {"line", "--profile", "file.toml"}, "file.toml:3: key \"folder\": not a folder: /"},
    Misuse{"WriteAFolderWithAControl", {"line", "--write-profile", "x.toml", "--serial", "E823050001", "--folder", "a\x1B[2J"}, "--folder \"a\\x1B[2J\": a folder's path has no control characters"},
    Misuse{"WriteWithoutSerial", {"line", "--write-profile", "x.toml", "--model", "K20"}, "--write-profile needs --serial"},
    Misuse{"WriteShortSerial", {"line", "--write-profile", "x.toml", "--serial", "E82305"}, "--serial: a serial of 10 characters, such as E823050001; \"E82305\" has 6"},
    Misuse{"WriteAPortTwice", {"line", "--write-profile", "x.toml", "--serial", "E823050001", "--slot", "1=1-1", "--slot", "2=1-1"}, "--slot: port 1-1 is listed twice"}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

// A batch's station in the background with records in the test's folder: started, its
// events read as they come, stopped by SIGINT.
class BatchStation : public LineCommand {
 protected:
  void WriteProfile(const std::string& model) {
    std::ofstream(folder_.path() / "wo.toml", std::ios::binary)
        << "model = \"" << model << "\"\nserial = \"E823050101\"\n"
        << "languages = \"Chinese,English\"\ndefault-language = \"Chinese\"\n"
        << "batch = \"WO-2305-17\"\n\n[slots]\n1 = \"1-1\"\n2 = \"1-2\"\n3 = \"1-3\"\n";
  }

  void Start() {
    ++starts_;
    out_ = folder_.path() / ("events-" + std::to_string(starts_) + ".txt");
    ASSERT_NO_FATAL_FAILURE(StartCli(
        {"line", "--profile", "wo.toml", "--device-root", simulator_->deviceRoot().string(),
         "--records", "records.db", "--station", "line-1", "--json"},
        out_, folder_.path() / "err.txt", child_.pid()));
  }

  // The events of `kind` so far, or once `count` of them have come (within the bound).
  std::vector<nlohmann::json> Events(const std::string& kind, std::size_t count = 0) {
    std::vector<nlohmann::json> found;
    WaitUntil(
        [&] {
          found.clear();
          for (const nlohmann::json& event : Lines()) {
            if (event["event"] == kind) found.push_back(event);
          }
          return found.size() >= count;
        },
        40s);
    return found;
  }

  std::vector<nlohmann::json> Lines() {
    const std::string text = ReadFile(out_);
    // Whole lines only: the station may be writing the last one.
    return JsonLines(text.substr(0, text.rfind('\n') + 1));
  }

  void Stop() {
    ASSERT_EQ(::kill(child_.pid(), SIGINT), 0);
    const std::optional<int> code = child_.Wait(30s);
    ASSERT_TRUE(code) << "SIGINT did not end it";
    EXPECT_EQ(*code, 0) << ReadFile(folder_.path() / "err.txt");
  }

  testing::Finished Records(std::vector<std::string> args) {
    args.insert(args.begin(), "records");
    args.insert(args.end(), {"--records", "records.db"});
    return Cli(folder_.path(), std::move(args));
  }

  // The first start: PRN-A takes E823050101; PRN-B takes in E823050102 and never answers,
  // so that serial stays held for it.
  void FirstStart() {
    WriteProfile("K21");
    simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<nlohmann::json> configured = Events("configured", 1);
    simulator_->Plug("b", {"--serial", "PRN-B", "--usb-port", "1-2", "--silent-frame", "1"});
    const std::vector<nlohmann::json> failed = Events("failed", 1);
    ASSERT_EQ(configured.size(), 1u) << ReadFile(out_);
    ASSERT_EQ(failed.size(), 1u) << ReadFile(out_);
    EXPECT_EQ(configured[0]["serial"], "E823050101");
    EXPECT_EQ(failed[0]["serial"], "E823050102");
    EXPECT_EQ(failed[0]["outcome"], "unconfirmed");
    ASSERT_NO_FATAL_FAILURE(Stop());
    EXPECT_TRUE(Events("batch-resumed").empty()) << "a new batch resumes nothing";
  }

  Child child_;
  fs::path out_;
  int starts_ = 0;
};

// Restarted in the middle of its batch, the station skips the printer it configured, gives
// the held serial back to its printer whenever that one comes (here after another printer
// that came first), and fresh serials go on after the batch's highest.
TEST_F(BatchStation, ARestartSkipsItsPrintersAndGivesAHeldSerialBackToItsPrinter) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  simulator_->Unplug("b");
  ASSERT_NO_FATAL_FAILURE(Start());
  simulator_->Plug("c", {"--serial", "PRN-C", "--usb-port", "1-3"});
  ASSERT_EQ(Events("configured", 1).size(), 1u) << ReadFile(out_);
  simulator_->Plug("b", {"--serial", "PRN-B", "--usb-port", "1-2"});
  const std::vector<nlohmann::json> configured = Events("configured", 2);
  ASSERT_NO_FATAL_FAILURE(Stop());

  const std::vector<nlohmann::json> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front()["event"], "batch-resumed");
  EXPECT_EQ(lines.front()["message"], "batch resumed: 1 configured earlier");
  const std::vector<nlohmann::json> skipped = Events("skipped");
  ASSERT_EQ(skipped.size(), 1u) << ReadFile(out_);
  EXPECT_EQ(skipped[0]["port"], "1-1");
  EXPECT_EQ(skipped[0]["serial"], "E823050101");
  EXPECT_EQ(skipped[0]["message"], "configured earlier in this batch");
  ASSERT_EQ(configured.size(), 2u);
  EXPECT_EQ(configured[0]["port"], "1-3");
  EXPECT_EQ(configured[0]["serial"], "E823050103");
  EXPECT_EQ(configured[1]["port"], "1-2");
  EXPECT_EQ(configured[1]["serial"], "E823050102");
  EXPECT_EQ(SerialsStored("a"), std::vector<std::string>({"E823050101"}));
  EXPECT_EQ(SerialsStored("b"), std::vector<std::string>({"E823050102"}));
  EXPECT_TRUE(Events("batch-changed").empty());

  const testing::Finished batch = Records({"list", "--batch", "WO-2305-17"});
  ASSERT_EQ(batch.ExitCode, 0) << batch.Err;
  EXPECT_EQ(LinesIn(batch.Out), 4u) << batch.Out;
  EXPECT_EQ(LinesIn(Records({"list", "--batch", "WO-2305-18"}).Out), 0u);
}

// A supervisor who found the held serial on no printer voids it: the station never offers
// it again, not even to its printer. The same batch started with another model says so.
TEST_F(BatchStation, AVoidedSerialIsNeverOfferedAgainAndAChangedSettingIsTold) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  testing::Finished word = Records({"void", "E823050101", "--reason", "given"});
  EXPECT_EQ(word.ExitCode, 1) << "given, not held";
  EXPECT_THAT(word.Err, HasSubstr("E823050101 is not held"));
  word = Records({"void", "E823050102", "--reason", "no serial on the printer's label"});
  ASSERT_EQ(word.ExitCode, 0) << word.Err;
  EXPECT_THAT(word.Out, HasSubstr("E823050102: void, recorded "));

  simulator_->Unplug("b");
  WriteProfile("K20");
  ASSERT_NO_FATAL_FAILURE(Start());
  simulator_->Plug("b", {"--serial", "PRN-B", "--usb-port", "1-2"});
  const std::vector<nlohmann::json> configured = Events("configured", 1);
  ASSERT_NO_FATAL_FAILURE(Stop());
  ASSERT_EQ(configured.size(), 1u) << ReadFile(out_);
  EXPECT_EQ(configured[0]["serial"], "E823050103");
  EXPECT_EQ(SerialsStored("b"), std::vector<std::string>({"E823050103"}));
  const std::vector<nlohmann::json> changed = Events("batch-changed");
  ASSERT_EQ(changed.size(), 1u) << ReadFile(out_);
  EXPECT_EQ(changed[0]["message"], "batch settings changed: model K21 -> K20");
  // Told in the events alone: the production log keeps its one line a run.
  const std::string log = ReadFile(folder_.path() / "TavrinLog.txt");
  EXPECT_EQ(LinesIn(log), 2u) << log;
  EXPECT_EQ(log.find("batch"), std::string::npos) << log;
}

// The station leases a block of the profile's size; its stop returns what it did not give
// through the outbox, and the ledger accounts for every serial of the block. The next start
// leases the returned serials again first, lowest first.
TEST_F(BatchStation, AStopReturnsTheRestOfItsLeaseAndTheNextStartLeasesItAgain) {
  WriteProfile("K21");
  {
    // The lease key before the slot table.
    std::string text = ReadFile(folder_.path() / "wo.toml");
    text.insert(text.find("\n[slots]"), "lease = 8\n");
    std::ofstream(folder_.path() / "wo.toml", std::ios::binary | std::ios::trunc) << text;
  }
  simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
  simulator_->Plug("b", {"--serial", "PRN-B", "--usb-port", "1-2"});
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Events("configured", 2).size(), 2u) << ReadFile(out_);
  ASSERT_NO_FATAL_FAILURE(Stop());
  std::set<std::string> stored = {SerialsStored("a").at(0), SerialsStored("b").at(0)};
  EXPECT_EQ(stored, std::set<std::string>({"E823050101", "E823050102"}));

  const testing::Finished ledger = Records({"ledger", "--station", "line-1"});
  ASSERT_EQ(ledger.ExitCode, 0) << ledger.Err;
  EXPECT_THAT(ledger.Out, HasSubstr("1\tline-1\tE823050101-E823050108\t"));
  EXPECT_THAT(ledger.Out, HasSubstr("\treturned\t2\t0\t6\t0\t0\n")) << ledger.Out;
  EXPECT_THAT(ledger.Out, HasSubstr("  E823050103\treturned\treturned ")) << ledger.Out;
  EXPECT_THAT(Cli(folder_.path(), {"records", "outbox"}).Out, HasSubstr("is empty"));
  // The shift report names the gap and why.
  ASSERT_EQ(Records({"report", "--html", "shift.html"}).ExitCode, 0);
  const std::string page = ReadFile(folder_.path() / "shift.html");
  EXPECT_THAT(page, HasSubstr("<tr><td>E823050103 to E823050108</td><td>6</td>"
                              "<td class=\"at\">line-1</td><td>returned</td>"))
      << page;

  simulator_->Plug("c", {"--serial", "PRN-C", "--usb-port", "1-3"});
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<nlohmann::json> configured = Events("configured", 1);
  ASSERT_EQ(configured.size(), 1u) << ReadFile(out_);
  EXPECT_EQ(configured[0]["serial"], "E823050103");
  ASSERT_NO_FATAL_FAILURE(Stop());
  const testing::Finished both = Records({"ledger"});
  EXPECT_THAT(both.Out, HasSubstr("2\tline-1\tE823050103-E823050110\t")) << both.Out;
  EXPECT_THAT(both.Out, HasSubstr("\treturned\t1\t0\t7\t0\t0\n")) << both.Out;
  const testing::Finished abandon =
      Records({"ledger", "--abandon", "2", "--reason", "never came back"});
  EXPECT_EQ(abandon.ExitCode, 1) << abandon.Out << abandon.Err;
  EXPECT_THAT(abandon.Err, HasSubstr("lease 2 is not open"));
}

// Records that cannot take the return at the stop (the file moved away meanwhile): the
// return waits in the outbox, the lease stays open, and the next start gives the return
// to the records before it leases, so the same serials are leased again.
TEST_F(BatchStation, AReturnTheRecordsCouldNotTakeWaitsInTheOutboxForTheNextStart) {
  WriteProfile("K21");
  simulator_->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Events("configured", 1).size(), 1u) << ReadFile(out_);
  fs::rename(folder_.path() / "records.db", folder_.path() / "away.db");
  ASSERT_NO_FATAL_FAILURE(Stop());
  fs::rename(folder_.path() / "away.db", folder_.path() / "records.db");
  const testing::Finished waiting = Cli(folder_.path(), {"records", "outbox"});
  EXPECT_THAT(waiting.Out, HasSubstr("\tlease_returned\n")) << waiting.Out << waiting.Err;
  const testing::Finished open = Records({"ledger"});
  EXPECT_THAT(open.Out, HasSubstr("1\tline-1\tE823050101-E823050120\t")) << open.Out;
  EXPECT_THAT(open.Out, HasSubstr("\topen\t1\t0\t0\t0\t19\n")) << open.Out;

  simulator_->Plug("b", {"--serial", "PRN-B", "--usb-port", "1-2"});
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<nlohmann::json> configured = Events("configured", 1);
  ASSERT_EQ(configured.size(), 1u) << ReadFile(out_);
  EXPECT_EQ(configured[0]["serial"], "E823050102");
  ASSERT_NO_FATAL_FAILURE(Stop());
  const testing::Finished ledger = Records({"ledger"});
  EXPECT_THAT(ledger.Out, HasSubstr("\treturned\t1\t0\t19\t0\t0\n")) << ledger.Out;
  EXPECT_THAT(ledger.Out, HasSubstr("  E823050102\treturned\treturned ")) << ledger.Out;
  EXPECT_THAT(ledger.Out, HasSubstr(": the station stopped\n")) << ledger.Out;
  EXPECT_THAT(ledger.Out, HasSubstr("2\tline-1\tE823050102-E823050121\t")) << ledger.Out;
  EXPECT_THAT(Cli(folder_.path(), {"records", "outbox"}).Out, HasSubstr("is empty"));
}

}  // namespace
}  // namespace tavrin

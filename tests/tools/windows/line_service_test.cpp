// tavrin-cli line as a Windows service, through the real service control manager (Wine's
// services.exe): registered with --install-service, started and stopped with sc, a pipe
// printer recorded under the build's own identifiers configured meanwhile, and removed with
// --remove-service. Services are registered under Wine only: a real system's are never
// touched.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_path.h"
#include "core/build_bounds.h"
#include "core/configuration_form.h"
#include "device_records.h"
#include "pipe_printer.h"
#include "production/configuration_frame.h"
#include "production/production_log.h"
#include "recorded_printer.h"
#include "records/records.h"
#include "support/read_file.h"
#include "support/windows/child_process.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Drives tavrin-cli and sc.exe as child processes and checks how a line station behaves as a
// Windows service. RunProgram returns a command's exit code and text, ReadState turns sc's text
// into a state, and the fixture polls that state and the service's log, because the service itself
// can only be watched from outside. A test writes the profile, records a printer if it needs one,
// installs the service and then starts it, in that order. The tests share one service name made
// from the process id, so set-up and tear-down both delete whatever is registered under it.
struct Ran {
  DWORD Code = ~DWORD{0};
  std::string Output;  // standard output and standard error, as they came
};

// `commandLine` with its output in a file beside `folder`, within a minute.
Ran RunProgram(const std::wstring& commandLine, const fs::path& folder) {
  // Counts over the whole process, so no two calls share an output file, even if an ended child
  // still holds the earlier one open. For a folder "x" the first call writes "x.1" beside it and
  // the second "x.2".
  static int calls = 0;
  const fs::path outputPath =
      folder.parent_path() / (folder.filename().wstring() + L"." + std::to_wstring(++calls));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, 0, nullptr);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  std::string failure;
  // Output and error get the same handle and so share one file position: neither overwrites the
  // other, and the text keeps the order in which it was written.
  const std::optional<DWORD> code = testing::RunChild(commandLine,
                                                      {.Input = nul,
                                                       .Output = output,
                                                       .Error = output,
                                                       .Folder = folder.wstring(),
                                                       .NoWindow = true},
                                                      60000, failure);
  // Closed before the file is read and removed: a handle opened without FILE_SHARE_DELETE would
  // make the removal below fail.
  CloseHandle(output);
  CloseHandle(nul);
  // With no exit code from the child, Code becomes 4294967295, so a caller's comparison with 0
  // fails as well. The output is returned even then, for the caller's message.
  Ran ran{code.value_or(~DWORD{0}), testing::ReadFile(outputPath)};
  if (!code) ADD_FAILURE() << commandLine.c_str() << ": " << failure;
  // A file that cannot be removed yet stays behind; the error-code overload keeps that from
  // throwing in the middle of a test.
  std::error_code ignored;
  fs::remove(outputPath, ignored);
  return ran;
}

std::wstring Quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

// What `sc query` and `sc stop` print of a service, read back: "STATE : 1  STOPPED" and the
// like, hexadecimal where sc prints "0x".
struct ServiceState {
  std::string State;  // "RUNNING", "STOPPED", ...; empty when sc printed none
  unsigned long Win32ExitCode = 0;
  unsigned long ServiceExitCode = 0;
  unsigned long WaitHint = 0;
};

// A field that sc did not print keeps its default, so text without a STATE line, such as an error
// message, gives an empty State that matches no state a test waits for.
ServiceState ReadState(const std::string& output) {
  ServiceState state;
  std::istringstream lines(output);
  std::string line;
  // The groups are the name, the number and the word after it: "STATE : 4  RUNNING" gives STATE, 4
  // and RUNNING. The hexadecimal form has to come first, as the first alternative that fits is
  // taken: with \d+ first, "0x7530" would be read as 0. Lines without a name, a colon and a number
  // are passed over.
  const std::regex field(R"(^\s*([A-Z0-9_]+)\s*:\s*(0x[0-9a-fA-F]+|\d+)\s*(\S*))");
  while (std::getline(lines, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, field)) continue;
    // Base 0 lets the prefix decide: "0x7530" gives 30000 and "1066" gives 1066.
    const unsigned long value = std::stoul(match[2].str(), nullptr, 0);
    if (match[1] == "STATE") state.State = match[3].str();
    if (match[1] == "WIN32_EXIT_CODE") state.Win32ExitCode = value;
    if (match[1] == "SERVICE_EXIT_CODE") state.ServiceExitCode = value;
    if (match[1] == "WAIT_HINT") state.WaitHint = value;
  }
  return state;
}

// Takes a successful open as proof that the service exists, so any failure to open it or the
// manager counts as absent. A service marked for deletion keeps its entry until it has stopped and
// its last handle is closed, hence the handle is closed here at once.
bool ServiceExists(const std::wstring& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS);
  const bool exists = service != nullptr;
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return exists;
}

// A service the test registered, stopped and deleted whatever the test left behind.
void RemoveLeftOver(const std::wstring& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return;
  // Null when the test has already removed the service itself; nothing is left to do then.
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_STOP | DELETE);
  if (service != nullptr) {
    SERVICE_STATUS status{};
    // The stop comes first because DeleteService only marks the entry, which stays while the
    // service runs. Its result is not looked at: it fails for a service that is already stopped,
    // and the deletion has to go ahead all the same.
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

// Process 1234 gets the service name "TavrinTest1234", so two test programs running at the same
// time do not meet in the service manager's one list of names.
class LineService : public wintest::RecordedPrinterTest {
 protected:
  // The program looks for the build's own identifiers.
  LineService()
      : RecordedPrinterTest(TAVRIN_TEST_PRODUCT_ID),
        name_(L"TavrinTest" + std::to_wstring(GetCurrentProcessId())) {}

  void SetUp() override {
    RecordedPrinterTest::SetUp();
    // The base set-up may skip the test; a skipped test must not touch the service manager at all.
    if (IsSkipped()) return;
    profile_ = folder_ / "line-1.toml";
    // This has to match the name the program itself makes from the service's: "TavrinTest1234"
    // logs to "TavrinLine-TavrinTest1234.log" in the profile's folder. The first test checks that
    // the installation prints this very path.
    logPath_ = folder_ / ("TavrinLine-" + Narrow(name_) + ".log");
    RemoveLeftOver(name_);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      RemoveLeftOver(name_);
      // The service's end closes its files a moment after sc shows it stopped.
      for (int i = 0; i < 50 && ServiceExists(name_); ++i) Sleep(100);
    }
    RecordedPrinterTest::TearDown();
  }

  // Cuts each wide character down to one char, which keeps ASCII text only. The names given to it
  // are "TavrinTest" and digits.
  static std::string Narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

  // The program starts in folder_, so a bare file name in `arguments` is looked up there.
  Ran Cli(const std::wstring& arguments) {
    return RunProgram(L"\"" + testing::CliProgramPath() + L"\" " + arguments, folder_);
  }
  Ran Sc(const std::wstring& arguments) { return RunProgram(L"sc.exe " + arguments, folder_); }

  // Polls `sc query` until the service shows `state`, for at most `bound`.
  ServiceState WaitFor(const std::string& state, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    // On a timeout the last state seen is returned, not an error, so the caller has to compare
    // State itself. The loop asks at least once, even with a bound of zero.
    ServiceState seen;
    do {
      seen = ReadState(Sc(L"query " + name_).Output);
      if (seen.State == state) return seen;
      Sleep(200);
    } while (std::chrono::steady_clock::now() < until);
    return seen;
  }

  // Polls the service's log until it holds `text`, for at most `bound`.
  std::string LogWith(const std::string& text, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    std::string log;
    // When the time runs out the log is returned as it stands, so that the caller's check fails
    // with the lines that were there.
    do {
      log = testing::ReadFile(logPath_);
      if (log.find(text) != std::string::npos) break;
      Sleep(200);
    } while (std::chrono::steady_clock::now() < until);
    return log;
  }

  // The program writes the profile itself, so the tests hold no copy of its format. ASSERT_EQ
  // leaves only this method, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void WriteProfile() {
    const Ran written =
        Cli(L"line --write-profile " + Quoted(profile_) + L" --serial E823050001 --lang en");
    ASSERT_EQ(written.Code, 0u) << written.Output;
  }

  // A printer that accepts one frame of the profile's form.
  static wintest::PrinterScript Accepting() {
    // Only the length of this frame goes into the script, so its fixed date and time need not be
    // those of the run.
    const ConfigurationFrameResult built = BuildConfigurationFrame(
        StartupForm(LocalTime{2023, 5, 30, 9, 15, 2}, u""), u"E823050001", u"2023-05-30 09:15:02");
    return {{}, built.Frame.view().size(), wintest::Reply(1, 0x21)};
  }

  std::wstring name_;
  fs::path profile_;
  fs::path logPath_;
};

TEST_F(LineService, ConfiguresAPrinterAndStopsWithinItsWaitHintWithItsLogInTheProfilesFolder) {
  ASSERT_NO_FATAL_FAILURE(WriteProfile());
  wintest::PipePrinter printer(Accepting());
  ASSERT_NO_FATAL_FAILURE(Record(printer, 7, L"SVC-1"));

  // Registered from the profile's folder by a relative path: the service's is absolute.
  const Ran installed = Cli(L"line --install-service " + name_ + L" --profile " +
                            profile_.filename().wstring() + L" --station \"svc line\" --lang en");
  ASSERT_EQ(installed.Code, 0u) << installed.Output;
  EXPECT_THAT(installed.Output, HasSubstr(logPath_.string()));

  const Ran started = Sc(L"start " + name_);
  ASSERT_EQ(started.Code, 0u) << started.Output;
  EXPECT_EQ(WaitFor("RUNNING", 20s).State, "RUNNING");
  // RUNNING says only that the service is up. The stop has to wait for this line, or it could fall
  // into the run, which is the next test's case.
  const std::string configured = LogWith(" configured slot 1 ", 30s);
  ASSERT_THAT(configured, HasSubstr(" configured slot 1 ")) << configured;
  EXPECT_EQ(printer.Frames().size(), 1u);

  const Ran stop = Sc(L"stop " + name_);
  ASSERT_EQ(stop.Code, 0u) << stop.Output;
  const ServiceState stopping = ReadState(stop.Output);
  // The stop budget and the end after it, as the service told the manager.
  EXPECT_GE(stopping.WaitHint, static_cast<unsigned long>(build::StopBudgetMs)) << stop.Output;
  // The service's own hint is the deadline: with a hint of 30000 it has 30 s to show STOPPED, and
  // a service that promises too little fails here.
  const ServiceState stopped = WaitFor("STOPPED", std::chrono::milliseconds(stopping.WaitHint));
  ASSERT_EQ(stopped.State, "STOPPED");
  EXPECT_EQ(stopped.Win32ExitCode, 0u);
  EXPECT_EQ(stopped.ServiceExitCode, 0u);

  // Every line whole, each with its time first: the service's, the station's and the events.
  const std::string log = LogWith("ended with exit code 0", 5s);
  std::printf("the service's log:\n%s", log.c_str());
  ASSERT_FALSE(log.empty());
  // A last line that was cut off would lack its newline, which getline below does not show.
  EXPECT_EQ(log.back(), '\n');
  std::istringstream lines(log);
  std::vector<std::string> read;
  for (std::string line; std::getline(lines, line);) read.push_back(line);
  // A line such as "2023-05-30 09:15:02 tavrin-cli: ..." passes; the second line of a message
  // broken in two would not, as it has no time of its own.
  const std::regex timed(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \S.*)");
  for (const std::string& line : read) EXPECT_TRUE(std::regex_match(line, timed)) << line;
  const std::string service = "tavrin-cli: service " + Narrow(name_);
  EXPECT_THAT(log, HasSubstr(service + " started with the profile " + profile_.string()));
  EXPECT_THAT(log, HasSubstr("tavrin-cli: the service control manager asks for a stop"));
  EXPECT_THAT(log, HasSubstr("tavrin-cli: line station stopped: 1 configured, 0 failed"));
  // The check for an empty log above makes sure there is a last line. Taking the last one shows
  // that nothing is logged after the exit code.
  EXPECT_THAT(read.back(), HasSubstr(service + " ended with exit code 0"));

  // The station worked in the profile's folder: its production log and records are there.
  const std::string productionLog = testing::ReadFile(folder_ / LogFileName);
  EXPECT_THAT(productionLog, HasSubstr("E823050001"));
  std::string error;
  // UTF-8 whatever the system's code page is; the bytes are then copied unchanged into an ordinary
  // string.
  const std::u8string location = (folder_ / records::DefaultLocation).u8string();
  const auto records = records::OpenRecords({location.begin(), location.end()}, error);
  ASSERT_NE(records, nullptr) << error;
  std::vector<std::string> runs;
  records->ForEachRecord({}, [&](const records::RecordRow& row) {
    if (row.Kind == records::RecordRow::Type::Run)
      runs.push_back(row.Run.Station + " " + row.Run.Outcome);
    return true;
  });
  // Station "svc line" and outcome "success", joined by a space. Comparing the whole list also
  // shows that the printer was configured once and not again.
  EXPECT_EQ(runs, std::vector<std::string>({"svc line success"}));

  const Ran removed = Cli(L"line --remove-service " + name_);
  EXPECT_EQ(removed.Code, 0u) << removed.Output;
  // Removal takes back the registration only; the profile and the log must still be in the folder.
  EXPECT_FALSE(ServiceExists(name_));
  EXPECT_TRUE(fs::is_regular_file(profile_));
  EXPECT_TRUE(fs::is_regular_file(logPath_));
}

TEST_F(LineService, AStopWaitsForTheReplyOfARunInProgressAsCtrlCDoes) {
  ASSERT_NO_FATAL_FAILURE(WriteProfile());
  wintest::PrinterScript slow = Accepting();
  // With the stop about 1 s into the run, some 3 s of waiting for the reply are left, so a service
  // that dropped the run would be seen to.
  slow.ReplyDelay = 4000ms;
  wintest::PipePrinter printer(slow);
  ASSERT_NO_FATAL_FAILURE(Record(printer, 7, L"SVC-2"));
  const Ran installed = Cli(L"line --install-service " + name_ + L" --profile " + Quoted(profile_) +
                            L" --records none --lang en");
  ASSERT_EQ(installed.Code, 0u) << installed.Output;
  ASSERT_EQ(Sc(L"start " + name_).Code, 0u);
  // "configuring" marks a run that has begun, "configured" one that has ended; the stop must fall
  // between the two.
  ASSERT_THAT(LogWith(" configuring slot 1 ", 30s), HasSubstr(" configuring slot 1 "));
  // The frame goes out at once through the pipe; its reply is 4 s away.
  Sleep(1000);

  const Ran stop = Sc(L"stop " + name_);
  ASSERT_EQ(stop.Code, 0u) << stop.Output;
  // sc prints the status as the service answers the request: the stop is acknowledged, but the
  // service has not ended.
  EXPECT_EQ(ReadState(stop.Output).State, "STOP_PENDING");
  const ServiceState stopped =
      WaitFor("STOPPED", std::chrono::milliseconds(ReadState(stop.Output).WaitHint));
  ASSERT_EQ(stopped.State, "STOPPED");
  EXPECT_EQ(stopped.Win32ExitCode, 0u);
  const std::string log = LogWith("ended with exit code 0", 5s);
  EXPECT_THAT(log, HasSubstr(" stopping: "));
  // Together with the count of 1 configured and 0 failed, this shows that the run was brought to
  // its end after the stop was asked for, not given up.
  EXPECT_THAT(log, HasSubstr(" configured slot 1 "));
  EXPECT_THAT(log, HasSubstr("tavrin-cli: line station stopped: 1 configured, 0 failed"));
  EXPECT_EQ(printer.Frames().size(), 1u);
  // --records none turns off the records only; the production log is still written.
  EXPECT_THAT(testing::ReadFile(folder_ / LogFileName), HasSubstr("E823050001"));
}

TEST_F(LineService, RemovingARunningServiceStopsItFirst) {
  ASSERT_NO_FATAL_FAILURE(WriteProfile());
  const Ran installed = Cli(L"line --install-service " + name_ + L" --profile " + Quoted(profile_) +
                            L" --records none");
  ASSERT_EQ(installed.Code, 0u) << installed.Output;
  ASSERT_EQ(Sc(L"start " + name_).Code, 0u);
  ASSERT_EQ(WaitFor("RUNNING", 20s).State, "RUNNING");
  // Waits until the station itself is at work, so that the removal meets a running station and not
  // one still starting up.
  ASSERT_THAT(LogWith("tavrin-cli: line station on ", 20s), HasSubstr("line station on "));

  const Ran removed = Cli(L"line --remove-service " + name_);
  EXPECT_EQ(removed.Code, 0u) << removed.Output;
  EXPECT_THAT(removed.Output, HasSubstr("stopping service " + Narrow(name_)));
  EXPECT_FALSE(ServiceExists(name_));
  // The log outlives the service. Exit code 0 in it shows that the station ended in its own way
  // and was not simply killed.
  EXPECT_THAT(LogWith("ended with exit code 0", 10s),
              HasSubstr("tavrin-cli: service " + Narrow(name_) + " ended with exit code 0"));
}

TEST_F(LineService, AStartThatFailsEndsStoppedWithTheRunsExitCodeAndItsReasonInTheLog) {
  ASSERT_NO_FATAL_FAILURE(WriteProfile());
  const Ran installed = Cli(L"line --install-service " + name_ + L" --profile " + Quoted(profile_) +
                            L" --records none");
  ASSERT_EQ(installed.Code, 0u) << installed.Output;
  // Spoiled after it was registered: the start reads it again.
  {
    // The block's end closes the file, so the new text is on disk before the service starts.
    std::ofstream spoiled(profile_, std::ios::trunc);
    spoiled << "serial = 12\n";
  }
  // sc reports success once the service's process has been started, so a bad profile shows only
  // later, in the state and the exit codes.
  ASSERT_EQ(Sc(L"start " + name_).Code, 0u);
  const ServiceState stopped = WaitFor("STOPPED", 20s);
  ASSERT_EQ(stopped.State, "STOPPED");
  // This value says that the real code is in the service's own field. A plain 2 here would mean
  // the system error "file not found" instead of the program's usage code.
  EXPECT_EQ(stopped.Win32ExitCode, static_cast<unsigned long>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(stopped.ServiceExitCode, 2u);  // the usage code, as at a prompt
  const std::string log = LogWith("ended with exit code 2", 5s);
  // The path is followed by the line in the profile, here 1, as the spoiled file holds nothing
  // else.
  EXPECT_THAT(log, HasSubstr("tavrin-cli: " + profile_.string() + ":1: key \"serial\""));
  EXPECT_THAT(log, HasSubstr("ended with exit code 2"));
}

// What is refused at the prompt, with the exit code and the words that say why.
struct Refusal {
  // Becomes the end of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores.
  const char* Case;
  std::wstring Arguments;  // {name}: the test's service, {profile}: a good profile
  // In the table, 2 is for a command line refused for what it says or for its profile, and 1 for
  // one refused because of what is or is not registered.
  DWORD Code;
  std::string Says;
};
// GoogleTest finds this by the argument's type and prints the case's name rather than the bytes of
// the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.Case; }

class LineServiceRefusal : public LineService, public ::testing::WithParamInterface<Refusal> {};

// "{name}Twice" becomes "TavrinTest1234Twice". The search starts from the beginning after each
// replacement, so a value must not contain its own mark. The profile's path arrives already
// quoted.
std::wstring Filled(std::wstring text, const std::wstring& name, const std::wstring& profile) {
  for (const auto& [mark, value] :
       {std::pair{std::wstring(L"{name}"), name}, std::pair{std::wstring(L"{profile}"), profile}}) {
    for (std::size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark))
      text.replace(at, mark.size(), value);
  }
  return text;
}

// Each row runs beside two other services: "Other", which runs another program, and "Twice", a
// real line station. The refused command must leave both in place and must not register the plain
// name, which "RemoveUnknown" needs to be absent.
TEST_P(LineServiceRefusal, IsRefusedWithItsReason) {
  ASSERT_NO_FATAL_FAILURE(WriteProfile());
  // A service of the test's name that is not a line station, for the removal's check.
  ASSERT_EQ(Sc(L"create " + name_ + L"Other binPath= C:\\windows\\system32\\notepad.exe").Code, 0u);
  ASSERT_EQ(Cli(L"line --install-service " + name_ + L"Twice --profile " + Quoted(profile_)).Code,
            0u);
  const Ran ran = Cli(Filled(GetParam().Arguments, name_, Quoted(profile_)));
  EXPECT_EQ(ran.Code, GetParam().Code) << ran.Output;
  EXPECT_THAT(ran.Output, HasSubstr("tavrin-cli: "));
  EXPECT_THAT(ran.Output, HasSubstr(GetParam().Says));
  EXPECT_FALSE(ServiceExists(name_));
  EXPECT_TRUE(ServiceExists(name_ + L"Other"));
  EXPECT_TRUE(ServiceExists(name_ + L"Twice"));
  // TearDown deletes only the plain name, so these two are deleted here.
  RemoveLeftOver(name_ + L"Other");
  RemoveLeftOver(name_ + L"Twice");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(AtThePrompt, LineServiceRefusal, ::testing::Values(
    Refusal{"RunNotStartedByTheManager", L"line --service {name} --profile {profile}", 2,
            "only the service control manager runs the station this way"},
    Refusal{"NameWithASpace", L"line --install-service \"a b\" --profile {profile}", 2,
            "is no service name here"},
    Refusal{"NameWithABackslash", L"line --install-service a\\b --profile {profile}", 2,
            "is no service name here"},
    Refusal{"InstallWithoutProfile", L"line --install-service {name}", 2, "--profile"},
    Refusal{"ProfileMissing", L"line --install-service {name} --profile C:\\no\\such.toml", 2,
            "such.toml"},
    Refusal{"FormOptionBesideTheProfile",
            L"line --install-service {name} --profile {profile} --serial E823050009", 2,
            "--serial goes into the profile"},
    Refusal{"NameRegisteredAlready", L"line --install-service {name}Twice --profile {profile}", 1,
            "a service of that name is registered already"},
    Refusal{"RemoveUnknown", L"line --remove-service {name}", 1, "no service of that name"},
    Refusal{"RemoveAnotherProgramsService", L"line --remove-service {name}Other", 1,
            "not a Tavrin line station"}),
    [](const ::testing::TestParamInfo<Refusal>& row) { return std::string(row.param.Case); });
// clang-format on

}  // namespace
}  // namespace tavrin

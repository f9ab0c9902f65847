// A Windows station and a Linux station on one PostgreSQL server, both from the same first
// serial: tavrin-cli.exe line under Wine against pipe printers the registry records, and
// tavrin-cli line on Linux against the simulator's printers (started from Linux with the
// server, tests/records/postgres_peer_station.cpp, as a program under Wine cannot start a
// Linux one). No serial reaches two printers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_path.h"
#include "core/configuration_form.h"
#include "pipe_printer.h"
#include "production/configuration_frame.h"
#include "recorded_printer.h"
#include "support/read_file.h"
#include "support/windows/child_process.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path ServerFolder(TAVRIN_POSTGRES_SERVER_FOLDER);
int Port = 0;

// The server's port and the Linux station, from the folder the test run's fixture gave
// them, before the first test (not while the tests are listed); exits 77 with the reason
// when either is missing.
class ServerEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string why = testing::ReadFile(ServerFolder / "unavailable");
    if (why.empty()) why = testing::ReadFile(ServerFolder / "peer-unavailable");
    if (why.empty()) {
      Port = std::atoi(testing::ReadFile(ServerFolder / "port").c_str());
      if (Port > 0) return;
      why = "no server was started for this run: " + ServerFolder.string() +
            " holds no port (ctest starts one as the fixture windows-postgres)\n";
    }
    std::printf("skipped: %s", why.c_str());
    std::fflush(stdout);
    std::_Exit(77);
  }
};

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

std::string Location(const std::string& database) {
  return "postgresql://postgres@127.0.0.1:" + std::to_string(Port) + "/" + database;
}

// `sql` on the server's database `database`: the first column of the first row, or "?".
std::string Query(const std::string& database, const std::string& sql) {
  PGconn* db = PQconnectdb(Location(database).c_str());
  std::string value = "?";
  if (PQstatus(db) == CONNECTION_OK) {
    PGresult* result = PQexec(db, sql.c_str());
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
      value = PQgetvalue(result, 0, 0);
    }
    PQclear(result);
  }
  PQfinish(db);
  return value;
}

struct Ran {
  DWORD Code = ~DWORD{0};
  std::string Output;
};

// `commandLine` in `folder`, its output in a file beside it, within two minutes.
Ran RunProgram(const std::wstring& commandLine, const fs::path& folder) {
  static int calls = 0;
  const fs::path outputPath =
      folder.parent_path() / (folder.filename().wstring() + L"." + std::to_wstring(++calls));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, 0, nullptr);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  std::string failure;
  const std::optional<DWORD> code = testing::RunChild(commandLine,
                                                      {.Input = nul,
                                                       .Output = output,
                                                       .Error = output,
                                                       .Folder = folder.wstring(),
                                                       .NoWindow = true},
                                                      120000, failure);
  CloseHandle(output);
  CloseHandle(nul);
  Ran ran{code.value_or(~DWORD{0}), testing::ReadFile(outputPath)};
  if (!code) ADD_FAILURE() << commandLine.c_str() << ": " << failure;
  std::error_code ignored;
  fs::remove(outputPath, ignored);
  return ran;
}

std::wstring Wide(const std::string& text) { return {text.begin(), text.end()}; }

// The serial a frame carries (E82305 and a counter), or "".
std::string SerialIn(const wintest::Bytes& frame) {
  const std::string text(frame.begin(), frame.end());
  std::smatch found;
  return std::regex_search(text, found, std::regex("E82305[0-9]{4}")) ? found.str() : "";
}

class TwoStations : public wintest::RecordedPrinterTest {
 protected:
  TwoStations() : RecordedPrinterTest(TAVRIN_TEST_PRODUCT_ID) {}

  // A printer that accepts one frame of the profile's form, however often it is opened
  // before it.
  static wintest::PrinterScript Accepting() {
    const ConfigurationFrameResult built = BuildConfigurationFrame(
        StartupForm(LocalTime{2023, 5, 30, 9, 15, 2}, u""), u"E823050001", u"2023-05-30 09:15:02");
    // Opened again after each serial the other station gave meanwhile.
    return {{}, built.Frame.view().size(), wintest::Reply(1, 0x21), {}, {}, {}, true};
  }

  Ran Cli(const std::wstring& arguments) {
    return RunProgram(L"\"" + testing::CliProgramPath() + L"\" " + arguments, folder_);
  }
};

TEST_F(TwoStations, AWindowsAndALinuxStationOnOneServerNeverSendOneSerialTwice) {
  constexpr int LinuxPrinters = 4;
  constexpr int WindowsPrinters = 3;
  // A database of the test's own.
  const std::string database = "tavrin_two" + std::to_string(GetCurrentProcessId());
  Query("postgres", "DROP DATABASE IF EXISTS " + database);
  Query("postgres", "CREATE DATABASE " + database);
  ASSERT_EQ(Query(database, "SELECT 1"), "1") << "the database was not made";
  const std::string location = Location(database);

  const Ran written = Cli(L"line --write-profile line.toml --serial E823050001 --lang en");
  ASSERT_EQ(written.Code, 0u) << written.Output;

  // The Linux station starts at once, the Windows one beside it.
  const std::string name = "two-" + std::to_string(GetCurrentProcessId());
  const fs::path requests = ServerFolder / "requests";
  const fs::path result = requests / (name + ".result");
  {
    std::ofstream(requests / (name + ".partial"), std::ios::binary)
        << location << "\n"
        << LinuxPrinters << "\nlinux-1\n";
    fs::rename(requests / (name + ".partial"), requests / (name + ".request"));
  }

  std::multiset<std::string> sent;
  for (int i = 0; i < WindowsPrinters; ++i) {
    wintest::PipePrinter printer(Accepting());
    ASSERT_NO_FATAL_FAILURE(Record(printer, 7, L"WIN-" + std::to_wstring(i)));
    const Ran station = Cli(L"line --profile line.toml --records \"" + Wide(location) +
                            L"\" --station win-1 --exit-after 1 --lang en");
    ASSERT_EQ(station.Code, 0u) << station.Output;
    const std::vector<wintest::Bytes> frames = printer.Frames();
    ASSERT_EQ(frames.size(), 1u) << station.Output;
    const std::string serial = SerialIn(frames.front());
    ASSERT_NE(serial, "") << station.Output;
    sent.insert(serial);
  }

  // The Linux station's answer: its exit code and what each of its printers received.
  const auto until = std::chrono::steady_clock::now() + 150s;
  while (!fs::exists(result) && std::chrono::steady_clock::now() < until) Sleep(200);
  const std::string answer = testing::ReadFile(result);
  ASSERT_NE(answer, "") << "the Linux station did not answer; see "
                        << (ServerFolder / "peer.log").string();
  std::istringstream lines(answer);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "exit 0") << answer;
  for (int i = 0; i < LinuxPrinters; ++i) {
    std::getline(lines, line);
    std::istringstream words(line);
    std::string word, index;
    words >> word >> index;
    ASSERT_EQ(word, "printer") << answer;
    std::vector<std::string> serials;
    for (std::string serial; words >> serial;) serials.push_back(serial);
    ASSERT_EQ(serials.size(), 1u) << "Linux printer " << index << ": " << answer;
    sent.insert(serials.front());
  }
  fs::remove(result);

  EXPECT_EQ(sent.size(), std::size_t{LinuxPrinters + WindowsPrinters});
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size())
      << "a serial went to two printers: " << ::testing::PrintToString(sent);
  EXPECT_EQ(Query(database, "SELECT count(*) FROM serial_claims WHERE given = 1"),
            std::to_string(LinuxPrinters + WindowsPrinters));
  EXPECT_EQ(Query(database, "SELECT count(DISTINCT station) FROM production_runs"), "2");
}

}  // namespace
}  // namespace tavrin

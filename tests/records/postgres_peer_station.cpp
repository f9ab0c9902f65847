// The Linux station of the tests that run one beside a Windows station on one PostgreSQL
// server (tests/tools/windows/two_stations_test.cpp). The Windows test runs under Wine and
// cannot start a Linux program, so this one is started from Linux with the test's server
// (scripts/windows/postgres-server.sh) and serves requests through files:
//
//   REQUESTS/<name>.request   "<location>\n<printers>\n<station>\n", written whole (renamed)
//   REQUESTS/<name>.result    "exit <code>\n", then "printer <i> <serials sent>\n" for each
//                             printer, then what the station wrote to standard error
//
// Each request is one real tavrin-cli line against the simulator, with that many printers
// plugged, from the first serial E823050001, bounded to two minutes.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/simulator.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string SerialLine(const std::vector<std::uint8_t>& frame) {
  const std::string text(frame.begin(), frame.end());
  const std::size_t at = text.find("serial number=");
  return at == std::string::npos ? "?" : text.substr(at + 14, 10);
}

std::string Serve(const std::string& cli, const std::string& location, int printers,
                  const std::string& station) {
  tavrin::testing::TempDir folder;
  std::ostringstream result;
  const tavrin::testing::Finished written = tavrin::testing::RunProgram(
      cli, {"line", "--write-profile", "batch.toml", "--serial", "E823050001"}, folder.path());
  if (written.ExitCode != 0) {
    result << "exit " << written.ExitCode << "\n" << written.Err;
    return result.str();
  }
  auto line = tavrin::testing::SimulatorProcess::WithControl();
  for (int i = 0; i < printers; ++i) {
    line->Plug("p" + std::to_string(i), {"--serial", "PRN-L" + std::to_string(i), "--usb-port",
                                         "1-" + std::to_string(i + 1)});
  }
  const tavrin::testing::Finished ran = tavrin::testing::RunProgram(
      "/usr/bin/timeout",
      {"120", cli, "line", "--profile", "batch.toml", "--device-root", line->deviceRoot().string(),
       "--records", location, "--station", station, "--exit-after", std::to_string(printers)},
      folder.path());
  result << "exit " << ran.ExitCode << "\n";
  for (int i = 0; i < printers; ++i) {
    result << "printer " << i;
    for (const auto& frame :
         tavrin::testing::PrinterState(line->stateDir() / ("p" + std::to_string(i))).TextFrames()) {
      result << " " << SerialLine(frame);
    }
    result << "\n";
  }
  result << ran.Err;
  return result.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: records_postgres_peer_station REQUESTS TAVRIN_CLI\n");
    return 2;
  }
  const fs::path requests = argv[1];
  const std::string cli = argv[2];
  // Until the server's script ends it.
  for (;;) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(requests, error)) {
      if (entry.path().extension() != ".request") continue;
      std::string location, station;
      int printers = 0;
      {
        std::ifstream in(entry.path());
        std::getline(in, location);
        // Written by a Windows program: its lines may end in CR LF.
        if (!location.empty() && location.back() == '\r') location.pop_back();
        in >> printers >> station;
      }
      fs::path taken = entry.path();
      taken.replace_extension(".taken");
      fs::rename(entry.path(), taken, error);
      std::printf("request %s: %d printers as %s\n", entry.path().filename().c_str(), printers,
                  station.c_str());
      std::fflush(stdout);
      const std::string result = printers > 0 && printers <= 16
                                     ? Serve(cli, location, printers, station)
                                     : "exit -1\nno printers asked for\n";
      fs::path done = taken;
      done.replace_extension(".result");
      fs::path partial = done;
      partial += ".partial";
      std::ofstream(partial) << result;
      fs::rename(partial, done, error);
    }
    std::this_thread::sleep_for(100ms);
  }
}

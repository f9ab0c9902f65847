// The line station against the simulator's printers on real pseudo-terminals:
//  1. four printers plugged at once against one: the wall time until all are configured,
//     each printer taking --reply-ms to answer (a real printer's work), with the settle
//     time and without it;
//  2. from a printer's node appearing to its frame arriving, with the watch and with the
//     rescan only, less the settle time;
//  3. the next serial not given, with a million claims in a SQLite records file.
//
// Usage: bench_line [--reply-ms N] [--rounds N] [--claims N]   (defaults 200, 5, 1000000)

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/configuration_form.h"
#include "core/text.h"
#include "production/line_station.h"
#include "production/production_log.h"
#include "records/records.h"
#include "support/simulator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tavrin::testing::SimulatorProcess;
using tavrin::testing::TempDir;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

class CountingView final : public tavrin::LineView {
 public:
  void Show(const tavrin::LineEvent& event) override {
    std::lock_guard guard(lock_);
    if (event.Kind == tavrin::LineEventKind::Configured) ++configured_;
    if (event.Kind == tavrin::LineEventKind::Failed) failure_ = event.Message;
  }
  int Configured() {
    std::lock_guard guard(lock_);
    return configured_;
  }
  std::string Failure() {
    std::lock_guard guard(lock_);
    return failure_;
  }

 private:
  std::mutex lock_;
  int configured_ = 0;
  std::string failure_;
};

tavrin::LineSettings Settings(const SimulatorProcess& simulator, const fs::path& folder,
                              std::chrono::milliseconds settle, bool watch) {
  tavrin::LineSettings settings;
  settings.Form = tavrin::StartupForm({2023, 5, 30, 9, 15, 2}, u"/");
  settings.Form.SerialText = u"E823050001";
  settings.Link = simulator.LinkSettings();
  settings.LogPath = folder / tavrin::LogFileName;
  settings.Station = "bench";
  settings.Settle = settle;
  settings.Watch = watch;
  return settings;
}

// Wall time from starting a station on `count` printers already plugged until all are
// configured.
double AllConfigured(int count, int replyMs, std::chrono::milliseconds settle) {
  auto simulator = SimulatorProcess::WithControl();
  for (int i = 0; i < count; ++i) {
    simulator->Plug("p" + std::to_string(i),
                    {"--late-frame", "1", "--late-ms", std::to_string(replyMs)});
  }
  TempDir folder;
  CountingView view;
  tavrin::SystemClock clock;
  tavrin::LineSettings settings = Settings(*simulator, folder.path(), settle, true);
  settings.ExitAfter = count;
  tavrin::LineStation station(std::move(settings), view, clock);
  const auto start = Clock::now();
  std::jthread run([&](std::stop_token stop) {
    station.Run(stop, tavrin::SystemPrinterLister(simulator->LinkSettings()));
  });
  run.join();
  const double elapsed = Millis(Clock::now() - start);
  if (view.Configured() != count) {
    std::fprintf(stderr, "only %d of %d configured: %s\n", view.Configured(), count,
                 view.Failure().c_str());
    std::exit(1);
  }
  return elapsed;
}

// From a plugged printer's entries being in place to its frame arriving, less the settle.
double PlugToFrame(bool watch, std::chrono::milliseconds settle, int round) {
  auto simulator = SimulatorProcess::WithControl();
  TempDir folder;
  CountingView view;
  tavrin::SystemClock clock;
  tavrin::LineStation station(Settings(*simulator, folder.path(), settle, watch), view, clock);
  std::jthread run([&](std::stop_token stop) {
    station.Run(stop, tavrin::SystemPrinterLister(simulator->LinkSettings()));
  });
  // The station is watching before the printer comes; a phase of its own against the rescan.
  std::this_thread::sleep_for(std::chrono::milliseconds(150 + 97 * round));
  const tavrin::testing::SimPrinter printer = simulator->Plug("late");
  const auto plugged = Clock::now();
  while (printer.State.FrameLog().empty()) {
    if (Clock::now() - plugged > 10s) {
      std::fprintf(stderr, "no frame 10 s after the plug: %s\n", view.Failure().c_str());
      std::exit(1);
    }
    std::this_thread::sleep_for(200us);
  }
  const double latency = Millis(Clock::now() - plugged) - Millis(settle);
  run.request_stop();
  return latency;
}

// The next serial not given among `claims` claims of one prefix and month.
void NextSerialLookup(int claims) {
  TempDir folder;
  const std::string location = (folder.path() / "TavrinRecords.db").string();
  std::string error;
  {
    auto records = tavrin::records::OpenRecords(location, error);
    if (!records || !records->HighestCounter("E82305")) {
      std::fprintf(stderr, "records: %s\n", error.c_str());
      std::exit(1);
    }
  }
  // Claims written straight into the file: a million runs would take hours of fsyncs. Most
  // of other months and prefixes, as a station keeps them over the years.
  sqlite3* db = nullptr;
  sqlite3_open(location.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO serial_claims (serial, instance_id, names_device, station,"
                     " time, given) VALUES (?, 'USB\\VID_1209&PID_0001\\X', 1, 'bench', 't', 1)",
                     -1, &insert, nullptr);
  char serial[16];
  for (int i = 0; i < claims; ++i) {
    std::snprintf(serial, sizeof serial, "E8%02d%02d%04d", 10 + (i / 9999) % 90,
                  1 + (i / (9999 * 90)) % 12, 1 + i % 9999);
    sqlite3_bind_text(insert, 1, serial, -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  auto records = tavrin::records::OpenRecords(location, error);
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) {
    const std::string firstSix = "E8" + std::to_string(10 + i % 90) + "01";
    const auto start = Clock::now();
    const std::optional<int> highest = records->HighestCounter(firstSix);
    times.push_back(Millis(Clock::now() - start));
    if (!highest) {
      std::fprintf(stderr, "lookup failed: %s\n", records->LastError().c_str());
      std::exit(1);
    }
  }
  std::printf("next serial, %d claims:    median %8.3f ms   max %8.3f ms\n", claims, Median(times),
              *std::max_element(times.begin(), times.end()));
}

}  // namespace

int main(int argc, char** argv) {
  int replyMs = 200;
  int rounds = 5;
  int claims = 1000000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--reply-ms") == 0) replyMs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--claims") == 0) claims = std::max(1, std::atoi(argv[i + 1]));
  }
  const tavrin::LineSettings defaults;
  for (const auto settle : {std::chrono::milliseconds{0}, defaults.Settle}) {
    std::vector<double> one, four;
    for (int r = 0; r < rounds; ++r) {
      one.push_back(AllConfigured(1, replyMs, settle));
      four.push_back(AllConfigured(4, replyMs, settle));
    }
    std::printf("settle %4lld ms, reply %d ms: one %8.1f ms, four %8.1f ms, ratio %.2f\n",
                static_cast<long long>(settle.count()), replyMs, Median(one), Median(four),
                Median(four) / Median(one));
  }
  for (const bool watch : {true, false}) {
    std::vector<double> latency;
    for (int r = 0; r < rounds; ++r) latency.push_back(PlugToFrame(watch, defaults.Settle, r));
    std::printf("plug to frame less the settle, %s: median %7.1f ms   max %7.1f ms\n",
                watch ? "with the watch" : "rescan only  ", Median(latency),
                *std::max_element(latency.begin(), latency.end()));
  }
  NextSerialLookup(claims);
  return 0;
}

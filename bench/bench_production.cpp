// One production run against the printer simulator answering at once, against the bare
// exchange it contains (one write of the same frame, one 16-byte read on the same
// terminal). The ratio is the price of the run's own work: locating the printer, opening
// it, building block and frame, and the log line with its fsync. The log line and the
// channel's open and close are also timed alone, to show where the difference goes.
//
// Usage: bench_production [runs]   (default 200)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/configuration_block.h"
#include "core/configuration_form.h"
#include "core/text.h"
#include "device/acl_frame.h"
#include "device/device_channel.h"
#include "device/device_link.h"
#include "production/production_log.h"
#include "production/production_run.h"
#include "silent_view.h"
#include "support/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavrin::testing::SimulatorProcess;
using tavrin::testing::TempDir;

using tavrin::bench::SilentView;

struct Stats {
  double MedianUs = 0;
  double MeanUs = 0;
};

Stats Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  Stats stats;
  stats.MedianUs = samples[samples.size() / 2];
  for (double s : samples) stats.MeanUs += s;
  stats.MeanUs /= static_cast<double>(samples.size());
  return stats;
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  SimulatorProcess simulator;
  TempDir folder;
  const tavrin::DeviceLinkSettings link = simulator.LinkSettings();
  const std::unique_ptr<tavrin::LocatorPlatform> platform = tavrin::MakeLocatorPlatform(link);
  const tavrin::FixedClock clock({2023, 5, 30, 9, 15, 2});

  // The production runs, each as the operator's press: the serial advances every time.
  tavrin::ConfigurationForm form = tavrin::StartupForm(clock.Now(), u"/");
  tavrin::RunCounter counter;
  SilentView view;
  std::vector<double> runTimes;
  for (int i = 0; i < runs; ++i) {
    tavrin::ProductionContext context{form, counter, clock, tavrin::FirstPrinter(*platform, link),
                                      folder.path() / tavrin::LogFileName};
    const auto start = Clock::now();
    const tavrin::ProductionOutcome outcome = tavrin::RunProduction(context, view).Outcome;
    runTimes.push_back(Micros(Clock::now() - start));
    if (outcome != tavrin::ProductionOutcome::Success) {
      std::fprintf(stderr, "run %d failed: %s\n", i + 1, view.Failure.c_str());
      return 1;
    }
  }

  // The bare exchange on the same terminal with the start-up frame.
  const std::u16string path =
      tavrin::LocatePrinter(*platform, link).value_or(tavrin::Printer{}).DevicePath;
  const int fd = ::open(tavrin::ToUtf8(path).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::perror("open");
    return 1;
  }
  tavrin::BlockInputs inputs;
  inputs.ProductName = u"K20";
  inputs.Serial = u"E823050001";
  inputs.SystemTime = tavrin::FormatTimeText(clock.Now());
  const tavrin::ConfigurationBlock block = tavrin::BuildConfigurationBlock(inputs);
  const tavrin::FrameResult frame = tavrin::BuildTextFrame(block.Bytes);
  std::vector<double> bareTimes;
  for (int i = 0; i < runs; ++i) {
    tavrin::DeviceReply reply{};
    const auto start = Clock::now();
    const ssize_t wrote = ::write(fd, frame.Frame.Bytes.data(), frame.Frame.Size);
    const ssize_t read = ::read(fd, reply.data(), reply.size());
    bareTimes.push_back(Micros(Clock::now() - start));
    if (wrote != static_cast<ssize_t>(frame.Frame.Size) || read != 16) {
      std::fprintf(stderr, "bare exchange %d failed (wrote %zd, read %zd)\n", i + 1, wrote, read);
      return 1;
    }
  }
  ::close(fd);

  // The log line alone, with its fsync: usually the largest part of the run's own work.
  const std::string line = tavrin::LogLineBytes(
      u"[2023-05-30 09:15:02](0001) pt=K20,sn=E823050001,sl=0x1,"
      u"dl=Chinese,cpt=1,cct=1\r\n");
  std::vector<double> logTimes;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const bool appended = tavrin::AppendLogLine(folder.path() / "bench-log.txt", line);
    logTimes.push_back(Micros(Clock::now() - start));
    if (!appended) {
      std::fprintf(stderr, "log append %d failed\n", i + 1);
      return 1;
    }
  }

  // Opening and closing the channel alone: the device link's own share of a run.
  std::vector<double> openTimes;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    std::unique_ptr<tavrin::DeviceChannel> channel =
        tavrin::DeviceChannel::Open(path, link.Timeouts);
    if (!channel) {
      std::fprintf(stderr, "open %d failed\n", i + 1);
      return 1;
    }
    channel->Close();
    openTimes.push_back(Micros(Clock::now() - start));
  }

  const Stats run = Summarise(runTimes);
  const Stats log = Summarise(logTimes);
  const Stats open = Summarise(openTimes);
  const Stats bare = Summarise(bareTimes);
  std::printf("frame %zu bytes, %d runs each\n", frame.Frame.Size, runs);
  const auto print = [](const char* label, const Stats& stats) {
    std::printf("%-20s median %9.1f us   mean %9.1f us\n", label, stats.MedianUs, stats.MeanUs);
  };
  print("production run", run);
  print("bare exchange", bare);
  print("log line + fsync", log);
  print("channel open+close", open);
  std::printf("%-20s median %9.2f      mean %9.2f\n", "ratio run/bare",
              run.MedianUs / bare.MedianUs, run.MeanUs / bare.MeanUs);
  return 0;
}

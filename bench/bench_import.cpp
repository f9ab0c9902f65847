// bench_import: the import run against the printer simulator, beside a plain loop that
// writes the same frames on the same terminal and reads the same replies, and the peak
// memory of a run that sends one large file.
//
//   bench_import [--rounds N]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "device/acl_frame.h"
#include "import/import_run.h"
#include "support/simulator.h"

namespace {

using namespace tavrin;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = 1024 * 1024;

class QuietView final : public ImportView {
 public:
  void SetCountLabel(const std::u16string&) override {}
  void SetProgress(int) override {}
  void ShowMessage(const std::u16string& text) override { Message = text; }
  std::u16string Message;
};

// Written in pieces, so that the bench itself stays small beside the run it measures.
void WriteRandomFile(const fs::path& path, std::size_t size, std::uint32_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937 random(seed);
  std::vector<char> piece(std::min<std::size_t>(size, MiB));
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min(piece.size(), size - done);
    for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<char>(random());
    out.write(piece.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Best(std::vector<double> values) { return *std::min_element(values.begin(), values.end()); }

// The import run as the window starts it; seconds.
double TimeImport(const fs::path& folder, const DeviceLinkSettings& link) {
  auto platform = MakeLocatorPlatform(link);
  QuietView view;
  ImportRequest request{FromUtf8(folder.string()), 0};
  const auto start = Clock::now();
  const ImportOutcome outcome = RunImport(request, *platform, link, view);
  const std::chrono::duration<double> took = Clock::now() - start;
  if (outcome != ImportOutcome::Success) {
    std::fprintf(stderr, "import failed: %s\n", ToUtf8(view.Message).c_str());
    std::exit(1);
  }
  return took.count();
}

// The same frames written with no listing, no file reads and no bookkeeping: the contents
// are in memory already. Locating and opening the printer is timed as in the run.
double TimeWriteLoop(const std::vector<std::vector<std::uint8_t>>& contents,
                     const DeviceLinkSettings& link) {
  auto platform = MakeLocatorPlatform(link);
  const auto start = Clock::now();
  std::unique_ptr<DeviceChannel> channel = OpenPrinter(*platform, link).Channel;
  if (!channel) {
    std::fprintf(stderr, "cannot open the simulator\n");
    std::exit(1);
  }
  DeviceReply reply{};
  auto exchange = [&](std::span<const std::uint8_t> bytes) {
    if (channel->Write(bytes) != bytes.size()) std::exit(1);
  };
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const auto path = FormatText("/data/jobs/f%05zu.xjob", i);
    const auto& data = contents[i];
    exchange(BuildFileFrameHead(path, static_cast<std::uint32_t>(data.size())).Frame.view());
    for (std::size_t sent = 0; sent < data.size(); sent += FileChunkSize)
      exchange(std::span(data).subspan(sent, std::min(FileChunkSize, data.size() - sent)));
    exchange(FrameEnd);
    if (channel->Read(reply) != reply.size() || !ReplyAccepted(reply)) std::exit(1);
  }
  exchange(BuildFileSyncFrame().view());
  if (channel->Read(reply) != reply.size()) std::exit(1);
  channel->Close();
  const std::chrono::duration<double> took = Clock::now() - start;
  return took.count();
}

void Compare(const char* name, std::size_t files, std::size_t fileSize, int rounds,
             const DeviceLinkSettings& link) {
  testing::TempDir folder;
  std::vector<std::vector<std::uint8_t>> contents;
  for (std::size_t i = 0; i < files; ++i) {
    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "f%05zu.xjob", i);
    WriteRandomFile(folder.path() / fileName, fileSize, static_cast<std::uint32_t>(i));
    std::ifstream in(folder.path() / fileName, std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<double> imports;
  std::vector<double> loops;
  // Alternated, so that neither side always runs on what the other left warm.
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      imports.push_back(TimeImport(folder.path(), link));
      loops.push_back(TimeWriteLoop(contents, link));
    } else {
      loops.push_back(TimeWriteLoop(contents, link));
      imports.push_back(TimeImport(folder.path(), link));
    }
  }
  const double bytes = static_cast<double>(files * fileSize);
  const double count = static_cast<double>(files);
  const double mib = static_cast<double>(MiB);
  for (const auto& [label, pick] : {std::pair{"median", &Median}, std::pair{"best", &Best}}) {
    const double import = pick(imports);
    const double loop = pick(loops);
    std::printf(
        "%-20s %-6s import %7.1f MiB/s %7.0f files/s | write loop %7.1f MiB/s %7.0f "
        "files/s | ratio %.3f | run's own cost %+.1f us/file\n",
        name, label, bytes / mib / import, count / import, bytes / mib / loop, count / loop,
        loop / import, (import - loop) * 1e6 / count);
  }
}

// Runs one import of `folder` in a child process and returns the child's peak resident
// size in bytes.
long PeakMemoryOfImport(const fs::path& folder, const DeviceLinkSettings& link) {
  const pid_t child = fork();
  if (child == 0) {
    const std::string root = link.DeviceRoot;
    execl("/proc/self/exe", "bench_import", "--import-child", folder.c_str(), root.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the import child failed\n");
    std::exit(1);
  }
  return usage.ru_maxrss * 1024L;
}

int ImportChild(const char* folder, const char* deviceRoot, const DeviceLinkSettings& base) {
  DeviceLinkSettings link = base;
  link.DeviceRoot = deviceRoot;
  auto platform = MakeLocatorPlatform(link);
  QuietView view;
  ImportRequest request{FromUtf8(folder), 0};
  return RunImport(request, *platform, link, view) == ImportOutcome::Success ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 6;
  if (argc == 4 && std::strcmp(argv[1], "--import-child") == 0) {
    return ImportChild(argv[2], argv[3], DefaultDeviceLinkSettings());
  }
  if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[2]));

  testing::SimulatorProcess simulator;
  const DeviceLinkSettings link = simulator.LinkSettings();
  std::printf("%d rounds of each side, alternating\n", rounds);
  Compare("1 file of 64 MiB", 1, 64 * MiB, rounds, link);
  Compare("1000 files of 4 KiB", 1000, 4096, rounds, link);

  testing::TempDir folder;
  constexpr std::size_t Large = 256 * MiB;
  WriteRandomFile(folder.path() / "large.xjob", Large, 7);
  const long peak = PeakMemoryOfImport(folder.path(), link);
  const long bound = static_cast<long>(Large + 32 * MiB);
  std::printf("peak memory importing 256 MiB: %.1f MiB (bound %.1f MiB) %s\n",
              static_cast<double>(peak) / MiB, static_cast<double>(bound) / MiB,
              peak <= bound ? "within" : "OVER");
  return peak <= bound ? 0 : 1;
}

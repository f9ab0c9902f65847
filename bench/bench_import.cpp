// bench_import: the import run against the printer simulator, beside a plain loop that
// writes the same frames on the same terminal and reads the same replies: both in this
// process, and each in a process of its own (as the window or tavrin-cli imports once, in
// memory the process has only just been given). Then the peak memory of a run that sends
// one large file.
//
//   bench_import [--rounds N]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  std::fflush(stdout);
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

// The contents of f00000.xjob, f00001.xjob ... as Compare writes them.
std::vector<std::vector<std::uint8_t>> ReadContents(const fs::path& folder, std::size_t files) {
  std::vector<std::vector<std::uint8_t>> contents;
  for (std::size_t i = 0; i < files; ++i) {
    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "f%05zu.xjob", i);
    std::ifstream in(folder / fileName, std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return contents;
}

// What a child process told: its standard output, and whether it ended with status 0.
struct ChildEnd {
  bool Passed = false;
  std::string Output;
  rusage Usage{};
};

// Runs this program again with `args` and waits for it. What went wrong is said here, on
// standard error, after what was printed so far.
ChildEnd RunSelf(const std::vector<std::string>& args) {
  std::fflush(stdout);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>("bench_import")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(out[1]);
  ChildEnd end;
  if (child < 0) {
    close(out[0]);
    std::fprintf(stderr, "cannot start a child: %s\n", std::strerror(errno));
    return end;
  }
  char buffer[256];
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    end.Output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  pid_t waited;
  do {
    waited = wait4(child, &status, 0, &end.Usage);
  } while (waited < 0 && errno == EINTR);
  if (waited != child) {
    std::fprintf(stderr, "the %s child was lost: %s\n", args[0].c_str(), std::strerror(errno));
  } else if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "the %s child ended by signal %d\n", args[0].c_str(), WTERMSIG(status));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the %s child failed with status %d\n", args[0].c_str(),
                 WEXITSTATUS(status));
  } else {
    end.Passed = true;
  }
  return end;
}

// One side in a process of its own: the seconds it printed.
double TimeInChild(const char* side, const fs::path& folder, std::size_t files,
                   const DeviceLinkSettings& link) {
  const ChildEnd end = RunSelf({side, folder.string(), link.DeviceRoot, std::to_string(files)});
  char* rest = nullptr;
  const double seconds = std::strtod(end.Output.c_str(), &rest);
  if (!end.Passed || rest == end.Output.c_str()) std::exit(1);
  return seconds;
}

void PrintRatio(const char* name, const char* label, std::size_t files, std::size_t fileSize,
                double import, double loop) {
  const double bytes = static_cast<double>(files * fileSize);
  const double count = static_cast<double>(files);
  const double mib = static_cast<double>(MiB);
  std::printf(
      "%-30s %-6s import %7.1f MiB/s %7.0f files/s | write loop %7.1f MiB/s %7.0f "
      "files/s | ratio %.3f | run's own cost %+.1f us/file, %+.1f us/MiB\n",
      name, label, bytes / mib / import, count / import, bytes / mib / loop, count / loop,
      loop / import, (import - loop) * 1e6 / count, (import - loop) * 1e6 / (bytes / mib));
}

void Compare(const char* name, std::size_t files, std::size_t fileSize, int rounds,
             const DeviceLinkSettings& link) {
  testing::TempDir folder;
  for (std::size_t i = 0; i < files; ++i) {
    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "f%05zu.xjob", i);
    WriteRandomFile(folder.path() / fileName, fileSize, static_cast<std::uint32_t>(i));
  }
  const std::vector<std::vector<std::uint8_t>> contents = ReadContents(folder.path(), files);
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
  for (const auto& [label, pick] : {std::pair{"median", &Median}, std::pair{"best", &Best}}) {
    PrintRatio(name, label, files, fileSize, pick(imports), pick(loops));
  }
  // The same again, each side of a round in a fresh process.
  imports.clear();
  loops.clear();
  for (int round = 0; round < rounds; ++round) {
    const bool importFirst = round % 2 == 0;
    for (const bool import : {importFirst, !importFirst}) {
      const char* side = import ? "--timed-import" : "--timed-loop";
      (import ? imports : loops).push_back(TimeInChild(side, folder.path(), files, link));
    }
  }
  const std::string processes = std::string(name) + ", processes";
  for (const auto& [label, pick] : {std::pair{"median", &Median}, std::pair{"best", &Best}}) {
    PrintRatio(processes.c_str(), label, files, fileSize, pick(imports), pick(loops));
  }
}

// Runs one import of `folder` in a child process and returns the child's peak resident
// size in bytes.
long PeakMemoryOfImport(const fs::path& folder, const DeviceLinkSettings& link) {
  const ChildEnd end = RunSelf({"--import-child", folder.string(), link.DeviceRoot});
  if (!end.Passed) {
    std::fprintf(stderr, "the import child failed\n");
    std::exit(1);
  }
  return end.Usage.ru_maxrss * 1024L;
}

// The link a child uses: the parent's printer, with the bounds the simulator's settings give.
DeviceLinkSettings ChildLink(const char* deviceRoot) {
  DeviceLinkSettings link = DefaultDeviceLinkSettings();
  link.DeviceRoot = deviceRoot;
  link.Timeouts.Write = std::chrono::milliseconds(2000);
  link.Timeouts.Read = std::chrono::milliseconds(2000);
  return link;
}

int ImportChild(const char* folder, const char* deviceRoot) {
  const DeviceLinkSettings link = ChildLink(deviceRoot);
  auto platform = MakeLocatorPlatform(link);
  QuietView view;
  ImportRequest request{FromUtf8(folder), 0};
  if (RunImport(request, *platform, link, view) == ImportOutcome::Success) return 0;
  std::fprintf(stderr, "the import child's run: %s\n", ToUtf8(view.Message).c_str());
  return 1;
}

// --timed-import / --timed-loop FOLDER ROOT FILES: one side, its seconds on standard output.
int TimedChild(bool import, const char* folder, const char* deviceRoot, const char* files) {
  const DeviceLinkSettings link = ChildLink(deviceRoot);
  double seconds = 0;
  if (import) {
    seconds = TimeImport(folder, link);
  } else {
    const auto contents = ReadContents(folder, static_cast<std::size_t>(std::atol(files)));
    seconds = TimeWriteLoop(contents, link);
  }
  std::printf("%.9f\n", seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 6;
  if (argc == 4 && std::strcmp(argv[1], "--import-child") == 0) {
    return ImportChild(argv[2], argv[3]);
  }
  for (const bool import : {true, false}) {
    if (argc == 5 && std::strcmp(argv[1], import ? "--timed-import" : "--timed-loop") == 0) {
      return TimedChild(import, argv[2], argv[3], argv[4]);
    }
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

#pragma once
// A program of the project or another one, run as a script would and timed from outside:
// its wall time and its peak memory (the kernel's count of its resident pages).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::bench {

// The program measured: `built` (this build's), or another given as TAVRIN_CLI (an earlier
// release, for its figures).
inline std::string MeasuredCli(const char* built) {
  const char* other = std::getenv("TAVRIN_CLI");
  return other != nullptr && *other != '\0' ? other : built;
}

struct Timed {
  double Seconds = 0;
  long PeakKiB = 0;
};

// `args` (the program first) with standard output to `output`; nothing when it could not be
// started or did not exit with 0.
inline std::optional<Timed> RunTimed(const std::vector<std::string>& args,
                                     const std::string& output = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return std::nullopt;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Timed{took.count(), usage.ru_maxrss};
}

// Whether `program` is found on the PATH.
inline bool Installed(const std::string& program) {
  return RunTimed({"sh", "-c", "command -v " + program}).has_value();
}

}  // namespace tavrin::bench

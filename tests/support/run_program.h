#pragma once
// Runs a program of the project as a script would: a real process, judged by its exit
// code and what it wrote to standard output and standard error.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing {

struct Finished {
  int ExitCode = -1;  // -1 when it did not exit normally
  std::string Out;
  std::string Err;
};

// Runs `program` with `args` in `folder`. Both streams go through files in `folder`
// (removed afterwards), so neither can block it; `stdoutTo` sends standard output to that
// file instead (/dev/full, say), and `out` then stays empty.
Finished RunProgram(const std::string& program, std::vector<std::string> args,
                    const std::filesystem::path& folder,
                    const std::optional<std::filesystem::path>& stdoutTo = std::nullopt);

}  // namespace tavrin::testing

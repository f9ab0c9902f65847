/*
 * Forks, points the child's output streams at files, runs the program and collects exit code and
 * output once it has ended.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/read_file.h"

namespace tavrin::testing {

namespace fs = std::filesystem;

namespace {

std::string ReadAndRemove(const fs::path& path) {
  std::string text = ReadFile(path);
  fs::remove(path);
  return text;
}

}  // namespace

Finished RunProgram(const std::string& program, std::vector<std::string> args,
                    const fs::path& folder, const std::optional<fs::path>& stdoutTo) {
  const fs::path out = stdoutTo.value_or(folder / ".stdout");
  const fs::path err = folder / ".stderr";
  std::string path = program;
  // argv points into the buffers of path and args, so neither may change before execv.
  std::vector<char*> argv{path.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // Both files are opened before chdir, so a relative folder still resolves against the caller's
    // directory. A relative program path resolves against the new one.
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(folder.c_str()) != 0) {
      ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Finished finished;
  int status = 0;
  // A child ended by a signal leaves ExitCode at -1.
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    finished.ExitCode = WEXITSTATUS(status);
  }
  if (!stdoutTo) finished.Out = ReadAndRemove(out);
  finished.Err = ReadAndRemove(err);
  return finished;
}

}  // namespace tavrin::testing

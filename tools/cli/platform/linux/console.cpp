#include "console.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin::cli {

// Terminals here take the UTF-8 output as the locale says: nothing to switch.
void PrepareConsole() {}

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

OutputWrite WriteStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno == EPIPE ? OutputWrite::Closed : OutputWrite::Failed;
    if (wrote == 0) return OutputWrite::Failed;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return OutputWrite::Written;
}

}  // namespace tavrin::cli

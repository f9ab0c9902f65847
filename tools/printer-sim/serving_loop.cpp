#include "serving_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "control_commands.h"

namespace tavrin::sim {

namespace {

// True when standard input has ended (or failed), which stops the simulator when asked.
bool InputEnded() {
  char ignored[256];
  const ssize_t got = ::read(STDIN_FILENO, ignored, sizeof ignored);
  return got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
}

}  // namespace

int TakeStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);
  return signals;
}

void ServeUntilStopped(Presentation& presentation, int signals, bool stopOnStdinEof) {
  const ControlSocket::Handler handler = [&presentation](const std::string& command) {
    return AnswerControlCommand(presentation.Hub, command);
  };
  std::vector<pollfd> items;
  for (;;) {
    items.clear();
    items.push_back({signals, POLLIN, 0});
    items.push_back({stopOnStdinEof ? STDIN_FILENO : -1, POLLIN, 0});
    constexpr std::size_t PrintersAt = 2;
    presentation.Hub.Prepare(items);
    const std::size_t controlAt = items.size();
    if (presentation.Control) presentation.Control->Prepare(items);
    const int ready = ::poll(items.data(), items.size(), presentation.Hub.MsToNext());
    if (ready < 0) {
      if (errno == EINTR) continue;
      PrinterFirmware::Report(std::string("poll: ") + std::strerror(errno));
      return;
    }
    if (items[0].revents != 0) return;
    if (items[1].revents != 0 && InputEnded()) return;
    // The printers first: a command may plug or unplug one, and their items would shift.
    presentation.Hub.Serve({items.data() + PrintersAt, controlAt - PrintersAt});
    if (presentation.Control) {
      presentation.Control->Serve({items.data() + controlAt, items.size() - controlAt}, handler);
    }
  }
}

}  // namespace tavrin::sim

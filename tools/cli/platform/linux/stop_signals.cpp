// SIGINT and SIGTERM taken through a signalfd on a thread of their own; they are blocked
// in the creating thread first, so every thread started afterwards leaves them to it.

#include "stop_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace tavrin::cli {

struct StopSignals::State {
  sigset_t Previous{};
  int Signals = -1;
  int Done = -1;
  std::thread Waiter;
};

StopSignals::StopSignals(std::function<void(Grace)> stop) : state_(std::make_unique<State>()) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, &state_->Previous);
  state_->Signals = ::signalfd(-1, &set, SFD_CLOEXEC);
  state_->Done = ::eventfd(0, EFD_CLOEXEC);
  state_->Waiter = std::thread([this, stop = std::move(stop)] {
    pollfd fds[2] = {{state_->Signals, POLLIN, 0}, {state_->Done, POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & POLLIN) != 0) {
        signalfd_siginfo info{};
        while (::read(state_->Signals, &info, sizeof info) < 0 && errno == EINTR) {
        }
        stop(std::nullopt);
        return;
      }
    }
  });
}

StopSignals::~StopSignals() {
  const std::uint64_t one = 1;
  while (::write(state_->Done, &one, sizeof one) < 0 && errno == EINTR) {
  }
  state_->Waiter.join();
  ::close(state_->Signals);
  ::close(state_->Done);
  pthread_sigmask(SIG_SETMASK, &state_->Previous, nullptr);
}

}  // namespace tavrin::cli

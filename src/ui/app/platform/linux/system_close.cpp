// SIGTERM, SIGINT and SIGHUP through a self-pipe: the handler only writes the signal's
// number into it, and a socket notifier reads it on the GUI thread, where closing the
// window may be done. Taken by whichever thread the signal reaches, so no signal mask is
// needed (a mask would also be inherited by any program started from here).

#include "ui/app/system_close.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>

namespace tavrin::ui {

namespace {

constexpr std::array<int, 3> CloseSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler; one watch at a time.
volatile sig_atomic_t signalPipe = -1;

void OnCloseSignal(int number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  // A full pipe already holds a request; nothing more to say.
  if (::write(signalPipe, &byte, 1) < 0) {
  }
  errno = saved;
}

class SignalWatch final : public QObject {
 public:
  SignalWatch(SystemCloses& closes) : QObject(&closes) {
    if (::pipe2(ends_.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalPipe = ends_[1];
    notifier_ = new QSocketNotifier(ends_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this, &closes] {
      unsigned char taken[16];
      while (::read(ends_[0], taken, sizeof taken) > 0) {
      }
      closes.CloseRequested();
    });
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls of other threads go on; those that cannot restart say EINTR, which
    // the device and log code retries.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < CloseSignals.size(); ++i) {
      ::sigaction(CloseSignals[i], &action, &previous_[i]);
    }
  }

  ~SignalWatch() override {
    if (notifier_ == nullptr) return;
    for (std::size_t i = 0; i < CloseSignals.size(); ++i) {
      ::sigaction(CloseSignals[i], &previous_[i], nullptr);
    }
    signalPipe = -1;
    ::close(ends_[0]);
    ::close(ends_[1]);
  }

  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  std::array<int, 2> ends_{-1, -1};
  std::array<struct sigaction, CloseSignals.size()> previous_{};
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace

void WatchSystemRequests(SystemCloses& closes, const std::function<bool()>& /*busy*/) {
  new SignalWatch(closes);
}

// The session managers here show no reason beside a program that holds the end off.
void HoldSessionEnd(QWidget* /*window*/, const QString& /*reason*/) {}
void ReleaseSessionEnd(QWidget* /*window*/) {}

}  // namespace tavrin::ui

// Ctrl+C, Ctrl+Break and the console's closing, through the console's control handler
// (which the system calls on a thread of its own); and a stop the service control manager
// asks for (RequestStop).

#include "stop_signals.h"

#include <windows.h>

#include <mutex>

#include "stop_request.h"

namespace tavrin::cli {

namespace {

// The system ends the program as soon as the handler returns from a console's closing
// (and at the latest about 5 s after it began): the handler waits, less than that, until
// the stop has ended, so that a run in progress can write its log line and its record.
constexpr DWORD CloseGraceMs = 4500;
// Of that, how long a reply already awaited is still waited for: the rest is for its log
// line and its record.
constexpr std::chrono::milliseconds ReplyGraceAtClose{3000};

std::mutex handlerLock;
std::function<void(StopSignals::Grace)>* handlerStop = nullptr;
// Set once the stop has ended. Made once and kept for the program's life: a handler may
// still be waiting on it when the StopSignals that set it is gone.
HANDLE stopEnded = nullptr;
// A stop asked for before any StopSignals was made, with its grace.
std::optional<StopSignals::Grace> stopPending;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  bool wait = false;
  {
    std::lock_guard guard(handlerLock);
    if (handlerStop != nullptr) {
      wait = event == CTRL_CLOSE_EVENT;
      (*handlerStop)(wait ? StopSignals::Grace(ReplyGraceAtClose) : std::nullopt);
    }
  }
  if (wait && stopEnded != nullptr) WaitForSingleObject(stopEnded, CloseGraceMs);
  return TRUE;
}

}  // namespace

struct StopSignals::State {
  std::function<void(Grace)> Stop;
};

StopSignals::StopSignals(std::function<void(Grace)> stop) : state_(std::make_unique<State>()) {
  state_->Stop = std::move(stop);
  {
    std::lock_guard guard(handlerLock);
    handlerStop = &state_->Stop;
    if (stopEnded == nullptr) stopEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEnded != nullptr) ResetEvent(stopEnded);
    if (stopPending) {
      state_->Stop(*stopPending);
      stopPending.reset();
    }
  }
  SetConsoleCtrlHandler(OnControl, TRUE);
}

StopSignals::~StopSignals() {
  // First, so that a closing console's handler stops waiting and takes no lock meanwhile.
  if (stopEnded != nullptr) SetEvent(stopEnded);
  SetConsoleCtrlHandler(OnControl, FALSE);
  std::lock_guard guard(handlerLock);
  handlerStop = nullptr;
}

void RequestStop(StopSignals::Grace grace) {
  std::lock_guard guard(handlerLock);
  if (handlerStop != nullptr) {
    (*handlerStop)(grace);
  } else {
    stopPending = grace;
  }
}

}  // namespace tavrin::cli

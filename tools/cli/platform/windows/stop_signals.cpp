// Ctrl+C, Ctrl+Break and the console's closing, through the console's control handler
// (which the system calls on a thread of its own).

#include "stop_signals.h"

#include <windows.h>

#include <mutex>

namespace tavrin::cli {

namespace {

std::mutex handlerLock;
std::function<void()>* handlerStop = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  std::lock_guard guard(handlerLock);
  if (handlerStop != nullptr) (*handlerStop)();
  return TRUE;
}

}  // namespace

struct StopSignals::State {
  std::function<void()> Stop;
};

StopSignals::StopSignals(std::function<void()> stop) : state_(std::make_unique<State>()) {
  state_->Stop = std::move(stop);
  {
    std::lock_guard guard(handlerLock);
    handlerStop = &state_->Stop;
  }
  SetConsoleCtrlHandler(OnControl, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  std::lock_guard guard(handlerLock);
  handlerStop = nullptr;
}

}  // namespace tavrin::cli

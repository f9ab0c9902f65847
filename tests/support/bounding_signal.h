#pragma once
// For the tests of the fallback paths taken when the signal that bounds a blocking write
// (SIGRTMIN + 4, core/platform/linux/blocking_call_bound.h) already has another handler, as
// if a library of the program had installed one first. Linux only.

#include <signal.h>

namespace tavrin::testing {

inline void SomeoneElsesHandler(int) {}

// Gives the signal another handler; true when that took.
inline bool TakeTheBoundingSignal() {
  struct sigaction action {};
  action.sa_handler = SomeoneElsesHandler;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGRTMIN + 4, &action, nullptr) == 0;
}

}  // namespace tavrin::testing

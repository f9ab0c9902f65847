#pragma once
// The operator's or the system's request to stop (Ctrl+C, SIGTERM, closing the console),
// turned into a call on a thread of its own, where it may do what a signal handler may not.

#include <functional>
#include <memory>

namespace tavrin::cli {

class StopSignals {
 public:
  // From now until destruction, `stop` is called (once) when a stop is requested. Create
  // it before any other thread, so that the request reaches this one.
  explicit StopSignals(std::function<void()> stop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::cli

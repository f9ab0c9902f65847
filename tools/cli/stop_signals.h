#pragma once
// The operator's or the system's request to stop (Ctrl+C, SIGTERM, closing the console),
// turned into a call on a thread of its own, where it may do what a signal handler may not.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin::cli {

class StopSignals {
 public:
  // How long the system still waits for a reply in progress before it ends the program
  // (a console that is closing); none: as long as the stop takes.
  using Grace = std::optional<std::chrono::milliseconds>;

  // From now until destruction, `stop` is called (once) when a stop is requested. Create
  // it before any other thread, so that the request reaches this one.
  explicit StopSignals(std::function<void(Grace)> stop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::cli

#pragma once
// Lines for standard output, written by one thread of its own: whoever hands a line over
// never waits on the reader (a pipe nobody drains, a terminal held by Ctrl+S), and the
// program can end whatever the reader does.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tavrin::cli {

class OutputQueue {
 public:
  // At most `capacity` lines wait; a line beyond them is counted as not written.
  explicit OutputQueue(std::size_t capacity);
  // Finishes at once when Finish was not called.
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Starts the writer. `closed` is called on the writer's thread, once, when standard
  // output turns out closed (nobody reads it any more), and never after Finish has
  // returned. Lines put before are written then. Start it after the stop signals are set
  // up, so that its thread leaves them to theirs.
  void Start(std::function<void()> closed);

  // Hands a whole line over without waiting; any thread.
  void Put(std::string line);

  // Waits until every line is written, or nothing was written for `idle`, or `limit` has
  // passed; then gives up on what is left, so that a writer stuck on its reader does not
  // keep the program from ending. The number of lines not written, all told.
  std::size_t Finish(std::chrono::milliseconds idle, std::chrono::milliseconds limit);

 private:
  struct State;
  static void WriteLines(const std::shared_ptr<State>& s);

  std::shared_ptr<State> state_;
  std::thread writer_;
};

}  // namespace tavrin::cli

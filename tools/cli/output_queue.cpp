#include "output_queue.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "console.h"

namespace tavrin::cli {

struct OutputQueue::State {
  std::mutex Lock;
  // A line came or was written, or the end was asked for.
  std::condition_variable Changed;
  std::deque<std::string> Lines;
  std::size_t Capacity = 0;
  std::size_t Unwritten = 0;
  std::uint64_t Handled = 0;  // lines the writer is done with, written or not
  bool Writing = false;       // a line is in the writer's hands
  bool Closed = false;        // nobody reads any more: nothing more is tried
  bool Ending = false;        // the writer ends once nothing is left
  bool Abandoned = false;     // Finish gave up on what was left and counted it

  // Held while `OnClosed` runs, so that Finish knows it has ended before it returns.
  std::mutex ClosedLock;
  std::function<void()> OnClosed;
};

void OutputQueue::WriteLines(const std::shared_ptr<State>& s) {
  std::unique_lock lock(s->Lock);
  for (;;) {
    s->Changed.wait(lock, [&s] { return !s->Lines.empty() || s->Ending; });
    if (s->Lines.empty() || s->Abandoned) return;
    const std::string line = std::move(s->Lines.front());
    s->Lines.pop_front();
    s->Writing = true;
    lock.unlock();
    const OutputWrite result = WriteStandardOutput(line);
    lock.lock();
    s->Writing = false;
    // Once Finish has given up, this line is counted already.
    if (s->Abandoned) return;
    ++s->Handled;
    if (result != OutputWrite::Written) ++s->Unwritten;
    s->Changed.notify_all();
    if (result == OutputWrite::Closed) {
      s->Closed = true;
      s->Unwritten += s->Lines.size();
      s->Lines.clear();
      // Unlocked: what `closed` sets going may hand lines over in turn.
      lock.unlock();
      {
        std::lock_guard guard(s->ClosedLock);
        if (s->OnClosed) s->OnClosed();
        s->OnClosed = nullptr;
      }
      lock.lock();
    }
  }
}

OutputQueue::OutputQueue(std::size_t capacity) : state_(std::make_shared<State>()) {
  state_->Capacity = capacity;
}

OutputQueue::~OutputQueue() {
  if (writer_.joinable()) Finish({}, {});
}

void OutputQueue::Start(std::function<void()> closed) {
  state_->OnClosed = std::move(closed);
  writer_ = std::thread([state = state_] { WriteLines(state); });
}

void OutputQueue::Put(std::string line) {
  State& s = *state_;
  std::lock_guard guard(s.Lock);
  if (s.Closed || s.Abandoned || s.Lines.size() >= s.Capacity) {
    ++s.Unwritten;
    return;
  }
  s.Lines.push_back(std::move(line));
  s.Changed.notify_all();
}

std::size_t OutputQueue::Finish(std::chrono::milliseconds idle, std::chrono::milliseconds limit) {
  State& s = *state_;
  bool drained = false;
  std::size_t unwritten = 0;
  {
    std::unique_lock lock(s.Lock);
    s.Ending = true;
    s.Changed.notify_all();
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto end = now() + limit;
    const auto isDrained = [&s] { return s.Lines.empty() && !s.Writing; };
    while (writer_.joinable() && !isDrained() && now() < end) {
      const std::uint64_t before = s.Handled;
      const bool moved = s.Changed.wait_until(lock, std::min(end, now() + idle),
                                              [&] { return isDrained() || s.Handled != before; });
      if (!moved) break;  // the writer took nothing for `idle`
    }
    drained = isDrained();
    s.Unwritten += s.Lines.size() + (s.Writing ? 1 : 0);
    s.Lines.clear();
    s.Abandoned = true;
    unwritten = s.Unwritten;
  }
  {
    std::lock_guard guard(s.ClosedLock);
    s.OnClosed = nullptr;
  }
  if (writer_.joinable()) {
    // A writer still in a write waits on its reader, maybe for ever: the program ends
    // without it (the state is its own as much as this object's).
    if (drained) {
      writer_.join();
    } else {
      writer_.detach();
    }
  }
  return unwritten;
}

}  // namespace tavrin::cli

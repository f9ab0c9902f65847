#pragma once
// The bound of one blocking call on the calling thread: a write() to the printer, or the
// production log's wait for its lock. A timer of this thread alone sends a real-time signal
// whose handler does nothing and does not restart the call, so a blocked write() comes back
// with what was taken, or with EINTR when nothing was (a blocked flock() with EINTR). After
// the bound the signal keeps coming, so one that lands just before write() is entered
// cannot leave the write unbounded. The signal, SIGRTMIN + 4, is reserved for this in the
// process.

#include <signal.h>
#include <time.h>

#include <chrono>

namespace tavrin {

class BlockingCallBound {
 public:
  // Arms the timer for the calling thread; the signal is let through while it is armed,
  // whatever the thread's mask.
  explicit BlockingCallBound(std::chrono::milliseconds bound);
  // Stops the timer (a signal already sent is taken here) and puts the mask back.
  ~BlockingCallBound();
  BlockingCallBound(const BlockingCallBound&) = delete;
  BlockingCallBound& operator=(const BlockingCallBound&) = delete;

  // False when no timer could be had (or the signal belongs to someone else): then
  // nothing bounds a blocking call and the caller must not make one.
  bool armed() const { return armed_; }

 private:
  bool armed_ = false;
  bool maskChanged_ = false;
  sigset_t savedMask_{};
};

}  // namespace tavrin

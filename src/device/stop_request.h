#pragma once
// A request to stop the runs in progress, shared by them and by whoever stops them. A run
// whose frame has not gone out ends at once (an open's wait for a late reply included); a
// frame that went out waits for its reply until the request's reply deadline: its own bound,
// unless the one who stops has less time (a console that is closing).

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavrin {

class StopRequest {
 public:
  using Clock = std::chrono::steady_clock;

  // Asks every run to stop. A later call may bring the reply deadline nearer, never later.
  void Request(Clock::time_point replyBy = Clock::time_point::max());
  bool Requested() const;
  // Until when a reply already awaited is still waited for; the far future until a request
  // with a deadline came.
  Clock::time_point ReplyBy() const;
  // Sleeps `wait` or until a request comes; true when one has.
  bool WaitFor(std::chrono::milliseconds wait) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable requested_;
  bool asked_ = false;
  Clock::time_point replyBy_ = Clock::time_point::max();
};

}  // namespace tavrin

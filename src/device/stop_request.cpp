#include "device/stop_request.h"

#include <algorithm>

namespace tavrin {

void StopRequest::Request(Clock::time_point replyBy) {
  {
    std::lock_guard guard(lock_);
    asked_ = true;
    replyBy_ = std::min(replyBy_, replyBy);
  }
  requested_.notify_all();
}

bool StopRequest::Requested() const {
  std::lock_guard guard(lock_);
  return asked_;
}

StopRequest::Clock::time_point StopRequest::ReplyBy() const {
  std::lock_guard guard(lock_);
  return replyBy_;
}

bool StopRequest::WaitFor(std::chrono::milliseconds wait) const {
  std::unique_lock guard(lock_);
  return requested_.wait_for(guard, wait, [this] { return asked_; });
}

}  // namespace tavrin

#include "reply_queue.h"

#include <unistd.h>

#include <cerrno>

namespace tavrin::sim {

void ReplyQueue::Send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay) {
  if (delay.count() <= 0 && scheduled_.empty()) {
    ready_.insert(ready_.end(), bytes.begin(), bytes.end());
  } else {
    scheduled_.push_back({Clock::now() + delay, std::move(bytes)});
  }
}

void ReplyQueue::Release() {
  while (!scheduled_.empty() && scheduled_.front().Due <= Clock::now()) {
    ready_.insert(ready_.end(), scheduled_.front().Bytes.begin(), scheduled_.front().Bytes.end());
    scheduled_.pop_front();
  }
}

int ReplyQueue::MsToNext() const {
  if (scheduled_.empty()) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(scheduled_.front().Due - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool ReplyQueue::Flush(int fd) {
  while (!ready_.empty()) {
    const ssize_t put = ::write(fd, ready_.data(), ready_.size());
    if (put > 0) {
      ready_.erase(ready_.begin(), ready_.begin() + put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

void ReplyQueue::Clear() {
  ready_.clear();
  scheduled_.clear();
}

}  // namespace tavrin::sim

#include "device/guarded_channel.h"

#include <algorithm>
#include <utility>

namespace tavrin {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A wait on the line is cut into slices this long, so that a stop request ends it soon.
constexpr milliseconds StopSlice{50};

// The channel's line as a stop request sees it: a wait for a reply ends at the request's
// reply deadline, any other wait as soon as the request comes.
class StoppableLine final : public InputLine {
 public:
  StoppableLine(InputLine& line, const StopRequest& stop, bool forReply)
      : line_(line), stop_(stop), forReply_(forReply) {}

  std::size_t TakeWithin(std::span<std::uint8_t> scratch, milliseconds wait) override {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
      const Clock::time_point now = Clock::now();
      Clock::time_point end = deadline;
      if (stop_.Requested()) end = forReply_ ? std::min(deadline, stop_.ReplyBy()) : now;
      const milliseconds slice =
          std::clamp(std::chrono::ceil<milliseconds>(end - now), milliseconds(0), StopSlice);
      const std::size_t got = line_.TakeWithin(scratch, slice);
      if (got != 0) return got;
      const Clock::time_point after = Clock::now();
      if (after >= end) return 0;
      // Nothing, long before the slice was over: the line failed, as a whole wait would
      // have told.
      if (after - now < slice / 2) return 0;
    }
  }

 private:
  InputLine& line_;
  const StopRequest& stop_;
  bool forReply_;
};

}  // namespace

bool GuardedChannel::SettleAtOpen() {
  if (stop_ == nullptr) return guard_.SettleAtOpen(*this);
  StoppableLine line(*this, *stop_, false);
  return guard_.SettleAtOpen(line, stop_);
}

GuardedChannel::GuardedChannel(ChannelTimeouts timeouts, std::u16string printerKey)
    : timeouts_(timeouts), guard_(std::move(printerKey), timeouts) {}

std::size_t GuardedChannel::Write(std::span<const std::uint8_t> bytes) {
  if (!IsOpen() || bytes.empty()) return 0;
  guard_.WriteBegins();
  const std::size_t taken = WriteOnce(bytes, timeouts_.Write);
  guard_.WriteEnded();
  return taken;
}

std::size_t GuardedChannel::Read(std::span<std::uint8_t> buffer) {
  if (!IsOpen() || buffer.empty()) return 0;
  std::size_t got = 0;
  if (stop_ != nullptr) {
    StoppableLine line(*this, *stop_, true);
    got = line.TakeWithin(buffer, timeouts_.Read);
  } else {
    got = TakeWithin(buffer, timeouts_.Read);
  }
  // A second answer to the same frame: neither can be trusted.
  if (got == buffer.size() && !guard_.ReplyStandsAlone(*this)) return 0;
  return got;
}

void GuardedChannel::Close() {
  if (!IsOpen()) return;
  guard_.Closing();
  Release();
}

}  // namespace tavrin

#include "device/guarded_channel.h"

#include <utility>

namespace tavrin {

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
  const std::size_t got = TakeWithin(buffer, timeouts_.Read);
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

#pragma once
// The part of DeviceChannel that both systems share: the bounds and the stale-reply guard.
// Write, Read and Close make the guard's calls here, under one set of conditions; each
// system's channel gives only its own calls on the handle.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/device_channel.h"
#include "device/stale_reply_guard.h"
#include "device/stop_request.h"

namespace tavrin {

class GuardedChannel : public DeviceChannel, protected InputLine {
 public:
  // From open on, the waits of this channel end early on `stop`'s request (see
  // stop_request.h); null: they run to their bounds.
  void WatchStop(const StopRequest* stop) { stop_ = stop; }
  // At open: see StaleReplyGuard::SettleAtOpen. False when a stop request ended it.
  bool SettleAtOpen();

  std::size_t Write(std::span<const std::uint8_t> bytes) final;
  std::size_t Read(std::span<std::uint8_t> buffer) final;
  void Close() final;

 protected:
  GuardedChannel(ChannelTimeouts timeouts, std::u16string printerKey);

  // The system's calls. TakeWithin (of InputLine) serves the reply as well.
  // False once the handle has been released.
  virtual bool IsOpen() const = 0;
  // One write request of all of `bytes`, ended at `bound`: the bytes the device took.
  virtual std::size_t WriteOnce(std::span<const std::uint8_t> bytes,
                                std::chrono::milliseconds bound) = 0;
  // Releases the handle. The destructor of each system's channel calls Close.
  virtual void Release() = 0;

 private:
  ChannelTimeouts timeouts_;
  StaleReplyGuard guard_;
  const StopRequest* stop_ = nullptr;
};

}  // namespace tavrin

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

namespace tavrin {

class GuardedChannel : public DeviceChannel, protected InputLine {
 public:
  // At open: see StaleReplyGuard::SettleAtOpen.
  void SettleAtOpen() { guard_.SettleAtOpen(*this); }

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
};

}  // namespace tavrin

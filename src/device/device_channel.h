#pragma once
// The open connection to the printer for the length of one run. It reports how many bytes
// went out or came in; the callers compare the counts and decide. Every wait is bounded.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tavrin {

class StopRequest;

struct ChannelTimeouts {
  std::chrono::milliseconds Write{10000};  // one Write request, however many calls it takes
  std::chrono::milliseconds Read{30000};   // the reply
};

// The build's defaults (CMake cache variables).
ChannelTimeouts DefaultChannelTimeouts();

// Why an Open failed.
struct OpenFailure {
  bool AccessDenied = false;  // the system refused this user the node (Linux: group lp)
  std::string Reason;         // the system's own words, UTF-8, or PrinterInUse
  bool InUse = false;         // another program, or another channel, holds the printer
  bool Stopped = false;       // a stop request ended the open's wait for a late reply
};

// The reason of an Open that found the printer held: a channel holds its printer alone.
inline constexpr char PrinterInUse[] = "the printer is in use by another program";

// The runs' open message, and below it, when access was denied, a line that names the node
// and how an operator gets access to it.
std::u16string WithAccessDeniedHint(std::u16string_view message, const std::u16string& devicePath,
                                    const OpenFailure& failure);

class DeviceChannel {
 public:
  // Opens the device path for reading and writing, only if it exists and is a device, and
  // only when no other channel (of this program or another) has it open: the channel holds
  // the printer alone until it closes. nullptr on failure (an empty path included), with
  // the cause in `failure` when one is given. `printerId` is the printer's instance identifier from
  // the locator (the device path stands in when it is empty): it keys the stale-reply guard of
  // device/stale_reply_guard.h. Bytes already waiting are discarded; after an exchange with
  // this printer that ended without its whole reply (here or in another process of this
  // user), so is everything that comes until that exchange's reply bound and the grace
  // period have passed since its frame was written and the line has been quiet for half a
  // second. The first reply of the open followed at once by more bytes is read as a failed
  // reply. Not ruled out, as the frames carry no sequence number: a reply later than that,
  // ahead of this frame's own answer, when that answer follows it later than the guard's
  // window or never, is taken for this frame's. With `stop`, the open fails (Stopped) when
  // the request comes while it waits, and the reads wait no longer than its reply deadline.
  static std::unique_ptr<DeviceChannel> Open(const std::u16string& devicePath,
                                             ChannelTimeouts timeouts = DefaultChannelTimeouts(),
                                             OpenFailure* failure = nullptr,
                                             std::u16string_view printerId = {},
                                             const StopRequest* stop = nullptr);

  virtual ~DeviceChannel() = default;

  // One write request: returns the bytes the device took before an error or the bound.
  // Never repeated or continued by the caller.
  virtual std::size_t Write(std::span<const std::uint8_t> bytes) = 0;

  // One read request of up to buffer.size() bytes once data is there, or 0 at the bound.
  // A reply that arrives in pieces is a short reply. A reply that fills the buffer and is
  // followed at once by more bytes (two answers to one frame) reports 0.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;

  // Releases the handle; also done by the destructor.
  virtual void Close() = 0;
};

}  // namespace tavrin

#pragma once
// The one policy both platforms' channels follow for bytes that belong to an earlier
// exchange. The frames carry no sequence number and the reply names nothing but the verdict,
// so a reply cannot say which frame it answers; the guard rules out what the timing allows:
//
// - An exchange that ended without its whole reply (the bound passed, the reply came short
//   or in pieces, a write was cut, the process died in between) leaves its printer marked,
//   in this process and, through a small file in this user's runtime folder, for the other
//   processes of this user. The mark is keyed by the printer's instance identifier; for a
//   printer without a USB serial number the system makes that identifier from the port, so
//   such a printer is keyed by the port it sits in. The mark holds when the last frame was
//   written and the reply bound it was read with. The next open of a marked printer
//   discards input until that bound and LateReplyGrace have passed since the write, and
//   then until the line has been quiet for Quiet (at most Limit more), so the rest of a
//   split reply, or a late reply that comes up to LateReplyGrace after its bound, is not
//   read as the answer to the new frame. An open after clean exchanges only drops what is
//   already waiting, without any wait.
// - After the first whole reply of an open, bytes that still arrive within SurplusWindow
//   mean two answers for one frame: the read counts as a failed reply and what came is
//   discarded. Later replies of the same open take only a look at what is there already:
//   a late reply of an earlier run comes before this open's first answer, and a window for
//   every file of an import would cost far more than the transfer of a small file.
//
// What it cannot tell apart: a reply that comes later than its bound and LateReplyGrace,
// and after the quiet time, ahead of the new frame's own answer while that answer comes
// later than SurplusWindow behind it, is taken for the new frame's reply (and, in an
// import, every later reply is then one frame behind); so is such a reply when the new
// frame gets no answer at all. A mark whose time cannot be read (a file of an older
// version) has only the quiet time. A printer used by another station, or by another
// user's program, leaves no mark here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "device/build_settings.h"
#include "device/device_channel.h"

namespace tavrin {

namespace stale_input {
// The line must have been this quiet after an exchange that ended without its reply...
inline constexpr std::chrono::milliseconds Quiet{500};
// ...but discarding for quiet ends here even if the device keeps sending.
inline constexpr std::chrono::milliseconds Limit{3000};
// After a whole reply: more bytes within this time are a second answer to the same frame.
inline constexpr std::chrono::milliseconds SurplusWindow{2};
// Bytes taken in one discarding for quiet at most, so that a device that keeps sending
// cannot hold the run up.
inline constexpr std::size_t MaxBytes = std::size_t{1} << 20;
// How much later than its bound a reply may still come and yet not answer a new frame (a
// build setting).
inline constexpr std::chrono::milliseconds LateReplyGrace{build::LateReplyGraceMs};
}  // namespace stale_input

// What a platform's channel offers the guard.
class InputLine {
 public:
  // One read of what arrives within `wait` (0: only what is there already); 0 when nothing
  // came or the line failed.
  virtual std::size_t TakeWithin(std::span<std::uint8_t> scratch,
                                 std::chrono::milliseconds wait) = 0;

 protected:
  ~InputLine() = default;
};

class MarkFile;
class MarkFolder;
class StopRequest;

class StaleReplyGuard {
 public:
  // `printerKey`: the printer's instance identifier (the device path when it is not known);
  // `timeouts`: the channel's bounds.
  StaleReplyGuard(std::u16string printerKey, ChannelTimeouts timeouts);
  ~StaleReplyGuard();
  StaleReplyGuard(const StaleReplyGuard&) = delete;
  StaleReplyGuard& operator=(const StaleReplyGuard&) = delete;

  // At open: discards what the line holds; after an exchange that did not end cleanly,
  // until the late reply's time has passed and the line has been quiet. False when `stop`'s
  // request came first: the printer then keeps its mark, and the next open waits again.
  bool SettleAtOpen(InputLine& line, const StopRequest* stop = nullptr);
  // Before a write: the printer counts as unsettled until the channel closes after a whole
  // reply, and its mark says that the write may end as late as the write bound.
  void WriteBegins();
  // After a write: the mark says when it ended.
  void WriteEnded();
  // After a read that filled the reply: true when nothing follows it (the exchange ended
  // cleanly); false when more came, which is then discarded and the printer stays marked.
  bool ReplyStandsAlone(InputLine& line);
  // When the channel closes: the mark goes if the last exchange ended cleanly.
  void Closing();

 private:
  void MarkWritten(std::chrono::steady_clock::time_point writtenBy);

  std::u16string key_;
  ChannelTimeouts timeouts_;
  std::unique_ptr<MarkFolder> folder_;  // nullptr: marks hold within this process only
  std::unique_ptr<MarkFile> file_;      // this channel's mark, while it writes
  bool marked_ = false;                 // by this channel
  bool settled_ = true;                 // no exchange under way, none ended without its whole reply
  bool firstReply_ = true;              // the next reply is the first of this open
};

// The name of the mark of the printer with that key in this user's runtime folder.
std::string MarkName(std::u16string_view printerKey);

}  // namespace tavrin

#pragma once
// Replies wait here until their time has come and the line takes them.

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "printer_firmware.h"

namespace tavrin::sim {

class ReplyQueue final : public ReplyPort {
 public:
  void Send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay) override;

  // Moves replies whose time has come to the output, in the order they were sent.
  void Release();
  // Milliseconds until the next scheduled reply is due; -1 when none is.
  int MsToNext() const;
  bool HasOutput() const { return !ready_.empty(); }
  // Writes what the line takes now; false on a write error other than a full line.
  bool Flush(int fd);
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  struct Scheduled {
    Clock::time_point Due;
    std::vector<std::uint8_t> Bytes;
  };
  std::vector<std::uint8_t> ready_;
  std::deque<Scheduled> scheduled_;
};

}  // namespace tavrin::sim

#pragma once
// The printer's side of each frame: what it keeps of it in the state folder, its verdict,
// and the reply, shaped by the faults asked for on the command line.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "frame_reader.h"

namespace tavrin::sim {

struct Faults {
  std::set<std::uint32_t> Refuse;      // Status 0
  std::set<std::uint32_t> ShortReply;  // only shortReplyBytes of the 16
  std::set<std::uint32_t> SplitReply;  // 8 bytes, then the other 8 after splitDelay
  std::set<std::uint32_t> Silent;      // no reply at all
  std::set<std::uint32_t> Late;        // the reply after lateDelay
  std::size_t ShortReplyBytes = 8;
  std::chrono::milliseconds LateDelay{1000};
  std::chrono::milliseconds SplitDelay{200};
};

// Where replies go: now, or after a delay.
class ReplyPort {
 public:
  virtual ~ReplyPort() = default;
  virtual void Send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay) = 0;
};

class PrinterFirmware final : public FrameSink {
 public:
  PrinterFirmware(std::filesystem::path stateDir, Faults faults, ReplyPort& replies);
  ~PrinterFirmware() override;

  void OnHead(const FrameHead& head) override;
  void OnText(std::span<const std::uint8_t> text) override;
  void OnData(std::span<const std::uint8_t> data) override;
  void OnEnd(bool closedProperly) override;
  void OnCut() override;

  // Messages for the operator of the simulator (stderr).
  static void Report(const std::string& message);

 private:
  std::string Judge(bool closedProperly);
  std::string StoreFile();
  std::string ApplyTextBlock();
  void SaveTextFrame();
  void Log(const std::string& verdict);
  void DropIncoming();
  struct PlannedReply {
    std::vector<std::uint8_t> Bytes;
    std::chrono::milliseconds Delay;
  };
  std::vector<PlannedReply> PlanReply(std::uint8_t status, std::string& verdict);

  std::filesystem::path stateDir_;
  Faults faults_;
  ReplyPort& replies_;

  FrameHead head_;
  std::vector<std::uint8_t> text_;
  std::vector<std::uint8_t> textFrameData_;  // data part of a text frame, kept up to a bound
  bool dataOverflow_ = false;
  std::filesystem::path devicePath_;  // relative to fs/, empty when the path is refused
  std::FILE* incoming_ = nullptr;
  bool incomingFailed_ = false;
  unsigned filesSinceSync_ = 0;
};

}  // namespace tavrin::sim

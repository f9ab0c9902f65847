#pragma once
// One printer being played: its line (a pseudo-terminal with its USB entries, or a gadget
// node), its firmware and the replies on their way. The serving loop polls its line and
// hands it what the poll saw.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_usb_printer.h"
#include "frame_reader.h"
#include "printer_firmware.h"
#include "reply_queue.h"

namespace tavrin::sim {

// How the firmware behaves on its line.
struct Playing {
  std::filesystem::path StateDir;
  Faults FaultsAsked;
  std::chrono::milliseconds FrameIdle{400};
  long long StopAfterBytes = -1;  // negative: no bound
};

class PlayedPrinter {
 public:
  // On a pseudo-terminal with the entries of a USB printer under `deviceRoot`; nullptr
  // and a message in `error` when they cannot be made.
  static std::unique_ptr<PlayedPrinter> OnPseudoTerminal(const std::filesystem::path& deviceRoot,
                                                         const UsbIdentity& identity,
                                                         const NodeRights& rights, Playing playing,
                                                         std::string& error);
  // On an existing node (the gadget side of a USB printer link).
  static std::unique_ptr<PlayedPrinter> OnNode(const std::string& node, Playing playing,
                                               std::string& error);
  ~PlayedPrinter();
  PlayedPrinter(const PlayedPrinter&) = delete;
  PlayedPrinter& operator=(const PlayedPrinter&) = delete;

  // Sends the replies that are due and says what to wait for on the line (a negative
  // descriptor while the line rests).
  pollfd Prepare();
  // Takes what the line has, by the events the poll returned for Prepare's item.
  void Serve(short events);
  // Milliseconds until the printer has something to do without the line; -1: nothing.
  int MsToNext() const;

  // The host's end of the line: DIR/dev/usb/lpN; empty on a node.
  const std::string& nodePath() const;

 private:
  using Clock = std::chrono::steady_clock;
  PlayedPrinter(int line, std::unique_ptr<FakeUsbPrinter> usb, Playing playing);
  bool Reading() const;
  void Take();
  void Rest();

  std::unique_ptr<FakeUsbPrinter> usb_;  // owns the line when set; otherwise line_ is ours
  int line_;
  Playing playing_;
  ReplyQueue replies_;
  PrinterFirmware firmware_;
  FrameReader reader_;
  std::vector<std::uint8_t> chunk_;
  long long received_ = 0;
  Clock::time_point lastByte_ = Clock::now();
  Clock::time_point restUntil_{};
};

}  // namespace tavrin::sim

#pragma once
// A printer for tests on Windows: the server end of a named pipe, played by a thread that
// reads frames and answers each as its script says. The device channel opens the pipe's
// path as it would open a printer's device path.

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::wintest {

using Bytes = std::vector<std::uint8_t>;

// A 16-byte reply filled with `mark`, with `status` at the Status offset.
Bytes Reply(std::uint8_t status, std::uint8_t mark);

// A frame after the first: taken whole, however many writes it arrives in, then answered.
struct Exchange {
  std::size_t FrameLength;
  Bytes Reply;
};

struct PrinterScript {
  Bytes Stale;              // written as soon as the tool connects
  std::size_t FrameLength;  // bytes taken as one frame before answering; 0 reads nothing
  Bytes Reply;              // the answer to the frame; empty answers nothing
  std::chrono::milliseconds ReplyDelay{0};
  // Further frames in order, as a whole run sends them; each waits for the one before to
  // have been answered, as the tool does.
  std::vector<Exchange> Then{};
  // How long after the tool connects the stale bytes come (a reply still on its way).
  std::chrono::milliseconds StaleDelay{0};
  // A connection that ends before its first frame (the tool opened the printer and gave it
  // up, as a line station does with a serial another station gave) is waited out, and the
  // next one served from the start, as a printer that is opened again.
  bool ServesAgain = false;
};

// It keeps the pipe connected until it is destroyed, so a silent printer is silent and not
// gone.
class PipePrinter {
 public:
  explicit PipePrinter(PrinterScript script);
  ~PipePrinter();
  PipePrinter(const PipePrinter&) = delete;
  PipePrinter& operator=(const PipePrinter&) = delete;

  bool Ready() const { return pipe_ != INVALID_HANDLE_VALUE; }
  std::u16string Path() const { return {name_.begin(), name_.end()}; }

  // The frame as it arrived, once the printer has answered or given up.
  Bytes Received();
  // Every frame that arrived, each cut at the length the script gave it, once the printer
  // has answered the last or given up; a frame cut short is the last one.
  std::vector<Bytes> Frames();

 private:
  bool Complete(OVERLAPPED& overlapped, BOOL started, DWORD& moved);
  bool Send(const Bytes& bytes);
  // Reads one frame of `length` bytes and answers it; false when the exchange broke off.
  bool Answer(std::size_t length, const Bytes& reply, std::chrono::milliseconds delay, bool last);
  void Serve();

  std::wstring name_;
  PrinterScript script_;
  HANDLE pipe_;
  HANDLE io_;
  HANDLE stop_;
  HANDLE answered_;
  Bytes received_;             // what arrived of the frame being read
  std::vector<Bytes> frames_;  // the frames taken whole
  std::thread thread_;
};

// A pipe path that no server serves.
std::u16string UnservedPipePath();

}  // namespace tavrin::wintest

#pragma once
// Splits the byte stream arriving from the host into frames, whatever pieces it comes in.
// A frame begins with the UEL and the line "@PJL ENTER LANGUAGE=ACL\r\n"; when that pair
// turns up inside a frame's text part, the host gave up on the frame and started the next
// one, so the frame is reported cut short and reading goes on from there. A file frame's
// data is taken by its length field, whatever bytes it holds; a frame the host abandoned
// there is ended by the caller when the line falls idle (Abandon).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavrin::sim {

struct FrameHead {
  std::uint32_t Number = 0;  // 1-based, counting every frame head seen
  std::uint8_t Marker = 0;
  std::uint8_t Command = 0;
  std::uint16_t TextLength = 0;
  std::uint32_t DataLength = 0;
  std::vector<std::uint8_t> Prefix;  // the first 50 bytes as received
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void OnHead(const FrameHead& head) = 0;
  // The whole text part, once it is complete (also when it is empty).
  virtual void OnText(std::span<const std::uint8_t> text) = 0;
  // The data part in the pieces it arrived in.
  virtual void OnData(std::span<const std::uint8_t> data) = 0;
  // The closing UEL was where the lengths said (true), or other bytes were there (false).
  virtual void OnEnd(bool closedProperly) = 0;
  // The frame was abandoned: the next frame began inside it.
  virtual void OnCut() = 0;
};

class FrameReader {
 public:
  explicit FrameReader(FrameSink& sink) : sink_(sink) {}

  void Feed(std::span<const std::uint8_t> bytes);

  // The stream broke (the link went away): a frame in progress is cut.
  void Reset();

  // The line fell idle in the middle of a frame: the host gave up on it, and it is cut.
  void Abandon();
  bool InFrame() const { return state_ != State::Hunt; }

 private:
  enum class State { Hunt, Header, Body };

  bool Step();  // false when more bytes are needed
  bool StepHunt();
  bool StepHeader();
  bool StepBody();
  void TakeBody(std::size_t count);
  void Drop(std::size_t count);

  FrameSink& sink_;
  State state_ = State::Hunt;
  std::vector<std::uint8_t> pending_;  // received, not yet consumed
  std::uint32_t frames_ = 0;
  FrameHead head_;
  std::uint64_t bodyLeft_ = 0;  // text + data bytes still to come (closing UEL not counted)
  std::vector<std::uint8_t> text_;
};

}  // namespace tavrin::sim

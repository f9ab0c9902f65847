#include "frame_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "device/acl_frame.h"

namespace tavrin::sim {

namespace {

constexpr std::size_t UelLength = 9;
constexpr std::size_t HeaderLength = 16;
constexpr char PjlLine[] = "@PJL ENTER LANGUAGE=ACL\r\n";
constexpr std::size_t PjlLength = sizeof PjlLine - 1;
constexpr std::size_t MarkerLength = UelLength + PjlLength;  // 34

const std::array<std::uint8_t, MarkerLength>& Marker() {
  static const std::array<std::uint8_t, MarkerLength> marker = [] {
    std::array<std::uint8_t, MarkerLength> bytes{};
    std::copy(FrameEnd.begin(), FrameEnd.end(), bytes.begin());
    std::memcpy(bytes.data() + UelLength, PjlLine, PjlLength);
    return bytes;
  }();
  return marker;
}

// First position p < `limit` at which a whole marker starts within `bytes`, or npos.
std::size_t FindMarker(std::span<const std::uint8_t> bytes, std::size_t limit) {
  const auto& marker = Marker();
  if (bytes.size() < MarkerLength) return std::size_t(-1);
  const std::size_t last = std::min(limit, bytes.size() - MarkerLength + 1);
  std::size_t at = 0;
  while (at < last) {
    const void* hit = std::memchr(bytes.data() + at, marker[0], last - at);
    if (hit == nullptr) break;
    at = std::size_t(static_cast<const std::uint8_t*>(hit) - bytes.data());
    if (std::memcmp(bytes.data() + at, marker.data(), MarkerLength) == 0) return at;
    ++at;
  }
  return std::size_t(-1);
}

// True when the bytes from `at` to the end are the beginning of a marker.
bool MarkerBegins(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::size_t count = bytes.size() - at;
  return count < MarkerLength && std::memcmp(bytes.data() + at, Marker().data(), count) == 0;
}

}  // namespace

void FrameReader::Feed(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  while (Step()) {
  }
}

void FrameReader::Abandon() {
  if (state_ == State::Hunt) return;
  Reset();
}

void FrameReader::Reset() {
  if (state_ != State::Hunt) sink_.OnCut();
  state_ = State::Hunt;
  pending_.clear();
  text_.clear();
}

bool FrameReader::Step() {
  switch (state_) {
    case State::Hunt:
      return StepHunt();
    case State::Header:
      return StepHeader();
    case State::Body:
      return StepBody();
  }
  return false;
}

void FrameReader::Drop(std::size_t count) {
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
}

bool FrameReader::StepHunt() {
  const std::size_t at = FindMarker(pending_, pending_.size());
  if (at == std::size_t(-1)) {
    // Keep what could still become the start of a marker.
    if (pending_.size() >= MarkerLength) Drop(pending_.size() - (MarkerLength - 1));
    return false;
  }
  Drop(at);
  state_ = State::Header;
  return true;
}

bool FrameReader::StepHeader() {
  if (pending_.size() < MarkerLength + HeaderLength) return false;
  head_ = FrameHead{};
  head_.Number = ++frames_;
  const std::uint8_t* h = pending_.data() + MarkerLength;
  head_.Marker = h[0];
  head_.Command = h[2];
  head_.TextLength = static_cast<std::uint16_t>(h[4] | (h[5] << 8));
  head_.DataLength = std::uint32_t(h[6]) | (std::uint32_t(h[7]) << 8) |
                     (std::uint32_t(h[8]) << 16) | (std::uint32_t(h[9]) << 24);
  head_.Prefix.assign(pending_.begin(), pending_.begin() + MarkerLength + HeaderLength);
  Drop(MarkerLength + HeaderLength);
  bodyLeft_ = std::uint64_t(head_.TextLength) + head_.DataLength;
  text_.clear();
  state_ = State::Body;
  sink_.OnHead(head_);
  if (head_.TextLength == 0) sink_.OnText({});
  return true;
}

// Hands `count` body bytes from the front of pending_ to the sink and drops them.
void FrameReader::TakeBody(std::size_t count) {
  std::size_t used = 0;
  while (used < count) {
    if (text_.size() < head_.TextLength) {
      const std::size_t part = std::min(count - used, head_.TextLength - text_.size());
      text_.insert(text_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(used),
                   pending_.begin() + static_cast<std::ptrdiff_t>(used + part));
      used += part;
      if (text_.size() == head_.TextLength) sink_.OnText(text_);
    } else {
      sink_.OnData({pending_.data() + used, count - used});
      used = count;
    }
  }
  bodyLeft_ -= count;
  Drop(count);
}

bool FrameReader::StepBody() {
  // The text part is short and never holds the frame opening, so one there means the host
  // gave up on this frame and sent the next. The data part is a file's bytes, taken by the
  // length field whatever they hold; a frame abandoned there ends by the line falling idle
  // (Abandon). A marker that starts at the closing UEL means the frame ended and the next
  // one follows.
  const std::size_t textLeft =
      text_.size() < head_.TextLength ? head_.TextLength - text_.size() : 0;
  const std::size_t cut = FindMarker(pending_, textLeft);
  if (cut != std::size_t(-1)) {
    Drop(cut);
    state_ = State::Hunt;
    text_.clear();
    sink_.OnCut();
    return true;
  }
  if (pending_.size() < bodyLeft_ + UelLength) {
    // Text bytes that cannot be the start of a marker any more, and data bytes, can go to
    // the sink now.
    std::size_t safe = pending_.size();
    if (textLeft > 0) safe = safe >= MarkerLength ? safe - (MarkerLength - 1) : 0;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(safe, bodyLeft_));
    if (take > 0) TakeBody(take);
    return take > 0;
  }
  // The whole body and the place of the closing UEL are here.
  const std::size_t body = static_cast<std::size_t>(bodyLeft_);
  const bool closed = std::equal(FrameEnd.begin(), FrameEnd.end(),
                                 pending_.begin() + static_cast<std::ptrdiff_t>(body));
  if (!closed) {
    // The next frame may be arriving right across the end of this one's place.
    for (std::size_t at = 0; at < body + UelLength; ++at) {
      if (pending_[at] == Marker()[0] && MarkerBegins(pending_, at)) return false;
    }
  }
  // The host sends nothing after a frame before it has the reply, so a PJL line right
  // behind the closing UEL means that UEL opens the next frame and this frame lost its end.
  const std::size_t after = body + UelLength;
  if (closed && pending_.size() > after) {
    const std::size_t seen = std::min(pending_.size() - after, PjlLength);
    if (std::memcmp(pending_.data() + after, PjlLine, seen) == 0) {
      if (seen < PjlLength) return false;
      Drop(body);
      state_ = State::Hunt;
      text_.clear();
      sink_.OnCut();
      return true;
    }
  }
  TakeBody(body);
  state_ = State::Hunt;
  // The closing UEL stays for the hunt, which drops it when the next frame brings its own.
  sink_.OnEnd(closed);
  return true;
}

}  // namespace tavrin::sim

#include "device/stale_reply_guard.h"

#include <array>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "core/text.h"

namespace tavrin {

namespace {

using Clock = std::chrono::steady_clock;

// The marks of this process, also when no runtime folder can be had.
struct ProcessMarks {
  std::mutex Mutex;
  std::set<std::u16string> Keys;
};

ProcessMarks& Marks() {
  static ProcessMarks marks;
  return marks;
}

// The mark's file: named after a hash of the key, so that no text from a device ever
// forms a path. Two printers that share a hash only cost each other a quiet wait.
std::optional<std::filesystem::path> MarkFile(const std::u16string& key) {
  std::optional<std::filesystem::path> folder = PerUserRuntimeFolder();
  if (!folder) return std::nullopt;
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  for (const char c : ToUtf8(key)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  static constexpr char Digits[] = "0123456789abcdef";
  std::string name = "tavrin-unsettled-";
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(Digits[(hash >> shift) & 0xF]);
  return *folder / name;
}

bool IsMarked(const std::u16string& key) {
  {
    ProcessMarks& marks = Marks();
    const std::lock_guard<std::mutex> lock(marks.Mutex);
    if (marks.Keys.count(key) != 0) return true;
  }
  const std::optional<std::filesystem::path> file = MarkFile(key);
  std::error_code error;
  return file && std::filesystem::exists(*file, error);
}

void Mark(const std::u16string& key) {
  {
    ProcessMarks& marks = Marks();
    const std::lock_guard<std::mutex> lock(marks.Mutex);
    marks.Keys.insert(key);
  }
  if (const std::optional<std::filesystem::path> file = MarkFile(key)) {
    std::ofstream created(*file, std::ios::binary);  // a failure leaves the process mark
  }
}

void Unmark(const std::u16string& key) {
  {
    ProcessMarks& marks = Marks();
    const std::lock_guard<std::mutex> lock(marks.Mutex);
    marks.Keys.erase(key);
  }
  if (const std::optional<std::filesystem::path> file = MarkFile(key)) {
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
  }
}

// Takes what the line holds now, without waiting.
void DropWaiting(InputLine& line) {
  std::array<std::uint8_t, 4096> scratch{};
  std::size_t taken = 0;
  while (taken < stale_input::MaxBytes) {
    const std::size_t got = line.TakeWithin(scratch, std::chrono::milliseconds(0));
    if (got == 0) return;
    taken += got;
  }
}

// Takes input until none has come for Quiet; false when Limit or MaxBytes ended it
// while the line still talked.
bool DropUntilQuiet(InputLine& line) {
  std::array<std::uint8_t, 4096> scratch{};
  const Clock::time_point limit = Clock::now() + stale_input::Limit;
  std::size_t taken = 0;
  while (taken < stale_input::MaxBytes) {
    const Clock::time_point now = Clock::now();
    if (now >= limit) return false;
    const auto wait = std::min<Clock::duration>(stale_input::Quiet, limit - now);
    const std::size_t got =
        line.TakeWithin(scratch, std::chrono::ceil<std::chrono::milliseconds>(wait));
    if (got == 0) return wait == stale_input::Quiet;  // quiet for the whole time
    taken += got;
  }
  return false;
}

}  // namespace

StaleReplyGuard::StaleReplyGuard(std::u16string printerKey) : key_(std::move(printerKey)) {}

void StaleReplyGuard::SettleAtOpen(InputLine& line) {
  if (!IsMarked(key_)) {
    DropWaiting(line);
    return;
  }
  // A line that will not fall quiet keeps its mark: the next open waits again.
  if (DropUntilQuiet(line)) Unmark(key_);
}

void StaleReplyGuard::ExchangeBegins() {
  settled_ = false;
  if (marked_) return;
  Mark(key_);
  marked_ = true;
}

bool StaleReplyGuard::ReplyStandsAlone(InputLine& line) {
  const std::chrono::milliseconds window =
      firstReply_ ? stale_input::SurplusWindow : std::chrono::milliseconds(0);
  firstReply_ = false;
  std::array<std::uint8_t, 64> scratch{};
  if (line.TakeWithin(scratch, window) != 0) {
    DropWaiting(line);
    settled_ = false;  // the next open waits for the rest
    return false;
  }
  settled_ = true;
  return true;
}

void StaleReplyGuard::Closing() {
  if (marked_ && settled_) Unmark(key_);
  marked_ = false;
}

}  // namespace tavrin

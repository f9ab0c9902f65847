#include "device/stale_reply_guard.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/text.h"
#include "device/mark_folder.h"
#include "device/stop_request.h"

namespace tavrin {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a mark holds: until when a late reply to the last frame written may still come (on
// the steady clock, which every process of the system shares), and how far ahead of the
// moment it was written that time can lie. A time further ahead than that comes from
// before the system was started again, and nothing of it is waited for.
struct MarkRecord {
  Clock::time_point LateBy;
  milliseconds Span{0};
};

// A mark, and what it holds when that can be read.
struct FoundMark {
  bool Marked = false;
  std::optional<MarkRecord> Record;
};

// The later of two records.
std::optional<MarkRecord> Later(const std::optional<MarkRecord>& a,
                                const std::optional<MarkRecord>& b) {
  if (!a) return b;
  if (!b) return a;
  return a->LateBy >= b->LateBy ? a : b;
}

// Fixed widths: a record that is written again over an older one replaces all of it.
std::string Encode(const MarkRecord& record) {
  const long long lateBy =
      std::chrono::duration_cast<std::chrono::nanoseconds>(record.LateBy.time_since_epoch())
          .count();
  char text[48];
  std::snprintf(text, sizeof text, "%020lld %010lld\n", lateBy,
                static_cast<long long>(record.Span.count()));
  return text;
}

std::optional<MarkRecord> Decode(const std::string& text) {
  long long lateBy = 0;
  long long span = 0;
  char end = 0;
  if (text.size() != 32 ||
      std::sscanf(text.c_str(), "%20lld %10lld%c", &lateBy, &span, &end) != 3 || end != '\n' ||
      lateBy < 0 || span < 0) {
    return std::nullopt;
  }
  return MarkRecord{Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                        std::chrono::nanoseconds(lateBy))),
                    milliseconds(span)};
}

// The marks of this process, also when no runtime folder can be had.
struct ProcessMarks {
  std::mutex Mutex;
  std::map<std::u16string, MarkRecord> Records;
};

ProcessMarks& Marks() {
  static ProcessMarks marks;
  return marks;
}

FoundMark FindMark(const std::u16string& key, MarkFolder* folder) {
  FoundMark found;
  {
    ProcessMarks& marks = Marks();
    const std::lock_guard<std::mutex> lock(marks.Mutex);
    const auto at = marks.Records.find(key);
    if (at != marks.Records.end()) found = {true, at->second};
  }
  if (folder == nullptr) return found;
  if (const std::optional<std::string> text = folder->Read(MarkName(key), 64)) {
    // Another process of this user may have written later than this one.
    found.Record = found.Marked ? Later(found.Record, Decode(*text)) : Decode(*text);
    found.Marked = true;
  }
  return found;
}

void Unmark(const std::u16string& key, MarkFolder* folder) {
  {
    ProcessMarks& marks = Marks();
    const std::lock_guard<std::mutex> lock(marks.Mutex);
    marks.Records.erase(key);
  }
  if (folder != nullptr) folder->Remove(MarkName(key));
}

// Until when to take input for a late reply: never later than the record's span from now.
Clock::time_point LateReplyDeadline(const MarkRecord& record) {
  const Clock::time_point now = Clock::now();
  if (record.LateBy > now + record.Span) return now;
  return record.LateBy;
}

// Takes whatever comes until `deadline`; a line that fails ends it early.
void DropUntil(InputLine& line, Clock::time_point deadline) {
  std::array<std::uint8_t, 4096> scratch{};
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;
    if (line.TakeWithin(scratch, std::chrono::ceil<milliseconds>(deadline - now)) == 0) return;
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

// The mark's file: named after a hash of the key, so that no text from a device ever forms
// a path. Two printers that share a hash only cost each other a wait.
std::string MarkName(std::u16string_view printerKey) {
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  for (const char c : ToUtf8(printerKey)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  static constexpr char Digits[] = "0123456789abcdef";
  std::string name = "tavrin-unsettled-";
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(Digits[(hash >> shift) & 0xF]);
  return name;
}

StaleReplyGuard::StaleReplyGuard(std::u16string printerKey, ChannelTimeouts timeouts)
    : key_(std::move(printerKey)), timeouts_(timeouts), folder_(OpenMarkFolder()) {}

StaleReplyGuard::~StaleReplyGuard() = default;

bool StaleReplyGuard::SettleAtOpen(InputLine& line, const StopRequest* stop) {
  const auto stopped = [stop] { return stop != nullptr && stop->Requested(); };
  const FoundMark mark = FindMark(key_, folder_.get());
  if (!mark.Marked) {
    DropWaiting(line);
    return !stopped();
  }
  if (mark.Record) DropUntil(line, LateReplyDeadline(*mark.Record));
  if (stopped()) return false;
  const bool quiet = DropUntilQuiet(line);
  // Cut short, the quiet proves nothing.
  if (stopped()) return false;
  // A line that will not fall quiet keeps its mark: the next open waits again.
  if (quiet) Unmark(key_, folder_.get());
  return true;
}

void StaleReplyGuard::WriteBegins() {
  settled_ = false;
  MarkWritten(Clock::now() + timeouts_.Write);
}

void StaleReplyGuard::WriteEnded() { MarkWritten(Clock::now()); }

void StaleReplyGuard::MarkWritten(Clock::time_point writtenBy) {
  const milliseconds grace = stale_input::LateReplyGrace;
  const MarkRecord record{writtenBy + timeouts_.Read + grace,
                          timeouts_.Write + timeouts_.Read + grace};
  {
    ProcessMarks& marks = Marks();
    const std::lock_guard<std::mutex> lock(marks.Mutex);
    marks.Records[key_] = record;
  }
  // The file stays open for the channel's writes; a name that cannot be had as a mark
  // leaves the process mark alone.
  if (!file_ && folder_) file_ = folder_->Open(MarkName(key_));
  if (file_) file_->Rewrite(Encode(record));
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
  file_.reset();
  if (marked_ && settled_) Unmark(key_, folder_.get());
  marked_ = false;
}

}  // namespace tavrin

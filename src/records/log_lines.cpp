/*
 * Streams a log through a 64 KiB buffer, joining the pieces of a line that spans reads, and hands
 * each line to a callback with its state. ForEachLoggedRun builds on this, turning whole lines
 * into runs. A callback that stops early still makes the result true; false means opening or
 * reading failed.
 */
#include "records/log_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "records/files.h"
#include "records/records.h"

namespace tavrin::records {

bool ForEachLine(const std::filesystem::path& path,
                 const std::function<bool(std::string_view line, LineState state)>& line,
                 std::string& error) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenRegularFile(path, error),
                                                             &std::fclose);
  if (!file) return false;
  std::vector<char> buffer(std::size_t{64} * 1024);
  std::string current;
  bool tooLong = false;
  const auto end = [&]() {
    if (!tooLong && !current.empty() && current.back() == '\r') current.pop_back();
    // The view points into `current`, cleared right after, so a callback that keeps the text must
    // copy it.
    const bool more = line(tooLong ? std::string_view() : std::string_view(current),
                           tooLong ? LineState::TooLong : LineState::Whole);
    current.clear();
    tooLong = false;
    return more;
  };
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    for (std::size_t at = 0; at < got;) {
      const char* start = buffer.data() + at;
      const void* feed = std::memchr(start, '\n', got - at);
      const std::size_t length =
          feed == nullptr ? got - at
                          : static_cast<std::size_t>(static_cast<const char*>(feed) - start);
      if (!tooLong) {
        // Once too long, the line's remaining pieces are skipped up to its feed, so `current`
        // stays bounded.
        if (current.size() + length > MaxLineBytes + 1) {  // + 1: the CR before the LF
          tooLong = true;
          current.clear();
        } else {
          current.append(start, length);
        }
      }
      at += length;
      if (feed != nullptr) {
        ++at;
        if (!end()) return true;
      }
    }
    // A short read means end of file or an error; ferror tells which.
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // "a\nb" gives "a" whole and "b" cut short; a file ending in a line feed gives no extra empty
  // line.
  if (tooLong || !current.empty()) {
    line(tooLong ? std::string_view() : std::string_view(current),
         tooLong ? LineState::TooLong : LineState::CutShort);
  }
  return true;
}

bool ForEachLoggedRun(const std::filesystem::path& path,
                      const std::function<std::optional<RunRecord>(std::string_view)>& readLine,
                      const std::string& station, const std::function<bool(const RunRecord&)>& run,
                      std::string& error) {
  return ForEachLine(
      path,
      [&](std::string_view line, LineState state) {
        // True skips this line and reads on; false would end the pass.
        if (state != LineState::Whole) return true;
        std::optional<RunRecord> logged = readLine(line);
        if (!logged) return true;
        logged->Station = station;
        return run(*logged);
      },
      error);
}

}  // namespace tavrin::records

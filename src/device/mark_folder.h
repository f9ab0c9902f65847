#pragma once
// This user's folder for the stale-reply marks (device/stale_reply_guard.h), taken only
// where nobody else can put anything in it, and the marks in it: regular files of this
// user only, never followed through a link. One implementation per operating system lives
// under platform/<os>/.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// One mark, open for as long as its channel writes frames.
class MarkFile {
 public:
  virtual ~MarkFile() = default;
  // Writes `record` from the start of the file; false when it cannot.
  virtual bool Rewrite(std::string_view record) = 0;
};

class MarkFolder {
 public:
  virtual ~MarkFolder() = default;
  // The mark `name`, made for this user alone when it is not there; nullptr when the name
  // holds anything but a regular file of this user (a link, a named pipe, a folder).
  virtual std::unique_ptr<MarkFile> Open(const std::string& name) = 0;
  // The first `limit` bytes of the mark `name`; nullopt when there is no such mark, or the
  // name holds anything but a regular file of this user.
  virtual std::optional<std::string> Read(const std::string& name, std::size_t limit) = 0;
  // Removes the mark `name` when it is one.
  virtual void Remove(const std::string& name) = 0;
};

// This user's runtime folder, or nullptr when there is none that only this user can write
// (the marks then hold within this process only).
std::unique_ptr<MarkFolder> OpenMarkFolder();

}  // namespace tavrin

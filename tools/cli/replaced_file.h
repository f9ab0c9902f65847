#pragma once
// Files the twin writes for people and programs to read (exports, reports, line profiles):
// written beside their place and renamed over it, so that nobody ever reads a part of one.

#include <filesystem>
#include <functional>
#include <ostream>

namespace tavrin::cli {

enum class ReplacedFile {
  Own,     // the rights the umask gives
  Shared,  // in a folder that hands its group down, writable for that group (PrepareSharedFile)
};

// Writes what `write` gives into a new file beside `target` and puts it in place of
// `target` only when all of it is on the disk: a full disk or a power cut leaves the old
// file or none, never a part. False with the reason on standard error.
bool WriteReplacing(const std::filesystem::path& target,
                    const std::function<bool(std::ostream&)>& write,
                    ReplacedFile rights = ReplacedFile::Own);

// Waits until the file's data are on the disk; false when the system says they may not be.
bool SyncToDisk(const std::filesystem::path& file);

}  // namespace tavrin::cli

#pragma once
// What the records need of the file system beyond the standard library: whether a path still
// names the file that was opened, and a file opened for reading only if it is a regular one
// (a named pipe would make the reader wait for a writer, a device could be read forever).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::records {

// Which file a path names: the device (or volume) and the file's number on it.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Number = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Nothing when no file is there (or it cannot be looked at).
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// `path` opened for reading in binary mode, or null with the reason in `error`: it is not
// there, cannot be read, or is not a regular file.
std::FILE* OpenRegularFile(const std::filesystem::path& path, std::string& error);

// A path given as UTF-8 (as SQLite takes it) as a path of this system.
inline std::filesystem::path PathOfUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace tavrin::records

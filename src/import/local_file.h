#pragma once
// The local file an import sends: opened so that no other program can hold it at the same
// time, sized and read whole. One implementation per operating system, beside the listing.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tavrin {

class LocalFile {
 public:
  // nullptr when the file cannot be opened for reading or another program holds it.
  static std::unique_ptr<LocalFile> OpenExclusive(const std::u16string& localPath);

  virtual ~LocalFile() = default;
  // The file's length in bytes; -1 when it cannot be taken.
  virtual std::int64_t Size() = 0;
  // Fills `block` from the start of the file, reading until it is full. False when a read
  // fails or the file ends first.
  virtual bool ReadAll(std::span<std::uint8_t> block) = 0;
};

}  // namespace tavrin

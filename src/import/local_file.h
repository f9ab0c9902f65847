#pragma once
// The local file an import sends: opened so that no other program can hold it at the same
// time, sized and read whole (or lent whole where the system can). The operating system's
// part lives under platform/<os>/.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tavrin {

// A file's content the system lends while it is sent, given back with the object.
class LentContent {
 public:
  virtual ~LentContent() = default;
  virtual std::span<const std::uint8_t> bytes() const = 0;
};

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
  // The file's first `size` bytes, all of them readable, without copying them into memory
  // of the program's own; nullptr where the system cannot lend them, and the caller reads
  // them into a block instead.
  virtual std::unique_ptr<LentContent> Lend(std::size_t size) = 0;
};

// The memory that holds one file's content while it is sent, released with the object.
class ContentBlock {
 public:
  virtual ~ContentBlock() = default;
  virtual std::span<std::uint8_t> bytes() = 0;
};

// One block of `size` bytes, not zero-filled; nullptr when the memory cannot be had. Each
// platform chooses where it comes from.
std::unique_ptr<ContentBlock> AllocateContentBlock(std::size_t size);

// The same from the heap.
std::unique_ptr<ContentBlock> AllocateHeapBlock(std::size_t size);

}  // namespace tavrin

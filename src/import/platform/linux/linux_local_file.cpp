// Linux local files: an advisory lock in place of the exclusive open other systems have, large
// contents lent as a read-only mapping of the file's cached pages, and blocks for the rest.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/text.h"
#include "import/local_file.h"

namespace tavrin {

namespace {

// From this size on a file's content is lent rather than read: reading it would copy it into
// fresh memory, and on a virtual machine fresh memory costs the program more per byte than the
// pseudo-terminal's copy (a 64 MiB file: 15 to 70 ms to read against about 5 ms to map).
constexpr std::size_t LentFrom = std::size_t{1} << 20;

// The mapping is only ever handed to write(): should another program cut the file short while
// it is sent, the kernel finds the page gone inside the call and the write comes back short
// (the transfer fails), where a read of the mapping by the program would end it by SIGBUS.
class MappedFile final : public LentContent {
 public:
  MappedFile(void* mapping, std::size_t size) : mapping_(mapping), size_(size) {}
  ~MappedFile() override { munmap(mapping_, size_); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::span<const std::uint8_t> bytes() const override {
    return {static_cast<const std::uint8_t*>(mapping_), size_};
  }

 private:
  void* mapping_;
  std::size_t size_;
};

class LinuxLocalFile final : public LocalFile {
 public:
  explicit LinuxLocalFile(int fd) : fd_(fd) {}
  ~LinuxLocalFile() override { close(fd_); }
  LinuxLocalFile(const LinuxLocalFile&) = delete;
  LinuxLocalFile& operator=(const LinuxLocalFile&) = delete;

  std::int64_t Size() override {
    struct stat status {};
    if (fstat(fd_, &status) != 0) return -1;
    return static_cast<std::int64_t>(status.st_size);
  }

  bool ReadAll(std::span<std::uint8_t> block) override {
    std::size_t done = 0;
    while (done < block.size()) {
      const ssize_t got = read(fd_, block.data() + done, block.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

  std::unique_ptr<LentContent> Lend(std::size_t size) override {
    if (size < LentFrom) return nullptr;
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (mapping == MAP_FAILED) return nullptr;
    // Every page is read in before a byte goes out, so that a file that cannot give all of
    // them (shorter by now, a read error) is not sent in part: it goes back to the read,
    // which reports it. Kernels before 5.14 have no such advice and read instead.
    if (madvise(mapping, size, MADV_POPULATE_READ) != 0) {
      munmap(mapping, size);
      return nullptr;
    }
    return std::make_unique<MappedFile>(mapping, size);
  }

 private:
  int fd_;
};

// Large contents get a mapping of their own on huge-page boundaries: reading a file into
// fresh memory otherwise costs one page fault per 4 KiB, as much as sending it to a fast
// link.
class MappedBlock final : public ContentBlock {
 public:
  MappedBlock(void* mapping, std::size_t mappingSize, std::uint8_t* data, std::size_t size)
      : mapping_(mapping), mappingSize_(mappingSize), data_(data), size_(size) {}
  ~MappedBlock() override { munmap(mapping_, mappingSize_); }
  MappedBlock(const MappedBlock&) = delete;
  MappedBlock& operator=(const MappedBlock&) = delete;
  std::span<std::uint8_t> bytes() override { return {data_, size_}; }

 private:
  void* mapping_;
  std::size_t mappingSize_;
  std::uint8_t* data_;
  std::size_t size_;
};

constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t MappedFrom = 2 * HugePage;

}  // namespace

std::unique_ptr<ContentBlock> AllocateContentBlock(std::size_t size) {
  if (size < MappedFrom) return AllocateHeapBlock(size);
  const std::size_t mappingSize = size + HugePage;
  void* mapping =
      mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapping);
  std::uint8_t* data =
      static_cast<std::uint8_t*>(mapping) + (HugePage - start % HugePage) % HugePage;
  // Only a hint: without transparent huge pages the block works the same, only slower.
  madvise(data, size, MADV_HUGEPAGE);
  return std::make_unique<MappedBlock>(mapping, mappingSize, data, size);
}

std::unique_ptr<LocalFile> LocalFile::OpenExclusive(const std::u16string& localPath) {
  // Non-blocking, so that a named pipe cannot hold the open up waiting for a writer; only a
  // plain file has a size and content to send.
  const int fd = open(ToFileSystemBytes(localPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Linux has no open without sharing: a non-blocking exclusive lock stands in for it, so
  // a file another program holds locked is not sent half-written. Other programs' plain
  // opens without a lock cannot be seen.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<LinuxLocalFile>(fd);
}

}  // namespace tavrin

// Linux listing and local files: readdir on the folder, one entry per Next(), and an
// advisory lock in place of the exclusive open other systems have.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/text.h"
#include "import/import_source.h"
#include "import/local_file.h"

namespace tavrin {

const char16_t kLocalPathSeparator = u'/';

// File names that are not UTF-8 keep their bytes (core/text.h): the local path still opens
// the file, and the device path, not ASCII, has the transfer skip it as any other name
// outside ASCII.

struct ImportSource::Listing {
  DIR* dir = nullptr;
  ~Listing() {
    if (dir != nullptr) closedir(dir);
  }
};

ImportSource::ImportSource() = default;
ImportSource::~ImportSource() = default;

bool ImportSource::Open(const std::u16string& folderText, int row) {
  Close();
  // The folder text followed by one separator, as the local paths are formed: an empty
  // text lists the root, as the empty pattern does elsewhere.
  const std::string folder = ToFileSystemBytes(folderText) + "/";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  listing_ = std::make_unique<Listing>();
  listing_->dir = dir;
  folder_ = folderText;
  row_ = row;
  return true;
}

namespace {

bool IsFolder(DIR* dir, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
  // The file system gave no type, or a link: follow it, so a link to a folder is a folder.
  struct stat status {};
  if (fstatat(dirfd(dir), entry.d_name, &status, 0) != 0) return false;
  return S_ISDIR(status.st_mode);
}

}  // namespace

std::optional<ImportEntry> ImportSource::Next() {
  if (!listing_) return std::nullopt;
  while (const dirent* entry = readdir(listing_->dir)) {
    if (IsFolder(listing_->dir, *entry)) continue;
    std::u16string name = FromFileSystemBytes(entry->d_name);
    if (!FileBelongsToType(row_, name)) continue;
    return MakeImportEntry(folder_, row_, std::move(name));
  }
  return std::nullopt;
}

void ImportSource::Close() { listing_.reset(); }

namespace {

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

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMappedFrom = 2 * kHugePage;

}  // namespace

std::unique_ptr<ContentBlock> AllocateContentBlock(std::size_t size) {
  if (size < kMappedFrom) return AllocateHeapBlock(size);
  const std::size_t mappingSize = size + kHugePage;
  void* mapping =
      mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapping);
  std::uint8_t* data =
      static_cast<std::uint8_t*>(mapping) + (kHugePage - start % kHugePage) % kHugePage;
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

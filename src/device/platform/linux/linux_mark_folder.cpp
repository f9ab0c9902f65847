// The stale-reply marks on Linux: in $XDG_RUNTIME_DIR (/run/user/UID under systemd), taken
// only when it is a folder itself (not a link to one) that belongs to this user and that
// nobody else may write. Marks are opened relative to the folder's descriptor, never
// through a link, non-blocking, and used only when they are regular files of this user, so
// that nothing planted under a mark's name is created, truncated or waited on.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "device/mark_folder.h"

namespace tavrin {
namespace {

// Opens `name` in the folder, never through a link and without waiting on what it is;
// a new mark is for this user alone.
int OpenInFolder(int dir, const std::string& name, int flags) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A regular file of this user, or a descriptor closed and -1.
int OwnRegularFile(int fd) {
  struct stat status {};
  if (fd >= 0 &&
      (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class LinuxMarkFile final : public MarkFile {
 public:
  explicit LinuxMarkFile(int fd) : fd_(fd) {}
  ~LinuxMarkFile() override { ::close(fd_); }
  LinuxMarkFile(const LinuxMarkFile&) = delete;
  LinuxMarkFile& operator=(const LinuxMarkFile&) = delete;

  bool Rewrite(std::string_view record) override {
    ssize_t put;
    do {
      put = ::pwrite(fd_, record.data(), record.size(), 0);
    } while (put < 0 && errno == EINTR);
    return put == static_cast<ssize_t>(record.size());
  }

 private:
  int fd_;
};

class LinuxMarkFolder final : public MarkFolder {
 public:
  explicit LinuxMarkFolder(int dir) : dir_(dir) {}
  ~LinuxMarkFolder() override { ::close(dir_); }
  LinuxMarkFolder(const LinuxMarkFolder&) = delete;
  LinuxMarkFolder& operator=(const LinuxMarkFolder&) = delete;

  std::unique_ptr<MarkFile> Open(const std::string& name) override {
    int fd = OpenInFolder(dir_, name, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0 && errno == EEXIST) {
      fd = OwnRegularFile(OpenInFolder(dir_, name, O_RDWR));
      // What an older mark held goes: the record is written whole from the start.
      if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd < 0) return nullptr;
    return std::make_unique<LinuxMarkFile>(fd);
  }

  std::optional<std::string> Read(const std::string& name, std::size_t limit) override {
    const int fd = OwnRegularFile(OpenInFolder(dir_, name, O_RDONLY));
    if (fd < 0) return std::nullopt;
    std::vector<char> buffer(limit);
    ssize_t got;
    do {
      got = ::read(fd, buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got < 0) return std::string();  // there, but unreadable: a mark without its record
    return std::string(buffer.data(), static_cast<std::size_t>(got));
  }

  void Remove(const std::string& name) override {
    struct stat status {};
    if (::fstatat(dir_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
      ::unlinkat(dir_, name.c_str(), 0);
    }
  }

 private:
  int dir_;
};

}  // namespace

std::unique_ptr<MarkFolder> OpenMarkFolder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (folder == nullptr || folder[0] != '/') return nullptr;
  int dir;
  do {
    dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (dir < 0 && errno == EINTR);
  if (dir < 0) return nullptr;
  struct stat status {};
  if (::fstat(dir, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(dir);
    return nullptr;
  }
  return std::make_unique<LinuxMarkFolder>(dir);
}

}  // namespace tavrin

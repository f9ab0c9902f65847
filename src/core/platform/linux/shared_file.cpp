#include "core/shared_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {

void PrepareSharedFile(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  struct stat shared {};
  if (::stat(folder.c_str(), &shared) != 0 || (shared.st_mode & S_ISGID) == 0) return;
  // O_EXCL: only a file made here is changed, never one an administrator set up (nor the
  // target of a link of that name).
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  struct stat made {};
  if (::fstat(fd, &made) == 0) {
    const int widened = ::fchmod(fd, (made.st_mode & 0777) | S_IRGRP | S_IWGRP);
    static_cast<void>(widened);  // a file left to the umask still works for its maker
  }
  ::close(fd);
}

}  // namespace tavrin

// The station's lock on Linux: flock on a file of its own, which the kernel releases with
// the last descriptor, also when the program is killed.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/shared_file.h"
#include "production/station_lock.h"

namespace tavrin {

namespace {

class LinuxStationLock final : public StationLock {
 public:
  explicit LinuxStationLock(int fd) : fd_(fd) {}
  ~LinuxStationLock() override { ::close(fd_); }
  LinuxStationLock(const LinuxStationLock&) = delete;
  LinuxStationLock& operator=(const LinuxStationLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<StationLock> TakeStationLock(const std::filesystem::path& folder,
                                             const std::string& station) {
  const std::filesystem::path path = folder / StationLockName(station);
  // The station folder's other users (group lp) take the same lock.
  PrepareSharedFile(path);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0664);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  int locked = -1;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<LinuxStationLock>(fd);
}

}  // namespace tavrin

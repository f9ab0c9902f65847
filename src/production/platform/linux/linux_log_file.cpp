// Appending one line to the production log on Linux, so that it is on the disk whole or
// reported as not written. Writers of the same log (other runs, other processes) take an
// exclusive advisory lock in turn; the file is opened for this one line only, so other
// programs may read it between runs.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/platform/linux/blocking_call_bound.h"
#include "core/shared_file.h"
#include "production/production_log.h"

namespace tavrin {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the exclusive lock until `wait` has passed: a blocking flock() bounded by the
// calling thread's timer signal, so the wait costs nothing while another writer holds it.
bool LockWithin(int fd, std::chrono::milliseconds wait) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK && errno != EINTR) return false;
  const Clock::time_point deadline = Clock::now() + wait;
  {
    const BlockingCallBound bound(wait);
    if (bound.armed()) {
      for (;;) {
        if (::flock(fd, LOCK_EX) == 0) return true;
        // Another signal before the bound: wait on, the timer still ends it in time.
        if (errno != EINTR || Clock::now() >= deadline) return false;
      }
    }
  }
  // The bounding signal belongs to someone else: look again now and then instead.
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

bool AppendLogLine(const std::filesystem::path& path, std::string_view bytes,
                   std::chrono::milliseconds lockWait) {
  PrepareSharedFile(path);
  // Non-blocking, so that a named pipe of that name cannot hold the run up; only a regular
  // file is written (O_NONBLOCK changes nothing for one).
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat before {};
  if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
    ::close(fd);
    return false;
  }
  // Another writer holds the lock for the moment of one line; one that keeps it past the
  // bound is treated like a file that cannot be opened, instead of mixing lines.
  if (!LockWithin(fd, lockWait)) {
    ::close(fd);
    return false;
  }
  // The size under the lock: another writer may have added a line since the open.
  const bool sized = ::fstat(fd, &before) == 0;
  ssize_t written = -1;
  do {
    written = ::write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  // The line must be on the disk before the summary says the run is done.
  const bool whole = written >= 0 && static_cast<std::size_t>(written) == bytes.size();
  // A line cut short by a full disk is taken back, so the next line does not continue it.
  if (!whole && written > 0 && sized) {
    const int untruncated = ::ftruncate(fd, before.st_size);
    static_cast<void>(untruncated);  // the failure is reported either way
  }
  bool ok = whole && ::fsync(fd) == 0;
  ::flock(fd, LOCK_UN);
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace tavrin

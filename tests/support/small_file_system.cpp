/*
 * Mounts a tmpfs of fixed size over a folder and lets a test use it up and release it again. The
 * constructor first gives the process its own mount namespace and then mounts; only when both
 * succeed does mounted_ become true, otherwise reason_ holds the step that failed with its errno
 * text. Fill and Free share one file inside the mount, so Free undoes what Fill did.
 */
#include "support/small_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavrin::testing {

namespace fs = std::filesystem;

namespace {

constexpr char FillerName[] = ".filler";

// Once per process: a mount namespace of its own whose mounts do not propagate back to the
// system's. Threads started afterwards and child processes share it.
bool OwnMountNamespace(std::string& reason) {
  // The first call's outcome is kept, a failure included: later objects get the same text and
  // nothing is tried again.
  static const std::string failure = []() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) {
      return std::string("no mount namespace of its own: ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("mounts cannot be made private: ") + std::strerror(errno);
    }
    return {};
  }();
  reason = failure;
  return failure.empty();
}

}  // namespace

SmallFileSystem::SmallFileSystem(fs::path folder, std::size_t bytes) : folder_(std::move(folder)) {
  if (!OwnMountNamespace(reason_)) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tavrin-test", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
      0) {
    reason_ = std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH takes the mount away even while a file on it is still open.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

std::size_t SmallFileSystem::BlockSize() const {
  struct statvfs status {};
  if (::statvfs(folder_.c_str(), &status) != 0) return 0;
  return status.f_bsize;
}

std::size_t SmallFileSystem::FreeBlocks() const {
  struct statvfs status {};
  if (::statvfs(folder_.c_str(), &status) != 0) return 0;
  return status.f_bavail;
}

bool SmallFileSystem::Fill() {
  // Without the mount the loop below would write to the disk that holds the folder.
  if (!mounted_) return false;
  const int fd =
      ::open((folder_ / FillerName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::vector<char> block(std::max<std::size_t>(BlockSize(), 1), 'f');
  bool full = false;
  for (;;) {
    const ssize_t written = ::write(fd, block.data(), block.size());
    // A short write counts as progress too; an error other than EINTR ends the loop.
    if (written >= 0 || errno == EINTR) continue;
    full = errno == ENOSPC;
    break;
  }
  ::close(fd);
  return full && FreeBlocks() == 0;
}

void SmallFileSystem::Free() {
  std::error_code ignored;
  fs::remove(folder_ / FillerName, ignored);
}

}  // namespace tavrin::testing

/*
 * Flushes a named file to disk through a short-lived descriptor.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "replaced_file.h"

namespace tavrin::cli {

bool SyncToDisk(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int synced;
  // A signal may interrupt fsync; any other error ends the loop.
  do {
    synced = ::fsync(fd);
  } while (synced != 0 && errno == EINTR);
  ::close(fd);
  return synced == 0;
}

}  // namespace tavrin::cli

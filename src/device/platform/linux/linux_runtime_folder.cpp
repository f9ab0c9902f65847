// The per-user runtime folder on Linux: $XDG_RUNTIME_DIR (/run/user/UID under systemd),
// taken only when it is an absolute path to a folder of this user's own.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "device/stale_reply_guard.h"

namespace tavrin {

std::optional<std::filesystem::path> PerUserRuntimeFolder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (folder == nullptr || folder[0] != '/') return std::nullopt;
  struct stat status {};
  if (::stat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  return std::filesystem::path(folder);
}

}  // namespace tavrin

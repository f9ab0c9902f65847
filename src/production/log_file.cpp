// Appending one line to the production log so that it is on the disk whole or reported
// as not written. The file is opened for this one line only, so other programs may read
// it between runs.

#include "production/production_log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrin {

#ifdef _WIN32

bool AppendLogLine(const std::filesystem::path& path, std::string_view bytes) {
  // No sharing: while the line is written no other program may have the file open, and
  // one that holds it open makes this open fail. FILE_APPEND_DATA alone puts every write
  // at the end, so existing content is never overwritten.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const bool ok = wrote && written == bytes.size() && FlushFileBuffers(file);
  return CloseHandle(file) && ok;
}

#else

bool AppendLogLine(const std::filesystem::path& path, std::string_view bytes) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Another program that holds the lock is writing the file: treated like a file that
  // cannot be opened, instead of waiting for it or mixing lines.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  struct stat before {};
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

#endif

}  // namespace tavrin

// Appending one line to the production log on Windows, so that it is on the disk whole or
// reported as not written. The file is opened without sharing for this one line only:
// other writers of the same log wait their turn, and other programs may read it between
// runs.

#include <windows.h>

#include <chrono>

#include "production/production_log.h"

namespace tavrin {

namespace {

// The system offers no wait for a file another handle holds without sharing: the open is
// tried again now and then until the bound.
constexpr DWORD RetryMs = 5;

bool HeldElsewhere(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

bool AppendLogLine(const std::filesystem::path& path, std::string_view bytes,
                   std::chrono::milliseconds lockWait) {
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  // No sharing: while the line is written no other program may have the file open.
  // FILE_APPEND_DATA alone puts every write at the end, so existing content is never
  // overwritten.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (;;) {
    file = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    if (!HeldElsewhere(GetLastError()) || std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Sleep(RetryMs);
  }
  // Only a file on a disk: a pipe or a device of that name is no log.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return false;
  }
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const bool ok = wrote && written == bytes.size() && FlushFileBuffers(file);
  return CloseHandle(file) && ok;
}

}  // namespace tavrin

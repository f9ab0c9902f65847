/*
 * Flushes an existing file to disk through a short-lived handle.
 */
#include <windows.h>

#include "replaced_file.h"

namespace tavrin::cli {

bool SyncToDisk(const std::filesystem::path& file) {
  // FlushFileBuffers needs a handle that may write.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Opening also fails while another handle has the file open for writing: only reading is shared.
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(handle) != 0;
  CloseHandle(handle);
  return flushed;
}

}  // namespace tavrin::cli

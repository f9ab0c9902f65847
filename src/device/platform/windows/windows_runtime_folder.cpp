// The per-user runtime folder on Windows: the user's own temporary folder.

#include <windows.h>

#include "device/stale_reply_guard.h"

namespace tavrin {

std::optional<std::filesystem::path> PerUserRuntimeFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  std::error_code error;
  const std::filesystem::path path(std::wstring(folder, length));
  if (!std::filesystem::is_directory(path, error)) return std::nullopt;
  return path;
}

}  // namespace tavrin

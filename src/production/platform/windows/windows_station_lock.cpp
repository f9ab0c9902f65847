// The station's lock on Windows: its file held open without sharing, which the system
// closes with the program, also when the program is ended.

#include <windows.h>

#include "production/station_lock.h"

namespace tavrin {

namespace {

class WindowsStationLock final : public StationLock {
 public:
  explicit WindowsStationLock(HANDLE file) : file_(file) {}
  ~WindowsStationLock() override { CloseHandle(file_); }
  WindowsStationLock(const WindowsStationLock&) = delete;
  WindowsStationLock& operator=(const WindowsStationLock&) = delete;

 private:
  HANDLE file_;
};

}  // namespace

std::unique_ptr<StationLock> TakeStationLock(const std::filesystem::path& folder,
                                             const std::string& station) {
  const std::filesystem::path path = folder / StationLockName(station);
  const std::wstring wide = path.wstring();
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsStationLock>(file);
}

}  // namespace tavrin

// The device channel on Windows: the printer's device path opened with the file API.
// Requests are overlapped only so that every wait has a bound; each Write and Read is
// still exactly one WriteFile or ReadFile, and the caller gets the count it reported.
// Stale input is the shared guard's business (device/guarded_channel.h).

#include <windows.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "core/platform/windows/wide_text.h"
#include "device/system_channel.h"

namespace tavrin {
namespace {

DWORD WaitMilliseconds(std::chrono::milliseconds bound) {
  if (bound.count() <= 0) return 0;
  // INFINITE itself would lift the bound.
  if (bound.count() >= static_cast<long long>(INFINITE)) return INFINITE - 1;
  return static_cast<DWORD>(bound.count());
}

class WindowsDeviceChannel final : public GuardedChannel {
 public:
  WindowsDeviceChannel(HANDLE file, HANDLE done, ChannelTimeouts timeouts,
                       std::u16string printerKey)
      : GuardedChannel(timeouts, std::move(printerKey)), file_(file), done_(done) {}

  ~WindowsDeviceChannel() override { Close(); }

  WindowsDeviceChannel(const WindowsDeviceChannel&) = delete;
  WindowsDeviceChannel& operator=(const WindowsDeviceChannel&) = delete;

 private:
  enum class Direction { In, Out };

  bool IsOpen() const override { return file_ != INVALID_HANDLE_VALUE; }

  std::size_t WriteOnce(std::span<const std::uint8_t> bytes,
                        std::chrono::milliseconds bound) override {
    // WriteFile only reads from the buffer; the cast serves the shared request code.
    return Request(Direction::Out, const_cast<std::uint8_t*>(bytes.data()), bytes.size(), bound);
  }

  std::size_t TakeWithin(std::span<std::uint8_t> scratch, std::chrono::milliseconds wait) override {
    return Request(Direction::In, scratch.data(), scratch.size(), wait);
  }

  void Release() override {
    CloseHandle(file_);
    CloseHandle(done_);
    file_ = INVALID_HANDLE_VALUE;
    done_ = nullptr;
  }

  // One WriteFile or ReadFile. At the bound the request is cancelled, and the call returns
  // only once the system has let go of the buffer; the count is what moved until then.
  std::size_t Request(Direction direction, std::uint8_t* data, std::size_t size,
                      std::chrono::milliseconds bound) {
    if (file_ == INVALID_HANDLE_VALUE || size == 0) return 0;
    // A request beyond one call's reach is sent as far as it goes: a short count.
    const DWORD length = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    OVERLAPPED overlapped{};
    overlapped.hEvent = done_;
    ResetEvent(done_);
    const BOOL started = direction == Direction::Out
                             ? WriteFile(file_, data, length, nullptr, &overlapped)
                             : ReadFile(file_, data, length, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) return 0;
    if (WaitForSingleObject(done_, WaitMilliseconds(bound)) != WAIT_OBJECT_0) {
      CancelIoEx(file_, &overlapped);
    }
    // Only the count matters: a cancelled or failed request reports what it moved.
    DWORD moved = 0;
    GetOverlappedResult(file_, &overlapped, &moved, TRUE);
    return moved;
  }

  HANDLE file_;
  HANDLE done_;  // signalled when the request in flight has completed
};

}  // namespace

std::unique_ptr<GuardedChannel> OpenSystemChannel(const std::u16string& devicePath,
                                                  ChannelTimeouts timeouts, OpenFailure* failure,
                                                  std::u16string printerKey) {
  const std::wstring path = windows::ToWide(devicePath);
  // Not shared: two programs (or two workers of one) writing frames to the same printer
  // would each read the other's replies.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Denied access here means another program holds the printer, not missing rights:
    // no group to join, so no access hint.
    if (failure) {
      *failure = error == ERROR_SHARING_VIOLATION
                     ? OpenFailure{false, PrinterInUse, true}
                     : OpenFailure{false, "CreateFile failed with error " + std::to_string(error)};
    }
    return nullptr;
  }
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (done == nullptr) {
    CloseHandle(file);
    return nullptr;
  }
  return std::make_unique<WindowsDeviceChannel>(file, done, timeouts, std::move(printerKey));
}

}  // namespace tavrin

// The stale-reply marks on Windows: in the user's own temporary folder, taken only when it
// is a folder and not a reparse point (a link or a junction). Its permissions are not
// checked here: it lies in the user's profile, which Windows gives to that user (and the
// administrators) alone. Marks are opened without following reparse points and used only
// when they are plain files on disk, so that nothing put under a mark's name is created,
// emptied or waited on.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/mark_folder.h"

namespace tavrin {
namespace {

constexpr DWORD Shared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A plain file on disk, or the handle closed and INVALID_HANDLE_VALUE.
HANDLE PlainFile(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & notPlain) != 0) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

class WindowsMarkFile final : public MarkFile {
 public:
  explicit WindowsMarkFile(HANDLE file) : file_(file) {}
  ~WindowsMarkFile() override { CloseHandle(file_); }
  WindowsMarkFile(const WindowsMarkFile&) = delete;
  WindowsMarkFile& operator=(const WindowsMarkFile&) = delete;

  bool Rewrite(std::string_view record) override {
    OVERLAPPED at{};  // offset 0
    DWORD put = 0;
    return WriteFile(file_, record.data(), static_cast<DWORD>(record.size()), &put, &at) &&
           put == record.size();
  }

 private:
  HANDLE file_;
};

class WindowsMarkFolder final : public MarkFolder {
 public:
  explicit WindowsMarkFolder(std::wstring folder) : folder_(std::move(folder)) {}

  std::unique_ptr<MarkFile> Open(const std::string& name) override {
    const std::wstring path = Path(name);
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, Shared, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
      file = PlainFile(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, Shared, nullptr,
                                   OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      // What an older mark held goes: the record is written whole from the start.
      if (file != INVALID_HANDLE_VALUE && !SetEndOfFile(file)) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
      }
    }
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsMarkFile>(file);
  }

  std::optional<std::string> Read(const std::string& name, std::size_t limit) override {
    HANDLE file = PlainFile(CreateFileW(Path(name).c_str(), GENERIC_READ, Shared, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<char> buffer(limit);
    DWORD got = 0;
    const BOOL read =
        ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
    CloseHandle(file);
    if (!read) return std::string();  // there, but unreadable: a mark without its record
    return std::string(buffer.data(), got);
  }

  void Remove(const std::string& name) override {
    const std::wstring path = Path(name);
    HANDLE file = PlainFile(CreateFileW(path.c_str(), GENERIC_READ, Shared, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file == INVALID_HANDLE_VALUE) return;
    CloseHandle(file);
    DeleteFileW(path.c_str());
  }

 private:
  std::wstring Path(const std::string& name) const {
    return folder_ + std::wstring(name.begin(), name.end());
  }

  std::wstring folder_;  // ends in a backslash
};

}  // namespace

std::unique_ptr<MarkFolder> OpenMarkFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return nullptr;
  std::wstring path(folder, length);
  if (path.back() != L'\\') path.push_back(L'\\');
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return nullptr;
  }
  return std::make_unique<WindowsMarkFolder>(std::move(path));
}

}  // namespace tavrin

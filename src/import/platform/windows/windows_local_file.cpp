// Windows local files: CreateFileW without sharing, so a file another program holds open
// cannot be opened.

#include <windows.h>

#include <limits>

#include "core/platform/windows/wide_text.h"
#include "import/local_file.h"

namespace tavrin {

namespace {

class WindowsLocalFile final : public LocalFile {
 public:
  explicit WindowsLocalFile(HANDLE file) : file_(file) {}
  ~WindowsLocalFile() override { CloseHandle(file_); }
  WindowsLocalFile(const WindowsLocalFile&) = delete;
  WindowsLocalFile& operator=(const WindowsLocalFile&) = delete;

  std::int64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size)) return -1;
    return static_cast<std::int64_t>(size.QuadPart);
  }

  bool ReadAll(std::span<std::uint8_t> block) override {
    std::size_t done = 0;
    while (done < block.size()) {
      const std::size_t left = block.size() - done;
      const DWORD ask = static_cast<DWORD>(
          left < std::numeric_limits<DWORD>::max() ? left : std::numeric_limits<DWORD>::max());
      DWORD got = 0;
      if (!ReadFile(file_, block.data() + done, ask, &got, nullptr) || got == 0) return false;
      done += got;
    }
    return true;
  }

  // Read into a block: the file is held without sharing, so nothing can change it meanwhile.
  std::unique_ptr<LentContent> Lend(std::size_t) override { return nullptr; }

 private:
  HANDLE file_;
};

}  // namespace

std::unique_ptr<ContentBlock> AllocateContentBlock(std::size_t size) {
  return AllocateHeapBlock(size);
}

std::unique_ptr<LocalFile> LocalFile::OpenExclusive(const std::u16string& localPath) {
  const std::wstring path = windows::ToWide(localPath);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsLocalFile>(file);
}

}  // namespace tavrin

// Windows listing and local files: FindFirstFileW/FindNextFileW on "<folder>\*.*", and
// CreateFileW without sharing, so a file another program holds open cannot be opened.

#include <windows.h>

#include <cwchar>
#include <limits>
#include <new>

#include "device/platform/windows/wide_text.h"
#include "import/import_source.h"
#include "import/local_file.h"

namespace tavrin {

const char16_t kLocalPathSeparator = u'\\';

using windows::FromWide;
using windows::ToWide;

struct ImportSource::Listing {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool holdsEntry = false;  // `data` holds the first entry, not yet looked at
  ~Listing() {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
};

ImportSource::ImportSource() = default;
ImportSource::~ImportSource() = default;

bool ImportSource::Open(const std::u16string& folderText, int row) {
  Close();
  auto listing = std::make_unique<Listing>();
  const std::wstring pattern = ToWide(folderText + kLocalPathSeparator + u"*.*");
  listing->find = FindFirstFileW(pattern.c_str(), &listing->data);
  if (listing->find == INVALID_HANDLE_VALUE) return false;
  listing->holdsEntry = true;
  listing_ = std::move(listing);
  folder_ = folderText;
  row_ = row;
  return true;
}

std::optional<ImportEntry> ImportSource::Next() {
  if (!listing_) return std::nullopt;
  for (;;) {
    if (listing_->holdsEntry) {
      listing_->holdsEntry = false;
    } else if (!FindNextFileW(listing_->find, &listing_->data)) {
      return std::nullopt;
    }
    if ((listing_->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    std::u16string name = FromWide(listing_->data.cFileName, std::wcslen(listing_->data.cFileName));
    if (!FileBelongsToType(row_, name)) continue;
    return MakeImportEntry(folder_, row_, std::move(name));
  }
}

void ImportSource::Close() { listing_.reset(); }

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

 private:
  HANDLE file_;
};

}  // namespace

std::unique_ptr<ContentBlock> AllocateContentBlock(std::size_t size) {
  return AllocateHeapBlock(size);
}

std::unique_ptr<LocalFile> LocalFile::OpenExclusive(const std::u16string& localPath) {
  const std::wstring path = ToWide(localPath);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsLocalFile>(file);
}

}  // namespace tavrin

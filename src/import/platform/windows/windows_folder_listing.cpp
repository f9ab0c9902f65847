// The Windows folder listing: FindFirstFileW/FindNextFileW on "<folder>\*.*".

#include <windows.h>

#include <cwchar>

#include "core/platform/windows/wide_text.h"
#include "import/folder_listing.h"
#include "import/import_source.h"

namespace tavrin {

const char16_t LocalPathSeparator = u'\\';

namespace {

class WindowsFolderListing final : public FolderListing {
 public:
  WindowsFolderListing(HANDLE find, const WIN32_FIND_DATAW& first) : find_(find), data_(first) {}
  ~WindowsFolderListing() override { FindClose(find_); }
  WindowsFolderListing(const WindowsFolderListing&) = delete;
  WindowsFolderListing& operator=(const WindowsFolderListing&) = delete;

  std::optional<std::u16string> NextFileName() override {
    for (;;) {
      if (holdsEntry_) {
        holdsEntry_ = false;
      } else if (!FindNextFileW(find_, &data_)) {
        return std::nullopt;
      }
      if ((data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      return windows::FromWide(data_.cFileName, std::wcslen(data_.cFileName));
    }
  }

 private:
  HANDLE find_;
  WIN32_FIND_DATAW data_;
  bool holdsEntry_ = true;  // `data_` holds the first entry, not yet looked at
};

}  // namespace

std::unique_ptr<FolderListing> OpenFolderListing(const std::u16string& folderText) {
  const std::wstring pattern = windows::ToWide(folderText + LocalPathSeparator + u"*.*");
  WIN32_FIND_DATAW first{};
  HANDLE find = FindFirstFileW(pattern.c_str(), &first);
  if (find == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsFolderListing>(find, first);
}

}  // namespace tavrin

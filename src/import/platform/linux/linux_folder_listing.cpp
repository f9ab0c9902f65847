// The Linux folder listing: readdir on the folder, one entry per request.

#include <dirent.h>
#include <sys/stat.h>

#include "core/text.h"
#include "import/folder_listing.h"
#include "import/import_source.h"

namespace tavrin {

const char16_t LocalPathSeparator = u'/';

namespace {

bool IsFolder(DIR* dir, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
  // The file system gave no type, or a link: follow it, so a link to a folder is a folder.
  struct stat status {};
  if (fstatat(dirfd(dir), entry.d_name, &status, 0) != 0) return false;
  return S_ISDIR(status.st_mode);
}

class LinuxFolderListing final : public FolderListing {
 public:
  explicit LinuxFolderListing(DIR* dir) : dir_(dir) {}
  ~LinuxFolderListing() override { closedir(dir_); }
  LinuxFolderListing(const LinuxFolderListing&) = delete;
  LinuxFolderListing& operator=(const LinuxFolderListing&) = delete;

  std::optional<std::u16string> NextFileName() override {
    while (const dirent* entry = readdir(dir_)) {
      if (IsFolder(dir_, *entry)) continue;
      return FromFileSystemBytes(entry->d_name);
    }
    return std::nullopt;
  }

 private:
  DIR* dir_;
};

}  // namespace

std::unique_ptr<FolderListing> OpenFolderListing(const std::u16string& folderText) {
  // An empty text lists the root, as the empty pattern does elsewhere.
  const std::string folder = ToFileSystemBytes(folderText) + "/";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return nullptr;
  return std::make_unique<LinuxFolderListing>(dir);
}

}  // namespace tavrin

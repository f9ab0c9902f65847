#pragma once
// What the import needs of the operating system to list a folder, and nothing more. One
// implementation per operating system lives under platform/<os>/, beside its local files.

#include <memory>
#include <optional>
#include <string>

namespace tavrin {

// One folder's entries, read one at a time as they are asked for; released with the object.
class FolderListing {
 public:
  virtual ~FolderListing() = default;
  // The name of the next entry that is not a folder; nullopt at the end.
  virtual std::optional<std::u16string> NextFileName() = 0;
};

// nullptr when the folder cannot be listed (it does not exist or cannot be read). The
// folder is the text followed by one separator, as the local paths are formed.
std::unique_ptr<FolderListing> OpenFolderListing(const std::u16string& folderText);

}  // namespace tavrin

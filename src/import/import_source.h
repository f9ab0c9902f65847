#pragma once
// The importable file types and the lazy listing of the local folder.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class FolderListing;

inline constexpr int ImportFileTypeCount = 5;

struct ImportFileTypeRow {
  std::u16string_view ListText;              // list 1029
  std::vector<std::u16string_view> Endings;  // compared with the name's last characters
  std::u16string_view DeviceFolder;          // absolute, ends in '/'
};

extern const std::array<ImportFileTypeRow, ImportFileTypeCount> ImportFileType;

// Case-sensitive, no dot required, a name shorter than an ending never matches; rows
// outside 0..4 accept nothing.
bool FileBelongsToType(int row, std::u16string_view fileName);

// The separator between folder text and file name on this platform.
extern const char16_t LocalPathSeparator;

struct ImportEntry {
  std::u16string FileName;
  std::u16string LocalPath;   // folder text unchanged + one separator + name
  std::u16string DevicePath;  // device folder + name
};

// The paths of an accepted file: folder text unchanged + one separator + name, and the
// row's device folder + name.
ImportEntry MakeImportEntry(const std::u16string& folderText, int row, std::u16string fileName);

class ImportSource {
 public:
  ImportSource();
  ~ImportSource();
  ImportSource(const ImportSource&) = delete;
  ImportSource& operator=(const ImportSource&) = delete;

  // False when the folder cannot be listed (it does not exist or cannot be read).
  bool Open(const std::u16string& folderText, int row);
  // The next accepted file, looked at only now; nullopt at the end.
  std::optional<ImportEntry> Next();
  void Close();

 private:
  std::unique_ptr<FolderListing> listing_;
  std::u16string folder_;
  int row_ = -1;
};

}  // namespace tavrin

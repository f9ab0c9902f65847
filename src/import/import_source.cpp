// The five importable file types, one row each addressed by the position in list 1029, and
// the lazy listing on top of the operating system's folder listing.

#include "import/import_source.h"

#include <algorithm>

#include "core/operator_text.h"
#include "import/folder_listing.h"

namespace tavrin {

// clang-format off
const std::array<ImportFileTypeRow, ImportFileTypeCount> ImportFileType = {{
    {TAVRIN_TEXT("Window", "作业"),   {u"xjob"},               u"/data/jobs/"},
    {TAVRIN_TEXT("Window", "图片"),   {u"bmp", u"png", u"jpg"}, u"/data/pictures/"},
    {TAVRIN_TEXT("Window", "数据库"), {u"txt", u"csv"},         u"/data/database/"},
    {TAVRIN_TEXT("Window", "字体"),   {u"ttf", u"TTF"},         u"/data/fonts/"},
    {TAVRIN_TEXT("Window", "图标"),   {u"bmp", u"png", u"jpg"}, u"/data/icons/"},
}};
// clang-format on

bool FileBelongsToType(int row, std::u16string_view fileName) {
  if (row < 0 || row >= ImportFileTypeCount) return false;
  // An ending is the name's last characters, not an extension: no dot is looked for.
  const auto& endings = ImportFileType[static_cast<std::size_t>(row)].Endings;
  return std::any_of(endings.begin(), endings.end(), [&](std::u16string_view ending) {
    return fileName.size() >= ending.size() && fileName.ends_with(ending);
  });
}

ImportEntry MakeImportEntry(const std::u16string& folderText, int row, std::u16string fileName) {
  ImportEntry entry;
  entry.LocalPath = folderText + LocalPathSeparator + fileName;
  entry.DevicePath =
      std::u16string(ImportFileType.at(static_cast<std::size_t>(row)).DeviceFolder) + fileName;
  entry.FileName = std::move(fileName);
  return entry;
}

ImportSource::ImportSource() = default;
ImportSource::~ImportSource() = default;

bool ImportSource::Open(const std::u16string& folderText, int row) {
  Close();
  listing_ = OpenFolderListing(folderText);
  if (!listing_) return false;
  folder_ = folderText;
  row_ = row;
  return true;
}

std::optional<ImportEntry> ImportSource::Next() {
  if (!listing_) return std::nullopt;
  while (std::optional<std::u16string> name = listing_->NextFileName()) {
    if (!FileBelongsToType(row_, *name)) continue;
    return MakeImportEntry(folder_, row_, std::move(*name));
  }
  return std::nullopt;
}

void ImportSource::Close() { listing_.reset(); }

}  // namespace tavrin

// The file-type table and its matching rules.

#include <gtest/gtest.h>

#include "core/text.h"
#include "import/import_source.h"

namespace tavrin {
namespace {

// Checks which file names belong to a row of the import file-type table, and that the table's
// texts and folders stand in the expected order. MatchCase values go one at a time through the
// parameterised test into FileBelongsToType, while the plain tests read ImportFileType directly.
// Rows are plain indexes, so the cases depend on the table's order, and indexes outside it, such
// as -1 and 5, expect false.
struct MatchCase {
  int Row;
  std::u16string_view Name;
  bool Belongs;
};

class FileBelongsToTypeTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FileBelongsToTypeTest, MatchesTheNamesLastCharactersExactly) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(FileBelongsToType(c.Row, c.Name), c.Belongs)
      << "row " << c.Row << ", " << ToUtf8(c.Name);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Endings, FileBelongsToTypeTest, ::testing::Values(
    MatchCase{0, u"a.xjob", true},
    MatchCase{0, u"axjob", true},           // no dot required
    MatchCase{0, u"myxjob", true},
    MatchCase{0, u"xjob", true},            // the ending alone
    MatchCase{0, u"job", false},            // shorter than the ending
    MatchCase{0, u"a.XJOB", false},         // letter case counts
    MatchCase{0, u"a.xjob ", false},        // nothing after the ending
    MatchCase{0, u"a.xjob.bak", false},
    MatchCase{1, u"logo.png", true},
    MatchCase{1, u"logo.bmp", true},
    MatchCase{1, u"jpg", true},
    MatchCase{1, u"pg", false},
    MatchCase{1, u"logo.PNG", false},
    MatchCase{1, u"photo.JPG", false},
    MatchCase{1, u"photo.jpeg", false},
    MatchCase{1, u"图1.png", true},          // accepted here; the transfer skips it
    MatchCase{1, u"", false},
    MatchCase{2, u"list.txt", true},
    MatchCase{2, u"list.csv", true},
    MatchCase{2, u"list.CSV", false},
    MatchCase{2, u"list.png", false},
    MatchCase{3, u"arial.ttf", true},
    MatchCase{3, u"Arial.TTF", true},
    MatchCase{3, u"Arial.Ttf", false},      // only the two exact endings
    MatchCase{3, u"Arial.tTF", false},
    MatchCase{4, u"logo.png", true},
    MatchCase{4, u"photo.jpg", true},
    MatchCase{4, u"photo.jpeg", false},
    MatchCase{4, u"a.xjob", false},
    MatchCase{-1, u"a.xjob", false},        // no row chosen
    MatchCase{5, u"logo.png", false},
    MatchCase{99, u"a.txt", false}));
// clang-format on

TEST(ImportFileTypeTable, HoldsTheListTextsAndDeviceFoldersInListOrder) {
  const std::u16string_view texts[] = {u"作业", u"图片", u"数据库", u"字体", u"图标"};
  // The trailing slash is part of the value, because the file name is appended directly:
  // /data/jobs/ and myxjob give /data/jobs/myxjob.
  const std::u16string_view folders[] = {u"/data/jobs/", u"/data/pictures/", u"/data/database/",
                                         u"/data/fonts/", u"/data/icons/"};
  // If ImportFileTypeCount grows, both arrays above need an entry at the same position first, or
  // the loop reads past their ends.
  for (int row = 0; row < ImportFileTypeCount; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(ImportFileType[row].ListText, texts[row]);
    EXPECT_EQ(ImportFileType[row].DeviceFolder, folders[row]);
  }
}

TEST(ImportFileTypeTable, PicturesAndIconsDifferOnlyInTheirFolder) {
  // With equal endings a name such as logo.png matches rows 1 and 4 alike, so the chosen row, not
  // the name, decides the folder.
  EXPECT_EQ(ImportFileType[1].Endings, ImportFileType[4].Endings);
  EXPECT_NE(ImportFileType[1].DeviceFolder, ImportFileType[4].DeviceFolder);
}

}  // namespace
}  // namespace tavrin

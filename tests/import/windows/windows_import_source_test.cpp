// The Windows listing and local files on real folders (run under Wine in the cross build).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/import_source.h"
#include "import/local_file.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

// Runs ImportSource and LocalFile against real files, each test in a temporary folder of its own
// that the fixture creates and removes. The listing tests open a source for a folder and a row,
// then call Next until it returns nothing. The last test checks that LocalFile shares its file
// with no other handle, in either order of opening.
std::u16string Text(const fs::path& path) {
  const std::wstring wide = path.wstring();
  // wchar_t is 16 bits wide on Windows, so copying unit by unit keeps the UTF-16 text as it is.
  return {wide.begin(), wide.end()};
}

class WindowsImportSourceTest : public ::testing::Test {
 protected:
  WindowsImportSourceTest() {
    // The process id and the test's name keep test programs that run side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("tavrin-import-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an earlier run may still be there and would add
    // files to the listing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~WindowsImportSourceTest() override {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    fs::remove_all(dir_, ignored);
  }

  void Touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }

  std::vector<std::u16string> LocalPaths(const std::u16string& folder, int row) {
    ImportSource source;
    EXPECT_TRUE(source.Open(folder, row));
    std::vector<std::u16string> paths;
    while (auto entry = source.Next()) paths.push_back(entry->LocalPath);
    return paths;
  }

  fs::path dir_;
};

TEST_F(WindowsImportSourceTest, ListsFilesOfTheRowWithBackslashPaths) {
  for (const char* name : {"a.png", "b.jpg", "c.jpeg", "d.txt"}) Touch(name);
  // A folder whose name fits the row's pattern must still be left out.
  fs::create_directory(dir_ / "pics.png");
  const std::u16string folder = Text(dir_);
  // Row 1 takes .png and .jpg but not .jpeg. The order of a folder's listing is not fixed, so the
  // comparison ignores it.
  EXPECT_THAT(LocalPaths(folder, 1),
              UnorderedElementsAre(folder + u"\\a.png", folder + u"\\b.jpg"));

  ImportSource source;
  ASSERT_TRUE(source.Open(folder, 2));
  const auto entry = source.Next();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->FileName, u"d.txt");
  EXPECT_EQ(entry->DevicePath, u"/data/database/d.txt");
  EXPECT_FALSE(source.Next().has_value());
}

TEST_F(WindowsImportSourceTest, KeepsATrailingSeparatorAndStillFindsTheFiles) {
  Touch("myxjob");
  // The separator is kept as given and another is added, so the expected path has two backslashes
  // before the name. The name also shows that row 0 needs no dot before xjob.
  const std::u16string folder = Text(dir_) + u"\\";
  EXPECT_THAT(LocalPaths(folder, 0), UnorderedElementsAre(folder + u"\\myxjob"));
}

TEST_F(WindowsImportSourceTest, OpensAnEmptyFolderButNotAMissingOne) {
  EXPECT_THAT(LocalPaths(Text(dir_), 0), UnorderedElementsAre());
  ImportSource source;
  EXPECT_FALSE(source.Open(Text(dir_ / "missing"), 0));
  // After a failed Open, Next gives no entry.
  EXPECT_FALSE(source.Next().has_value());
}

TEST_F(WindowsImportSourceTest, OpensAFileOnlyWhenNoOtherHandleHoldsIt) {
  std::ofstream(dir_ / "held.xjob") << "12345";
  const std::wstring path = (dir_ / "held.xjob").wstring();
  {
    auto file = LocalFile::OpenExclusive(Text(dir_ / "held.xjob"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), 5);
    std::uint8_t content[5] = {};
    // ReadAll fills the whole buffer or fails: 5 bytes fit this file exactly, while the 6 asked
    // for below do not.
    EXPECT_TRUE(file->ReadAll(content));
    EXPECT_EQ(content[4], '5');
    // Held without sharing: not even this program opens it a second time.
    EXPECT_EQ(LocalFile::OpenExclusive(Text(dir_ / "held.xjob")), nullptr);
  }
  {
    auto file = LocalFile::OpenExclusive(Text(dir_ / "held.xjob"));
    ASSERT_TRUE(file);
    std::uint8_t more[6] = {};
    EXPECT_FALSE(file->ReadAll(more));  // the file ends first
  }
  // This handle shares reading and writing, yet the exclusive open must still fail, because it
  // allows no other handle at all.
  HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(LocalFile::OpenExclusive(Text(dir_ / "held.xjob")), nullptr);
  CloseHandle(other);
  EXPECT_NE(LocalFile::OpenExclusive(Text(dir_ / "held.xjob")), nullptr);
}

}  // namespace
}  // namespace tavrin

// The folder listing on real folders: what is passed over, the paths formed, and which
// folders fail to open.

#include "import/import_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/text.h"
#include "support/simulator.h"
#include "support/unprivileged.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

// Runs ImportSource on real temporary folders and checks which entries it yields and how it fails.
// The tests fill a folder, open it with a row index, and draw entries with Next until it returns
// nothing. Names wraps that sequence where the file names are enough, while the tests of paths and
// failures drive the source themselves. Results are compared without regard to order, since a
// folder listing promises none.
void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

class ImportSourceTest : public ::testing::Test {
 protected:
  std::u16string FolderText() const { return FromUtf8(dir_.path().string()); }

  // Every entry the source yields for the row, as file names.
  std::vector<std::u16string> Names(const std::u16string& folder, int row) {
    ImportSource source;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
    // After a failed Open, Next yields nothing, so the loop below still ends.
    EXPECT_TRUE(source.Open(folder, row));
    std::vector<std::u16string> names;
    while (auto entry = source.Next()) names.push_back(entry->FileName);
    source.Close();
    return names;
  }

  testing::TempDir dir_;
};

TEST_F(ImportSourceTest, YieldsOnlyFilesOfTheRowAndPassesOverFolders) {
  for (const char* name : {"a.png", "b.jpg", "c.bmp", "d.PNG", "e.jpeg", "f.xjob", "g.txt"})
    Touch(dir_.path() / name);
  fs::create_directory(dir_.path() / "pics.png");
  fs::create_directory(dir_.path() / "real");
  // Links are judged by what they lead to: this one leads to a folder and is passed over, while
  // filelink.png leads to a file and is listed.
  fs::create_directory_symlink(dir_.path() / "real", dir_.path() / "link.png");
  // Has no ending of any row, so it can appear only through the link, under the link's name.
  Touch(dir_.path() / "target");
  fs::create_symlink(dir_.path() / "target", dir_.path() / "filelink.png");

  EXPECT_THAT(Names(FolderText(), 1),
              UnorderedElementsAre(u"a.png", u"b.jpg", u"c.bmp", u"filelink.png"));
  EXPECT_THAT(Names(FolderText(), 0), UnorderedElementsAre(u"f.xjob"));
  EXPECT_THAT(Names(FolderText(), -1), UnorderedElementsAre());
}

TEST_F(ImportSourceTest, FormsLocalAndDevicePathsFromTheUnchangedTexts) {
  Touch(dir_.path() / "logo.png");
  // The same local file under two rows: the local path stays the same and the device folder alone
  // changes.
  for (const auto& [row, device] :
       {std::pair{1, u"/data/pictures/logo.png"}, std::pair{4, u"/data/icons/logo.png"}}) {
    ImportSource source;
    ASSERT_TRUE(source.Open(FolderText(), row));
    const auto entry = source.Next();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->FileName, u"logo.png");
    EXPECT_EQ(entry->LocalPath, FolderText() + u"/logo.png");
    EXPECT_EQ(entry->DevicePath, device);
    EXPECT_FALSE(source.Next().has_value());
  }
}

TEST_F(ImportSourceTest, KeepsATrailingSeparatorAndStillFindsTheFiles) {
  Touch(dir_.path() / "myxjob");
  ImportSource source;
  ASSERT_TRUE(source.Open(FolderText() + u"/", 0));
  const auto entry = source.Next();
  ASSERT_TRUE(entry.has_value());
  // The folder text is joined with a slash of its own whatever it ends in, so a trailing separator
  // doubles it. The device path is built from the table and is unaffected.
  EXPECT_EQ(entry->LocalPath, FolderText() + u"//myxjob");
  EXPECT_EQ(entry->DevicePath, u"/data/jobs/myxjob");
  EXPECT_TRUE(fs::exists(ToUtf8(entry->LocalPath)));
}

TEST_F(ImportSourceTest, ConvertsNonAsciiNamesFromUtf8) {
  Touch(dir_.path() / u8"图1.png");
  const auto names = Names(FolderText(), 1);
  // Stops the test when the list is empty, since names[0] below would then be out of range.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], u"图1.png");
}

TEST_F(ImportSourceTest, OpensAnExistingFolderThatHoldsNoFile) {
  fs::create_directory(dir_.path() / "only-folders");
  // An empty result alone would not tell an empty folder from one that failed to open; the check
  // of Open inside Names does.
  EXPECT_THAT(Names(FolderText(), 1), UnorderedElementsAre());
  EXPECT_THAT(Names(FromUtf8((dir_.path() / "only-folders").string()), 1), UnorderedElementsAre());
}

TEST_F(ImportSourceTest, FailsOnAFolderThatDoesNotExistOrIsAFile) {
  // Its ending fits row 1, so Open can only be failing because the path is not a folder.
  Touch(dir_.path() / "plain.png");
  for (const fs::path& path : {dir_.path() / "missing", dir_.path() / "plain.png"}) {
    ImportSource source;
    EXPECT_FALSE(source.Open(FromUtf8(path.string()), 1)) << path;
    // Next must be callable after a failed Open and simply yield nothing.
    EXPECT_FALSE(source.Next().has_value());
  }
}

// The superuser reads every folder: the listing is tried as an ordinary user, who may pass
// through the test's folder and list a readable folder beside the locked one.
TEST_F(ImportSourceTest, FailsOnAFolderThatCannotBeRead) {
  const fs::path readable = dir_.path() / "readable";
  const fs::path locked = dir_.path() / "locked";
  for (const fs::path& folder : {readable, locked}) {
    fs::create_directory(folder);
    Touch(folder / "a.png");
  }
  // The other user needs search permission on this folder to reach either of the two inside it.
  chmod(dir_.path().c_str(), 0755);
  chmod(readable.c_str(), 0755);
  chmod(locked.c_str(), 0);
  const int failures = testing::RunUnprivileged([&] {
    ImportSource listing;
    ImportSource refused;
    // The results are joined as bits, so both folders are tried and 3 means that both went wrong.
    return (listing.Open(FromUtf8(readable.string()), 1) ? 0 : 1) |
           (refused.Open(FromUtf8(locked.string()), 1) ? 2 : 0);
  });
  // Done before the check, so that an ordinary user can delete the folder's content again whatever
  // the result.
  chmod(locked.c_str(), 0700);
  EXPECT_EQ(failures, 0) << "1: the readable folder was refused, 2: the locked one was listed, "
                            "-1: could not run as an ordinary user";
}

TEST_F(ImportSourceTest, YieldsNothingAfterClose) {
  Touch(dir_.path() / "a.png");
  ImportSource source;
  ASSERT_TRUE(source.Open(FolderText(), 1));
  // Closed with a.png still unread, so the empty result below comes from Close and not from the
  // end of the listing.
  source.Close();
  EXPECT_FALSE(source.Next().has_value());
}

}  // namespace
}  // namespace tavrin

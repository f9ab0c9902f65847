// The import run through the real Linux back end against the printer simulator on a
// pseudo-terminal: what the printer stored, byte for byte, what the run showed, and where
// it stopped.

#include "import/import_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "device/acl_frame.h"
#include "import/import_source.h"
#include "support/read_file.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

// Descriptors of this process open on `target` (the printer's terminal).
int DescriptorsOn(const fs::path& target) {
  int count = 0;
  std::error_code error;
  // Entries of /proc/self/fd are symbolic links to what the descriptors have open. With the error
  // code a failed listing gives an empty loop and a count of 0 instead of an exception.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    if (fs::read_symlink(entry.path(), error) == target) ++count;
  }
  return count;
}

// Keeps what the run showed, one list per kind of call, each in call order. The order between
// different kinds, such as a label against a bar position, is not kept.
class RecordingView final : public ImportView {
 public:
  void SetCountLabel(const std::u16string& text) override { Labels.push_back(text); }
  void SetProgress(int percent) override { Progress.push_back(percent); }
  void ShowMessage(const std::u16string& text) override {
    Messages.push_back(text);
    // Sampled during the call, because once the run has returned the printer is closed whether
    // that happened before or after the message. Without a known Printer nothing is added, so this
    // list can be shorter than Messages.
    if (!Printer.empty()) PrinterOpenAtMessage.push_back(DescriptorsOn(Printer) > 0);
  }

  fs::path Printer;  // the terminal behind the printer's device node, when known
  std::vector<std::u16string> Labels;
  std::vector<int> Progress;
  std::vector<std::u16string> Messages;
  std::vector<bool> PrinterOpenAtMessage;
};

// The same size and seed give the same bytes again, since the standard fixes the mt19937 sequence.
// Size 0 gives an empty vector.
Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete when the function returns. Empty content still creates the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The names of the folder in the order its listing gives them, as the run walks them.
std::vector<std::string> ListingOrder(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// The files of `folder` that some program opened while the object lived.
class OpenWatch {
 public:
  // IN_NONBLOCK lets the read in OpenedFiles fail once the queue is empty; without it that loop
  // would wait for the next event.
  explicit OpenWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // A watch on a folder also reports opens of the entries in it, so files need no watch of their
    // own.
    inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
  }
  ~OpenWatch() { close(fd_); }
  // Drains the queue, so a second call gives only the opens that came after the first.
  std::vector<std::string> OpenedFiles() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Listing the folder opens the folder itself, which arrives as an event without a name;
        // the length test drops it, and the mask test drops subfolders.
        if (event->len > 0 && (event->mask & IN_ISDIR) == 0) names.emplace_back(event->name);
        // Events vary in length: len counts the name with its zero padding. For one.xjob the
        // kernel pads 9 bytes to 16, so the step is 16 + 16 = 32 bytes.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

// Joins a temporary local folder, a simulator process as the printer and a recording view. A test
// adds files, calls Run, then compares the view and the simulator's stored files with what it
// expects.
class ImportRunTest : public ::testing::Test {
 protected:
  void StartSimulator(std::vector<std::string> args = {}) {
    simulator_ = std::make_unique<testing::SimulatorProcess>(std::move(args));
    // The node is resolved to the terminal behind it because /proc/self/fd names the resolved
    // file, and DescriptorsOn compares paths exactly.
    for (const auto& node : fs::directory_iterator(simulator_->deviceRoot() / "dev/usb"))
      view_.Printer = fs::canonical(node.path());
  }

  ImportOutcome Run(int row, const std::u16string& folder) {
    // The simulator starts on first use without options, so a test that needs options calls
    // StartSimulator before Run. Later runs in the same test share the process, with the files and
    // frames it already holds.
    if (!simulator_) StartSimulator();
    const DeviceLinkSettings link = simulator_->LinkSettings();
    const auto platform = MakeLocatorPlatform(link);
    return RunImport(ImportRequest{folder, row}, *platform, link, view_);
  }
  ImportOutcome Run(int row) { return Run(row, FromUtf8(folder_.path().string())); }

  // Writes a local file of `size` bytes and remembers its content.
  const Bytes& AddFile(const std::string& name, std::size_t size) {
    // The right side is evaluated first, so the first file gets seed 1 and the second seed 2, and
    // files of equal size still differ in content. Adding more files leaves the returned reference
    // valid, as map insertions do not move elements.
    Bytes& content = local_[name] =
        RandomBytes(size, static_cast<std::uint32_t>(local_.size() + 1));
    WriteFile(folder_.path() / name, content);  // the name's bytes as they are
    return content;
  }

  // nullopt when the printer holds no such file.
  std::optional<Bytes> Stored(const std::string& devicePath) const {
    const fs::path file = simulator_->DeviceFile(devicePath);
    // Keeps a missing file apart from an empty one: a stored file of 0 bytes comes back as an
    // empty vector, not as nullopt.
    if (!fs::is_regular_file(file)) return std::nullopt;
    const std::string content = testing::ReadFile(file);
    return Bytes(content.begin(), content.end());
  }

  // Every file the printer holds under one device folder, by name.
  std::set<std::string> StoredNames(const std::string& deviceFolder) const {
    std::set<std::string> names;
    const fs::path folder = simulator_->DeviceFile(deviceFolder);
    // A folder the printer has not created counts as empty, so a test can expect no names without
    // caring whether the folder exists.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Compares the whole set of names, so an extra file on the printer fails as much as a missing
  // one. deviceFolder must end in a slash, and names must have been added with AddFile, or
  // local_.at throws.
  void ExpectStoredAsSent(const std::string& deviceFolder, const std::set<std::string>& names) {
    EXPECT_EQ(StoredNames(deviceFolder), names) << deviceFolder;
    for (const auto& name : names) {
      const auto stored = Stored(deviceFolder + name);
      ASSERT_TRUE(stored.has_value()) << name;
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents, which can be
      // megabytes.
      EXPECT_TRUE(*stored == local_.at(name)) << name << " differs from the local file";
    }
  }

  bool SyncReceived() const {
    const AclFrame sync = BuildFileSyncFrame();
    const Bytes expected(sync.view().begin(), sync.view().end());
    const auto frames = simulator_->TextFrames();
    // The whole frame has to match byte for byte; its position among the received frames does not
    // matter.
    return std::find(frames.begin(), frames.end(), expected) != frames.end();
  }

  testing::TempDir folder_;
  std::map<std::string, Bytes> local_;
  std::unique_ptr<testing::SimulatorProcess> simulator_;
  RecordingView view_;
};

// Builds the expected text of messages that end in a number: Counted(import_messages::Success, 2)
// is the Success text followed directly by 2.
std::u16string Counted(const char16_t* message, int count) {
  return message + FormatText("%d", count);
}

// ----- A folder of mixed files, one row at a time ---------------------------------------

struct RowCase {
  int Row;
  const char* DeviceFolder;
  std::vector<std::string> Accepted;
};

class ImportRowTest : public ImportRunTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(ImportRowTest, SendsEveryFileOfTheRowAndNothingElse) {
  const RowCase& c = GetParam();
  // Tripled before each use, so the twelve files get 3, 9, 27 and so on up to 531441 bytes.
  // Different sizes make files stored under each other's names show up.
  std::size_t size = 1;
  for (const char* name : {"a.xjob", "axjob", "logo.png", "b.jpg", "c.bmp", "list.txt", "list.csv",
                           "arial.ttf", "ARIAL.TTF", "x.Ttf", "y.PNG", "z.jpeg"})
    AddFile(name, size *= 3);
  // Folders with matching endings: sending or counting one of them would break the expected count
  // for rows 0, 1 and 4.
  fs::create_directory(folder_.path() / "sub.png");
  fs::create_directory(folder_.path() / "sub.xjob");

  EXPECT_EQ(Run(c.Row), ImportOutcome::Success);

  const int count = static_cast<int>(c.Accepted.size());
  EXPECT_THAT(view_.Messages, ElementsAre(Counted(import_messages::Success, count)));
  EXPECT_EQ(view_.Labels.front(), u"0");
  EXPECT_EQ(view_.Labels.back(), FormatText("%d", count));
  // The label is set to 0 at the start and again after each file sent, so two accepted files give
  // 0, 1, 2.
  EXPECT_EQ(view_.Labels.size(), c.Accepted.size() + 1);
  ExpectStoredAsSent(c.DeviceFolder, {c.Accepted.begin(), c.Accepted.end()});
  EXPECT_TRUE(SyncReceived());
  EXPECT_THAT(view_.PrinterOpenAtMessage, ElementsAre(true));
  // The message came while the printer was still open; by the time the run returns its descriptor
  // must be gone.
  EXPECT_EQ(DescriptorsOn(view_.Printer), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EachType, ImportRowTest, ::testing::Values(
    RowCase{0, "/data/jobs/", {"a.xjob", "axjob"}},
    RowCase{1, "/data/pictures/", {"logo.png", "b.jpg", "c.bmp"}},
    RowCase{2, "/data/database/", {"list.txt", "list.csv"}},
    RowCase{3, "/data/fonts/", {"arial.ttf", "ARIAL.TTF"}},
    RowCase{4, "/data/icons/", {"logo.png", "b.jpg", "c.bmp"}}),
    [](const auto& row) { return "Row" + std::to_string(row.param.Row); });
// clang-format on

TEST_F(ImportRunTest, PicturesAndIconsSendTheSameFilesToTheirOwnFolders) {
  AddFile("logo.png", 5000);
  AddFile("photo.jpg", 70000);
  AddFile("Photo.JPG", 10);

  EXPECT_EQ(Run(1), ImportOutcome::Success);
  // Goes to the same simulator as the run before, so both device folders can be checked together
  // afterwards.
  EXPECT_EQ(Run(4), ImportOutcome::Success);

  EXPECT_THAT(view_.Messages, ElementsAre(Counted(import_messages::Success, 2),
                                          Counted(import_messages::Success, 2)));
  local_.erase("Photo.JPG");
  ExpectStoredAsSent("/data/pictures/", {"logo.png", "photo.jpg"});
  ExpectStoredAsSent("/data/icons/", {"logo.png", "photo.jpg"});
}

TEST_F(ImportRunTest, AcceptsATrailingSeparatorInTheFolderText) {
  AddFile("myxjob", 100);
  // The local paths then hold a double slash, which Linux treats as a single one.
  EXPECT_EQ(Run(0, FromUtf8(folder_.path().string()) + u"/"), ImportOutcome::Success);
  ExpectStoredAsSent("/data/jobs/", {"myxjob"});
}

// ----- Files that stop the walk, and files passed over ------------------------------------

TEST_F(ImportRunTest, StopsAtTheRefusedSecondOfThreeFilesWithoutLookingAtTheThird) {
  // A file takes one frame here, so refusing frame 2 refuses the second file in the walk.
  StartSimulator({"--refuse-frame", "2"});
  for (const char* name : {"one.xjob", "two.xjob", "three.xjob"}) AddFile(name, 1000);
  // The listing order is up to the file system and need not be the order of creation, so the test
  // asks for it rather than assuming that two.xjob comes second.
  const std::vector<std::string> order = ListingOrder(folder_.path());
  ASSERT_EQ(order.size(), 3u);

  // Set up after AddFile has written the files; otherwise those opens would be in the queue too
  // and all three names would appear.
  OpenWatch watch(folder_.path());
  EXPECT_EQ(Run(0), ImportOutcome::TransferFailed);

  EXPECT_THAT(view_.Messages, ElementsAre(Counted(import_messages::TransferFailed, 1)));
  EXPECT_THAT(view_.Labels, ElementsAre(u"0", u"1"));
  EXPECT_THAT(view_.PrinterOpenAtMessage, ElementsAre(true));  // closed after the message
  EXPECT_EQ(DescriptorsOn(view_.Printer), 0);
  // Only the first two of the listing were ever opened.
  EXPECT_THAT(watch.OpenedFiles(), ElementsAre(order[0], order[1]));
  // The file sent before the refusal stays on the printer: a failed run does not take back what
  // was already stored.
  EXPECT_EQ(Stored("/data/jobs/" + order[0]), local_.at(order[0]));
  EXPECT_FALSE(Stored("/data/jobs/" + order[2]).has_value());
  EXPECT_FALSE(SyncReceived());
}

TEST_F(ImportRunTest, SkipsFilesWhoseNamesAreNotAscii) {
  AddFile("图1.png", 100);
  AddFile("图2.png", 100);
  EXPECT_EQ(Run(1), ImportOutcome::NothingFound);
  EXPECT_THAT(view_.Messages, ElementsAre(import_messages::NothingFound));
  EXPECT_THAT(view_.Labels, ElementsAre(u"0"));
  // Both files match the row, so the bar is set to 0 for each before its name rules it out. A file
  // of another row does not get that far and leaves Progress empty.
  EXPECT_THAT(view_.Progress, ElementsAre(0, 0));
  EXPECT_THAT(StoredNames("/data/pictures/"), IsEmpty());
  EXPECT_FALSE(SyncReceived());
}

TEST_F(ImportRunTest, CountsOnlyTheAsciiNamedFilesOfAMixedFolder) {
  AddFile("图1.png", 100);
  AddFile("plain.png", 300);
  // A name that is not UTF-8 (Latin-1 "café.png") is not ASCII either: opened, then skipped.
  const std::string latin1 = "caf\xE9.png";
  AddFile(latin1, 200);
  // Starts after the writes above, so an open of the Latin-1 name can only come from the run.
  OpenWatch watch(folder_.path());
  EXPECT_EQ(Run(1), ImportOutcome::Success);
  EXPECT_THAT(view_.Messages, ElementsAre(Counted(import_messages::Success, 1)));
  const std::vector<std::string> opened = watch.OpenedFiles();
  EXPECT_NE(std::find(opened.begin(), opened.end(), latin1), opened.end());
  local_.erase("图1.png");
  local_.erase(latin1);
  ExpectStoredAsSent("/data/pictures/", {"plain.png"});
}

// Another program holding the file: a lock taken here on a description of its own.
class HeldFile {
 public:
  // A flock lock belongs to the open file description, so it conflicts with the run's own open
  // even within one process. O_CLOEXEC matters because Run may start the simulator while the lock
  // is held: an inherited descriptor would keep the lock alive after the close here.
  explicit HeldFile(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // LOCK_NB makes a lock that is already taken fail the test at once instead of hanging it.
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldFile() { close(fd_); }

 private:
  int fd_;
};

TEST_F(ImportRunTest, StopsAtAFileThatAnotherProgramHolds) {
  for (const char* name : {"held.xjob", "图.xjob"}) {
    SCOPED_TRACE(name);
    local_.clear();
    // The second round must find its own file alone: held.xjob is no longer locked by then and
    // would be sent if it were still there.
    fs::remove_all(folder_.path());
    fs::create_directory(folder_.path());
    AddFile(name, 500);
    view_ = RecordingView();
    // Has to live until Run returns; it is released at the end of each round, before the folder is
    // cleared again.
    HeldFile held(folder_.path() / fs::u8path(name));
    // The open comes before the name test, so even a file that would be skipped stops it.
    EXPECT_EQ(Run(0), ImportOutcome::TransferFailed);
    EXPECT_THAT(view_.Messages, ElementsAre(Counted(import_messages::TransferFailed, 0)));
    EXPECT_THAT(StoredNames("/data/jobs/"), IsEmpty());
    EXPECT_FALSE(SyncReceived());
  }
}

TEST_F(ImportRunTest, StopsAtAFileTooLargeForTheFrameBeforeSendingAnyOfIt) {
  { std::ofstream(folder_.path() / "huge.xjob"); }
  // 2147483648 bytes, one more than a signed 32-bit number can hold. Being sparse, the file needs
  // hardly any disk space.
  fs::resize_file(folder_.path() / "huge.xjob", std::uintmax_t{1} << 31);  // sparse
  EXPECT_EQ(Run(0), ImportOutcome::TransferFailed);
  EXPECT_THAT(view_.Messages, ElementsAre(Counted(import_messages::TransferFailed, 0)));
  // An empty log shows that the size is checked before the head of the frame goes out, unlike a
  // short read, which is noticed only later.
  EXPECT_THAT(simulator_->FrameLog(), IsEmpty());
  EXPECT_THAT(StoredNames("/data/jobs/"), IsEmpty());
}

TEST_F(ImportRunTest, StopsAtAFileThatReadsShorterThanItsSize) {
  // A kernel attribute claims 4096 bytes and yields a few: the read comes back short after
  // the head went out.
  const fs::path attribute = "/sys/devices/system/cpu/online";
  std::error_code error;
  // On failure file_size returns the largest possible value, which passes the size comparison, so
  // the error has to be tested as well.
  if (fs::file_size(attribute, error) <= 64 || error) GTEST_SKIP() << "no such attribute here";
  // The link's name gives the attribute an ending of row 0, and opening the link reads the
  // attribute itself.
  fs::create_symlink(attribute, folder_.path() / "short.xjob");
  EXPECT_EQ(Run(0), ImportOutcome::TransferFailed);
  EXPECT_THAT(view_.Messages, ElementsAre(Counted(import_messages::TransferFailed, 0)));
  // The printer must not keep a file whose announced length never arrived in full.
  EXPECT_THAT(StoredNames("/data/jobs/"), IsEmpty());
  EXPECT_FALSE(SyncReceived());
}

// ----- Sizes at the edges of a piece --------------------------------------------------------

class ImportSizeTest : public ImportRunTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ImportSizeTest, StoresTheFileAsItIs) {
  AddFile("f.xjob", GetParam());
  EXPECT_EQ(Run(0), ImportOutcome::Success);
  EXPECT_THAT(view_.Messages, ElementsAre(Counted(import_messages::Success, 1)));
  ExpectStoredAsSent("/data/jobs/", {"f.xjob"});
}

// The sizes stand around pieces of 65536 bytes: none, one byte, just below, exactly one, one byte
// over, and exactly two. 200000 is three pieces and 3392 bytes, and (5 << 20) + 3 is 80 pieces and
// 3 bytes.
INSTANTIATE_TEST_SUITE_P(PieceEdges, ImportSizeTest,
                         ::testing::Values(0, 1, 65535, 65536, 65537, 131072, 200000,
                                           (5 << 20) + 3),
                         [](const auto& row) { return "Bytes" + std::to_string(row.param); });

// ----- Where the bar stands -----------------------------------------------------------------

struct ProgressCase {
  std::size_t Size;
  // A value may repeat: at 10485760 bytes a piece is 0.625 percent, so 16 pieces give 10 and 17
  // give 10.625, cut to 10 again. The leading 0 there comes from the first piece.
  std::vector<int> Positions;  // after the start at 0
};

class ImportProgressTest : public ImportRunTest,
                           public ::testing::WithParamInterface<ProgressCase> {};

// The percentage after a piece is cut to a whole number and shown only if it divides by ten. For
// 204800 bytes the pieces give 32, 64, 96 and 100, so only 100 appears; 65537 bytes give 99, then
// 100.
TEST_P(ImportProgressTest, MovesTheBarOnlyAtWholeTensAfterAPiece) {
  AddFile("f.xjob", GetParam().Size);
  ASSERT_EQ(Run(0), ImportOutcome::Success);
  std::vector<int> expected{0};
  expected.insert(expected.end(), GetParam().Positions.begin(), GetParam().Positions.end());
  EXPECT_THAT(view_.Progress, ElementsAreArray(expected));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, ImportProgressTest, ::testing::Values(
    ProgressCase{0, {}},
    ProgressCase{1, {100}},
    ProgressCase{65536, {100}},
    ProgressCase{65537, {100}},
    ProgressCase{131072, {50, 100}},
    ProgressCase{204800, {100}},
    ProgressCase{655360, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
    ProgressCase{1048576, {50, 100}},
    ProgressCase{10485760, {0, 10, 10, 20, 20, 30, 30, 40, 40, 50, 50, 60, 60, 70, 70, 80, 80,
                            90, 90, 100}}),
    [](const auto& row) { return "Bytes" + std::to_string(row.param.Size); });
// clang-format on

TEST_F(ImportRunTest, StartsTheBarAtZeroForEveryFile) {
  // Two pieces give 50 and 100; the empty file has no piece and adds just its starting 0. The
  // listing order decides which of the two sequences below appears.
  AddFile("a.xjob", 131072);
  AddFile("b.xjob", 0);
  ASSERT_EQ(Run(0), ImportOutcome::Success);
  // The empty file leaves the bar where its start put it, whichever comes first.
  const std::vector<int> first = {0, 50, 100, 0};
  const std::vector<int> last = {0, 0, 50, 100};
  EXPECT_TRUE(view_.Progress == first || view_.Progress == last)
      << ::testing::PrintToString(view_.Progress);
}

// ----- The run's other endings --------------------------------------------------------------

TEST_F(ImportRunTest, OpensAndClosesThePrinterForAFolderThatDoesNotExist) {
  EXPECT_EQ(Run(0, FromUtf8((folder_.path() / "missing").string())), ImportOutcome::FolderEmpty);
  EXPECT_THAT(view_.Messages, ElementsAre(import_messages::FolderEmpty));
  EXPECT_THAT(view_.Labels, ElementsAre(u"0"));
  // The bar is first touched when a file of the row is taken up, which a missing folder prevents.
  EXPECT_THAT(view_.Progress, IsEmpty());
  EXPECT_THAT(view_.PrinterOpenAtMessage, ElementsAre(false));  // closed before the message
  EXPECT_THAT(simulator_->FrameLog(), IsEmpty());
}

TEST_F(ImportRunTest, ReportsNoPrinterBeforeLookingAtTheFolder) {
  StartSimulator();
  DeviceLinkSettings link = simulator_->LinkSettings();
  testing::TempDir emptyRoot;
  // An empty device root leaves the locator no printer to find, although the simulator is running.
  link.DeviceRoot = emptyRoot.path().string();
  const auto platform = MakeLocatorPlatform(link);
  // The folder is missing too, so FolderEmpty would come back if the folder were looked at first.
  EXPECT_EQ(RunImport(ImportRequest{u"/no/such/folder", 0}, *platform, link, view_),
            ImportOutcome::NotConnected);
  EXPECT_THAT(view_.Messages, ElementsAre(import_messages::NotConnected));
  EXPECT_THAT(view_.Labels, ElementsAre(u"0"));
}

TEST_F(ImportRunTest, ReportsAPrinterThatCannotBeOpenedBeforeLookingAtTheFolder) {
  StartSimulator();
  // Found by its identifiers, but its node is gone.
  fs::remove(simulator_->deviceRoot() / "dev/usb/lp0");
  // Printer and folder are both unusable; OpenFailed shows that the printer is opened before the
  // folder.
  EXPECT_EQ(Run(0, u"/no/such/folder"), ImportOutcome::OpenFailed);
  EXPECT_THAT(view_.Messages, ElementsAre(import_messages::OpenFailed));
  EXPECT_THAT(view_.Labels, ElementsAre(u"0"));
  EXPECT_THAT(view_.Progress, IsEmpty());
  // The terminal's path was stored when the simulator started, so this check still works with the
  // node gone.
  EXPECT_THAT(view_.PrinterOpenAtMessage, ElementsAre(false));
  EXPECT_THAT(simulator_->FrameLog(), IsEmpty());
}

// A node that is not a device would hand the tool's own frame back as the printer's answer.
TEST_F(ImportRunTest, ANodeThatIsNotADeviceCannotBeOpened) {
  StartSimulator();
  // Gives the run a file it could send, so the outcome depends on the node alone.
  AddFile("a.xjob", 10);
  for (const bool pipe : {true, false}) {
    const fs::path node = simulator_->deviceRoot() / "dev/usb/lp0";
    // The first round removes the simulator's node, the second the pipe the first round made.
    fs::remove(node);
    if (pipe) {
      ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
    } else {
      std::ofstream(node, std::ios::binary) << "";
    }
    view_.Messages.clear();
    EXPECT_EQ(Run(0), ImportOutcome::OpenFailed);
    EXPECT_THAT(view_.Messages, ElementsAre(import_messages::OpenFailed));
  }
}

TEST_F(ImportRunTest, ReportsNothingFoundForAFolderWithoutFilesOfTheRow) {
  AddFile("a.txt", 10);
  fs::create_directory(folder_.path() / "pics.png");
  EXPECT_EQ(Run(1), ImportOutcome::NothingFound);
  EXPECT_THAT(view_.Messages, ElementsAre(import_messages::NothingFound));
  // Neither entry is a file of row 1, so no file is taken up and the bar is not even set to 0.
  EXPECT_THAT(view_.Progress, IsEmpty());
  EXPECT_FALSE(SyncReceived());
  EXPECT_THAT(view_.PrinterOpenAtMessage, ElementsAre(true));
  EXPECT_EQ(DescriptorsOn(view_.Printer), 0);
  // No row chosen: nothing belongs to it.
  AddFile("b.png", 10);
  // The new view has an empty Printer, so the second run records its messages but not whether the
  // printer was open.
  view_ = RecordingView();
  EXPECT_EQ(Run(-1), ImportOutcome::NothingFound);
  EXPECT_THAT(view_.Messages, ElementsAre(import_messages::NothingFound));
}

// The sync is frame 3, after two files.
class ImportSyncTest : public ImportRunTest,
                       public ::testing::WithParamInterface<std::vector<std::string>> {};

// Both files are stored and counted before the sync goes out, so the message and the last label
// say 2 and the files stay on the printer even though the run ends in SyncFailed.
TEST_P(ImportSyncTest, ReportsAFileSyncThePrinterDidNotTakeAsItsOwnFailure) {
  StartSimulator(GetParam());
  AddFile("a.xjob", 10);
  AddFile("b.xjob", 20);
  EXPECT_EQ(Run(0), ImportOutcome::SyncFailed);
  EXPECT_THAT(view_.Messages, ElementsAre(Counted(import_messages::SyncFailed, 2)));
  EXPECT_THAT(view_.Labels, ElementsAre(u"0", u"1", u"2"));
  ExpectStoredAsSent("/data/jobs/", {"a.xjob", "b.xjob"});
  EXPECT_EQ(DescriptorsOn(view_.Printer), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(PrinterAnswers, ImportSyncTest, ::testing::Values(
    std::vector<std::string>{"--refuse-frame", "3"},
    std::vector<std::string>{"--short-reply-frame", "3"},
    std::vector<std::string>{"--split-reply-frame", "3"},
    std::vector<std::string>{"--silent-frame", "3"}),
    [](const auto& row) {
      std::string name;
      // Test names may not contain dashes, so only the letters of the option are kept:
      // --refuse-frame becomes refuseframe. The cast is needed because isalpha is undefined for
      // negative char values.
      for (char ch : row.param[0]) if (std::isalpha(static_cast<unsigned char>(ch))) name += ch;
      return name;
    });
// clang-format on

}  // namespace
}  // namespace tavrin

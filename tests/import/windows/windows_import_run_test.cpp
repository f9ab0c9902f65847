// The import run end to end on Windows: a real folder, the real locator finding a printer
// recorded in the registry, the real channel, and a pipe printer that takes each file
// frame whole, however many writes it arrives in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/acl_frame.h"
#include "device/device_link.h"
#include "import/import_run.h"
#include "pipe_printer.h"
#include "recorded_printer.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using wintest::Bytes;

class RecordingView final : public ImportView {
 public:
  void SetCountLabel(const std::u16string& text) override { Labels.push_back(text); }
  void SetProgress(int percent) override { Progress.push_back(percent); }
  void ShowMessage(const std::u16string& text) override { Messages.push_back(text); }

  std::vector<std::u16string> Labels;
  std::vector<int> Progress;
  std::vector<std::u16string> Messages;
};

Bytes Content(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// The file frame for `devicePath`: head, the content as it is, the closing UEL.
Bytes FileFrame(const std::u16string& devicePath, const Bytes& content) {
  const FrameResult head =
      BuildFileFrameHead(devicePath, static_cast<std::uint32_t>(content.size()));
  EXPECT_EQ(head.Status, FrameStatus::Ok);
  Bytes frame(head.Frame.view().begin(), head.Frame.view().end());
  frame.insert(frame.end(), content.begin(), content.end());
  frame.insert(frame.end(), FrameEnd.begin(), FrameEnd.end());
  return frame;
}

// The device path a file frame names, read from the frame itself: the header ends the
// prefix and carries the path's length, little-endian, in its bytes 4 and 5.
std::string NamedPath(const Bytes& frame) {
  constexpr std::size_t HeaderAt = FramePrefixLength - 16;
  if (frame.size() < FramePrefixLength) return {};
  const std::size_t length = frame[HeaderAt + 4] | static_cast<std::size_t>(frame[HeaderAt + 5])
                                                       << 8;
  if (frame.size() < FramePrefixLength + length) return {};
  return {frame.begin() + FramePrefixLength,
          frame.begin() + static_cast<std::ptrdiff_t>(FramePrefixLength + length)};
}

class WindowsImportRun : public wintest::RecordedPrinterTest {
 protected:
  WindowsImportRun() : RecordedPrinterTest(u"7A04") {}

  void AddFile(const std::string& name, const Bytes& bytes) {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::u16string FolderText() const {
    const std::wstring wide = folder_.wstring();
    return {wide.begin(), wide.end()};
  }

  RecordingView view_;
};

TEST_F(WindowsImportRun, SendsEachJobWholeThenSyncs) {
  // One file larger than a chunk and the pipe's buffer, so its frame comes in many writes.
  const std::map<std::string, Bytes> jobs = {{"big.xjob", Content(FileChunkSize + 5000, 3)},
                                             {"small.xjob", Content(300, 90)}};
  for (const auto& [name, bytes] : jobs) AddFile(name, bytes);
  AddFile("notes.txt", Content(50, 1));

  std::map<std::string, Bytes> expected;
  for (const auto& [name, bytes] : jobs) {
    const std::u16string path = u"/data/jobs/" + std::u16string(name.begin(), name.end());
    expected["/data/jobs/" + name] = FileFrame(path, bytes);
  }
  const AclFrame sync = BuildFileSyncFrame();
  // The printer takes frames by their lengths, so its script follows the folder's listing,
  // which is the order the run walks.
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (jobs.count(name) != 0) order.push_back("/data/jobs/" + name);
  }
  ASSERT_EQ(order.size(), 2u);
  wintest::PipePrinter printer({{},
                                expected[order[0]].size(),
                                wintest::Reply(1, 0x41),
                                0ms,
                                {{expected[order[1]].size(), wintest::Reply(1, 0x42)},
                                 {sync.Size, wintest::Reply(1, 0x43)}}});
  ASSERT_NO_FATAL_FAILURE(Record(printer, 9));

  const auto platform = MakeLocatorPlatform(link_);
  ASSERT_EQ(RunImport({FolderText(), 0}, *platform, link_, view_), ImportOutcome::Success);
  EXPECT_THAT(view_.Messages, ElementsAre(std::u16string(import_messages::Success) + u"2"));
  EXPECT_THAT(view_.Labels, ElementsAre(u"0", u"1", u"2"));

  const std::vector<Bytes> frames = printer.Frames();
  ASSERT_EQ(frames.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(NamedPath(frames[i]), order[i]);
    EXPECT_EQ(frames[i], expected[order[i]]) << order[i];
  }
  EXPECT_EQ(frames[2], Bytes(sync.view().begin(), sync.view().end()));
}

}  // namespace
}  // namespace tavrin

// The command frame and the reply, byte for byte.

#include "device/acl_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

Bytes Of(std::string_view text) { return {text.begin(), text.end()}; }

const Bytes Uel = {0x1B, 0x25, 0x2D, 0x31, 0x32, 0x33, 0x34, 0x35, 0x58};

// The bytes past the frame's end stay as the zero-filled area left them.
void ExpectRestOfAreaZero(const AclFrame& frame) {
  for (std::size_t i = frame.Size; i < FrameCapacity; ++i) {
    ASSERT_EQ(frame.Bytes[i], 0) << "offset " << i;
  }
}

TEST(AclFrameTest, FileSyncFrameIsExactlyThese74Bytes) {
  // clang-format off
  const Bytes expected = {
      0x1B, 0x25, 0x2D, 0x31, 0x32, 0x33, 0x34, 0x35, 0x58, 0x40, 0x50, 0x4A, 0x4C, 0x20, 0x45, 0x4E,
      0x54, 0x45, 0x52, 0x20, 0x4C, 0x41, 0x4E, 0x47, 0x55, 0x41, 0x47, 0x45, 0x3D, 0x41, 0x43, 0x4C,
      0x0D, 0x0A, 0xAC, 0x00, 0x11, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x66, 0x69, 0x6C, 0x65, 0x20, 0x73, 0x79, 0x6E, 0x63, 0x3D, 0x79, 0x65, 0x73, 0x0D,
      0x0A, 0x1B, 0x25, 0x2D, 0x31, 0x32, 0x33, 0x34, 0x35, 0x58};
  // clang-format on
  ASSERT_EQ(expected.size(), 74u);
  const AclFrame sync = BuildFileSyncFrame();
  EXPECT_EQ(Of(sync.view()), expected);
  ExpectRestOfAreaZero(sync);

  const Bytes payload = Of("file sync=yes\r\n");
  const FrameResult text = BuildTextFrame(payload);
  ASSERT_EQ(text.Status, FrameStatus::Ok);
  EXPECT_EQ(Of(text.Frame.view()), expected);
}

TEST(AclFrameTest, ConfigurationBlockOf600TextBytes) {
  Bytes block;
  for (int i = 0; i < 600; ++i) block.push_back(static_cast<std::uint8_t>(0x20 + i % 90));
  block[100] = 0x1B;  // no escaping: a UEL byte inside the payload goes out as it is
  block[200] = 0x00;
  block.push_back(0);
  const FrameResult result = BuildTextFrame(block);
  ASSERT_EQ(result.Status, FrameStatus::Ok);
  const AclFrame& frame = result.Frame;
  ASSERT_EQ(frame.Size, 660u);
  const Bytes bytes = Of(frame.view());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9), Uel);
  EXPECT_EQ(Bytes(bytes.begin() + 9, bytes.begin() + 34), Of("@PJL ENTER LANGUAGE=ACL\r\n"));
  const Bytes header = {0xAC, 0x00, 0x11, 0x00, 0x59, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(bytes.begin() + 34, bytes.begin() + 50), header);
  EXPECT_EQ(Bytes(bytes.begin() + 50, bytes.begin() + 651), block);
  EXPECT_EQ(bytes[650], 0);
  EXPECT_EQ(Bytes(bytes.begin() + 651, bytes.end()), Uel);
  ExpectRestOfAreaZero(frame);
}

struct PayloadCase {
  std::size_t Length;
  FrameStatus Status;
};

void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.Length; }

class TextFrameSizeTest : public testing::TestWithParam<PayloadCase> {};

TEST_P(TextFrameSizeTest, PayloadUpTo965BytesFitsTheArea) {
  const Bytes payload(GetParam().Length, 0x41);
  const FrameResult result = BuildTextFrame(payload);
  ASSERT_EQ(result.Status, GetParam().Status);
  if (result.Status == FrameStatus::Ok) {
    EXPECT_EQ(result.Frame.Size, GetParam().Length + 59);
    const std::size_t n = GetParam().Length;
    EXPECT_EQ(result.Frame.Bytes[38], n & 0xFF);
    EXPECT_EQ(result.Frame.Bytes[39], n >> 8);
    EXPECT_EQ(Bytes(result.Frame.Bytes.begin() + 50 + n, result.Frame.Bytes.begin() + 59 + n), Uel);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, TextFrameSizeTest, testing::Values(
    PayloadCase{0, FrameStatus::Ok},
    PayloadCase{1, FrameStatus::Ok},
    PayloadCase{256, FrameStatus::Ok},
    PayloadCase{965, FrameStatus::Ok},
    PayloadCase{966, FrameStatus::TooLong},
    PayloadCase{1024, FrameStatus::TooLong},
    PayloadCase{70000, FrameStatus::TooLong}));
// clang-format on

TEST(FileFrameHeadTest, SeventyThousandBytesUnderATwentyBytePath) {
  const std::u16string path = u"/data/jobs/abcde.job";
  ASSERT_EQ(path.size(), 20u);
  const FrameResult result = BuildFileFrameHead(path, 70000);
  ASSERT_EQ(result.Status, FrameStatus::Ok);
  const Bytes bytes = Of(result.Frame.view());
  ASSERT_EQ(bytes.size(), 70u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9), Uel);
  EXPECT_EQ(Bytes(bytes.begin() + 9, bytes.begin() + 34), Of("@PJL ENTER LANGUAGE=ACL\r\n"));
  const Bytes header = {0xAC, 0x00, 0x20, 0x00, 0x14, 0x00, 0x70, 0x11,
                        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(bytes.begin() + 34, bytes.begin() + 50), header);
  EXPECT_EQ(Bytes(bytes.begin() + 50, bytes.end()), Of("/data/jobs/abcde.job"));
  ExpectRestOfAreaZero(result.Frame);
}

TEST(FileFrameHeadTest, EmptyFileAndLargestSize) {
  const FrameResult empty = BuildFileFrameHead(u"/data/font/a.ttf", 0);
  ASSERT_EQ(empty.Status, FrameStatus::Ok);
  EXPECT_EQ(empty.Frame.Size, 66u);
  EXPECT_EQ(Bytes(empty.Frame.Bytes.begin() + 38, empty.Frame.Bytes.begin() + 44),
            (Bytes{0x10, 0x00, 0x00, 0x00, 0x00, 0x00}));

  const FrameResult largest = BuildFileFrameHead(u"/x", 0xFFFFFFFFu);
  ASSERT_EQ(largest.Status, FrameStatus::Ok);
  EXPECT_EQ(Bytes(largest.Frame.Bytes.begin() + 38, largest.Frame.Bytes.begin() + 44),
            (Bytes{0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

struct PathCase {
  const char* Name;
  std::u16string Path;
  FrameStatus Status;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.Name; }

class FileFramePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(FileFramePathTest, PathMustBeAsciiAndFitTheArea) {
  const PathCase& c = GetParam();
  const FrameResult result = BuildFileFrameHead(c.Path, 1234);
  ASSERT_EQ(result.Status, c.Status);
  if (c.Status == FrameStatus::Ok) {
    EXPECT_EQ(result.Frame.Size, c.Path.size() + 50);
    const std::size_t p = c.Path.size();
    EXPECT_EQ(result.Frame.Bytes[38], p & 0xFF);
    EXPECT_EQ(result.Frame.Bytes[39], p >> 8);
    for (std::size_t i = 0; i < p; ++i) ASSERT_EQ(result.Frame.Bytes[50 + i], c.Path[i]);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, FileFramePathTest, testing::Values(
    PathCase{"Empty", u"", FrameStatus::Ok},
    PathCase{"Long974", std::u16string(974, u'a'), FrameStatus::Ok},
    PathCase{"Long975", std::u16string(975, u'a'), FrameStatus::TooLong},
    PathCase{"Long5000", std::u16string(5000, u'a'), FrameStatus::TooLong},
    PathCase{"Delete", u"/data/jobs/\x7F.job", FrameStatus::Ok},
    PathCase{"Latin1", u"/data/jobs/caf\u00E9.job", FrameStatus::NotEncodable},
    PathCase{"Byte80", u"/data/jobs/\x80.job", FrameStatus::NotEncodable},
    PathCase{"Chinese", u"/data/jobs/作业.job", FrameStatus::NotEncodable},
    PathCase{"Surrogates", u"/data/pic/\U0001F600.bmp", FrameStatus::NotEncodable}),
    [](const testing::TestParamInfo<PathCase>& param) { return std::string(param.param.Name); });
// clang-format on

TEST(AclHeaderTest, EncodesLittleEndianWithReservedZeros) {
  AclHeader header;
  header.Command = AclCommand::FileTransfer;
  header.TextLength = 0x1234;
  header.DataLength = 0x89ABCDEFu;
  const std::array<std::uint8_t, 16> expected = {0xAC, 0x00, 0x20, 0x00, 0x34, 0x12, 0xEF, 0xCD,
                                                 0xAB, 0x89, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(header.Encode(), expected);
}

TEST(AclFrameTest, FrameDelimiterAndFrameEndAreTheUel) {
  EXPECT_EQ(Of(FrameDelimiter), Uel);
  EXPECT_EQ(Of(FrameEnd), Uel);
  EXPECT_EQ(FileChunkSize, 65536u);
}

struct ReplyCase {
  const char* Name;
  Bytes Reply;
  bool Accepted;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.Name; }

class ReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTest, StatusByteOfACompleteReplyDecides) {
  EXPECT_EQ(ReplyAccepted(GetParam().Reply), GetParam().Accepted);
}

Bytes Reply(std::uint8_t status, std::uint8_t others = 0, std::size_t size = 16) {
  Bytes reply(size, others);
  if (size > 4) reply[4] = status;
  return reply;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest, testing::Values(
    ReplyCase{"Status01", Reply(0x01), true},
    ReplyCase{"StatusFF", Reply(0xFF), true},
    ReplyCase{"Status00", Reply(0x00), false},
    ReplyCase{"Status00OthersFF", Reply(0x00, 0xFF), false},
    ReplyCase{"Empty", Bytes{}, false},
    ReplyCase{"FourBytes", Bytes(4, 0xFF), false},
    ReplyCase{"FiveBytes", Reply(0x01, 0xFF, 5), false},
    ReplyCase{"FifteenBytes", Reply(0x01, 0xFF, 15), false}),
    [](const testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.Name); });
// clang-format on

}  // namespace
}  // namespace tavrin

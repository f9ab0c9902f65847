/*
 * Sets up each test with an empty temporary folder and no planted records, then lets Record point
 * one device record at a pipe printer's path.
 */
#include "recorded_printer.h"

#include <chrono>

#include "device_records.h"

namespace tavrin::wintest {

using namespace std::chrono_literals;

RecordedPrinterTest::RecordedPrinterTest(std::u16string productId)
    : deviceFolder_(L"USB\\VID_1209&PID_" + std::wstring(productId.begin(), productId.end())) {
  link_.VendorIdText = u"1209";
  // Moved only here, since the initializer of deviceFolder_ has already read it.
  link_.ProductIdText = std::move(productId);
  link_.Timeouts = ChannelTimeouts{1000ms, 1000ms};
}

void RecordedPrinterTest::SetUp() {
  if (!UnderWine()) GTEST_SKIP() << "device records are planted under Wine only";
  RemovePlanted(deviceFolder_);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  folder_ =
      std::filesystem::temp_directory_path() / ("tavrin-" + std::to_string(GetCurrentProcessId()) +
                                                "-" + test->test_suite_name() + "-" + test->name());
  // create_directories returns false for a folder that already exists, so a leftover would fail
  // the assertion below.
  std::filesystem::remove_all(folder_);
  ASSERT_TRUE(std::filesystem::create_directories(folder_));
}

void RecordedPrinterTest::TearDown() {
  RemovePlanted(deviceFolder_);
  std::error_code ignored;
  // Still empty when SetUp skipped, as TearDown runs even then.
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

void RecordedPrinterTest::Record(const PipePrinter& printer, DWORD port,
                                 const std::wstring& serial) {
  // A failure returns from Record alone; callers stop by wrapping the call in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(printer.Ready());
  RemovePlanted(deviceFolder_);
  const std::u16string pipe = printer.Path();
  ASSERT_TRUE(
      Plant({deviceFolder_ + L"\\" + serial, std::wstring(pipe.begin(), pipe.end()), true, port}));
}

}  // namespace tavrin::wintest

#pragma once
// The fixture of tests that find a printer the system records: the records are planted
// under the test's own product identifier, so that nothing else answers for it, and every
// record planted there is removed before and after the test; a pipe printer plays the
// printer. Records are planted under Wine only: elsewhere the test skips. Each test also
// has a fresh folder of its own for what the run reads or writes.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "device/device_link.h"
#include "pipe_printer.h"

namespace tavrin::wintest {

class RecordedPrinterTest : public ::testing::Test {
 protected:
  // `productId`: four hex digits no other test uses, such as u"7A03".
  explicit RecordedPrinterTest(std::u16string productId);
  void SetUp() override;
  void TearDown() override;

  // Records `printer` as the one present printer interface, whose "Port Number" is `port`
  // and whose instance identifier ends in `serial` (the printer's USB serial number); a
  // printer recorded before is removed.
  void Record(const PipePrinter& printer, DWORD port, const std::wstring& serial = L"TAVRIN-TEST");

  // The build's settings with vendor 1209, this test's product and waits of 1 s.
  DeviceLinkSettings link_ = DefaultDeviceLinkSettings();
  // Created before the test and removed after it.
  std::filesystem::path folder_;

 private:
  std::wstring deviceFolder_;  // USB\VID_1209&PID_<productId>
};

}  // namespace tavrin::wintest

// tavrin-cli produce on Windows with its default records: TavrinRecords.db in the working
// folder, the serial guard between two printers the registry records in turn (pipe
// printers under the build's own identifiers), and nobody to ask but the command line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_path.h"
#include "core/configuration_form.h"
#include "pipe_printer.h"
#include "production/configuration_frame.h"
#include "recorded_printer.h"
#include "records/records.h"
#include "support/read_file.h"
#include "support/windows/child_process.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs tavrin-cli produce against pipe printers recorded one after another and checks that a
// serial used once is refused the next time unless the command line allows it. Produce starts the
// program, returns its exit code and leaves its error text in `errors`, which the next call
// overwrites. The runs share one records file in the test's folder, so their order matters: the
// first run's record is what the second is refused for. At the end the test opens that file itself
// and compares the runs in it.
class CliProduceGuard : public wintest::RecordedPrinterTest {
 protected:
  // The program looks for the build's own identifiers.
  CliProduceGuard() : RecordedPrinterTest(TAVRIN_TEST_PRODUCT_ID) {}

  // Runs tavrin-cli with `arguments` in the test's folder; its exit code, and what it wrote
  // to standard error in `errors`.
  DWORD Produce(const std::wstring& arguments) {
    // Beside the test's folder, not in it. The name is the same for each call, and CREATE_ALWAYS
    // empties a file that an earlier call could not remove.
    const fs::path errorsPath = folder_.parent_path() / (folder_.filename().wstring() + L".err");
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE errorsFile = CreateFileW(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, 0, nullptr);
    // Opened for reading and writing because one handle serves as both input and output. A read
    // from NUL ends at once, so the program cannot sit waiting for an answer.
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    std::string failure;
    const std::optional<DWORD> code =
        testing::RunChild(L"\"" + testing::CliProgramPath() + L"\" produce " + arguments,
                          {.Input = nul,
                           .Output = nul,
                           .Error = errorsFile,
                           .Folder = folder_.wstring(),
                           .NoWindow = true},
                          60000, failure);
    if (!code) ADD_FAILURE() << "tavrin-cli: " << failure;
    CloseHandle(errorsFile);
    CloseHandle(nul);
    errors = testing::ReadFile(errorsPath);
    std::error_code ignored;
    fs::remove(errorsPath, ignored);
    // With no exit code the result is 4294967295, which is neither the 0 nor the 1 that the test
    // expects.
    return code.value_or(~DWORD{0});
  }

  // A printer that accepts one frame of the command's start-up form.
  static wintest::PrinterScript Accepting() {
    // Only the length of this frame is used. The serial here and the test's E823050007 both have
    // ten characters.
    const ConfigurationFrameResult built = BuildConfigurationFrame(
        StartupForm(LocalTime{2023, 5, 30, 9, 15, 2}, u""), u"E823050001", u"2023-05-30 09:15:02");
    return {{}, built.Frame.view().size(), wintest::Reply(1, 0x21)};
  }

  std::string errors;
};

TEST_F(CliProduceGuard, AReusedSerialIsRefusedUnlessAllowedAndEveryRunIsRecorded) {
  const std::wstring press = L"--serial E823050007 ";
  {
    // The block ends printer A before B is recorded, so the second run can only find B.
    wintest::PipePrinter printerA(Accepting());
    ASSERT_NO_FATAL_FAILURE(Record(printerA, 7, L"PRN-A"));
    ASSERT_EQ(Produce(press + L"--station line-1"), 0u) << errors;
    EXPECT_EQ(printerA.Frames().size(), 1u);
  }
  // The command named no records file, so the default one must have appeared by itself; the
  // refusal below rests on it.
  ASSERT_TRUE(fs::is_regular_file(folder_ / records::DefaultLocation));
  {
    wintest::PipePrinter printerB(Accepting());
    ASSERT_NO_FATAL_FAILURE(Record(printerB, 7, L"PRN-B"));
    EXPECT_EQ(Produce(press + L"--station line-2"), 1u);
    EXPECT_THAT(errors, HasSubstr("E823050007"));
    EXPECT_THAT(errors, HasSubstr("line-1"));
    // No frame arrived, so the refusal came before anything was sent to the printer.
    EXPECT_TRUE(printerB.Frames().empty());
  }
  {
    wintest::PipePrinter printerB(Accepting());
    ASSERT_NO_FATAL_FAILURE(Record(printerB, 7, L"PRN-B"));
    ASSERT_EQ(Produce(press + L"--station line-2 --allow-reused-serial"), 0u) << errors;
    EXPECT_EQ(printerB.Frames().size(), 1u);
  }
  {
    // --records none: no guard, nothing recorded.
    wintest::PipePrinter printerB(Accepting());
    ASSERT_NO_FATAL_FAILURE(Record(printerB, 7, L"PRN-B"));
    ASSERT_EQ(Produce(press + L"--station line-3 --records none"), 0u) << errors;
    EXPECT_EQ(printerB.Frames().size(), 1u);
  }

  std::string error;
  const std::u8string location = (folder_ / records::DefaultLocation).u8string();
  const auto records = records::OpenRecords({location.begin(), location.end()}, error);
  ASSERT_NE(records, nullptr) << error;
  std::vector<std::string> runs;
  records->ForEachRecord({}, [&](const records::RecordRow& row) {
    if (row.Kind == records::RecordRow::Type::Run) {
      runs.push_back(row.Run.Station + " " + row.Run.Outcome + " " + row.Run.InstanceId);
    }
    return true;
  });
  // An instance id is this prefix and the name given to Record, so the first printer's ends in
  // "\PRN-A".
  const std::string device = "USB\\VID_1209&PID_" + std::string(TAVRIN_TEST_PRODUCT_ID_TEXT);
  // Four commands but three rows: the refused run is recorded too, the one with --records none is
  // not.
  ASSERT_EQ(runs.size(), 3u) << ::testing::PrintToString(runs);
  EXPECT_EQ(runs[0], "line-1 success " + device + "\\PRN-A");
  EXPECT_THAT(runs[1], ::testing::StartsWith("line-2 "));
  // The refused run's outcome is left open; it only must not read as a success on this printer.
  EXPECT_NE(runs[1], "line-2 success " + device + "\\PRN-B");
  EXPECT_EQ(runs[2], "line-2 success " + device + "\\PRN-B");
}

}  // namespace
}  // namespace tavrin

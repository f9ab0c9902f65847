// The installed Tavrin as a station uses it, checked after the installer has run (under Wine,
// by scripts/windows/installer-check.sh; not a ctest test, as it needs the installation):
// the Start-menu entry starts the window in the station folder, read back from the
// shortcut file itself, and the installed twin, started there as the entry starts the
// window, adds one run to the log and the records kept there, which it reads back with
// `records list`. TAVRIN_STATION_RUNS_BEFORE says how many runs earlier installations made,
// so that an upgrade that lost the log or the records fails here.

#include <gtest/gtest.h>
#include <windows.h>
// These need windows.h before them.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/configuration_form.h"
#include "pipe_printer.h"
#include "production/configuration_frame.h"
#include "recorded_printer.h"
#include "support/read_file.h"
#include "support/windows/child_process.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

fs::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  fs::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

fs::path StationFolder() { return KnownFolder(FOLDERID_ProgramData) / L"Tavrin"; }
fs::path InstalledTwin() {
  return KnownFolder(FOLDERID_ProgramFiles) / L"Tavrin" / L"bin" / L"tavrin-cli.exe";
}
fs::path StartMenuEntry() {
  return KnownFolder(FOLDERID_CommonPrograms) / L"Tavrin" / L"Tavrin.lnk";
}

// What a shell link (.lnk) starts, and where.
struct ShellLink {
  std::wstring Target;         // the link information's local path; empty when it has none
  std::wstring WorkingFolder;  // empty when it names none
};

// A shell link read as the Shell Link Binary File Format lays it out: the header, the
// target's item list and the link information when their flags say they are there, then the
// counted strings in their fixed order (name, relative path, working folder), UTF-16 when the
// link is Unicode. A terminating zero that a writer counts in a string (Wine's does) is not
// part of it. Null when the file is not such a link or is cut short.
std::optional<ShellLink> ReadShellLink(const std::string& link) {
  constexpr std::size_t HeaderSize = 0x4C;
  constexpr std::uint32_t HasTargetIdList = 0x01, HasLinkInfo = 0x02, HasName = 0x04,
                          HasRelativePath = 0x08, HasWorkingDir = 0x10, IsUnicode = 0x80;
  constexpr std::uint32_t HasLocalBasePath = 0x01;  // of the link information's flags
  const auto u16 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    if (at + 2 > link.size()) return std::nullopt;
    return static_cast<std::uint8_t>(link[at]) | static_cast<std::uint8_t>(link[at + 1]) << 8;
  };
  const auto u32 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    const auto low = u16(at), high = u16(at + 2);
    if (!low || !high) return std::nullopt;
    return *low | *high << 16;
  };
  const auto headerSize = u32(0);
  const auto flags = u32(0x14);
  if (!headerSize || *headerSize != HeaderSize || !flags) return std::nullopt;
  ShellLink read;
  std::size_t at = HeaderSize;
  if (*flags & HasTargetIdList) {
    const auto size = u16(at);
    if (!size) return std::nullopt;
    at += 2 + *size;
  }
  if (*flags & HasLinkInfo) {
    const auto size = u32(at);  // counts its own four bytes
    const auto infoFlags = u32(at + 8);
    const auto pathOffset = u32(at + 16);
    if (!size || *size < 4 || !infoFlags || !pathOffset || at + *size > link.size()) {
      return std::nullopt;
    }
    if (*infoFlags & HasLocalBasePath) {
      // A string of the system's code page, ended by a zero.
      for (std::size_t c = at + *pathOffset; c < at + *size && link[c] != '\0'; ++c) {
        read.Target.push_back(static_cast<wchar_t>(static_cast<std::uint8_t>(link[c])));
      }
    }
    at += *size;
  }
  const std::size_t unit = (*flags & IsUnicode) ? 2 : 1;
  // One counted string: its count of characters, then the characters.
  const auto text = [&](std::size_t& from) -> std::optional<std::wstring> {
    const auto count = u16(from);
    if (!count || from + 2 + *count * unit > link.size()) return std::nullopt;
    std::wstring value;
    for (std::size_t i = 0; i < *count; ++i) {
      const std::size_t c = from + 2 + i * unit;
      value.push_back(
          static_cast<wchar_t>(unit == 2 ? *u16(c) : static_cast<std::uint8_t>(link[c])));
    }
    from += 2 + *count * unit;
    if (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
  };
  for (const std::uint32_t before : {HasName, HasRelativePath}) {
    if ((*flags & before) && !text(at)) return std::nullopt;
  }
  if (*flags & HasWorkingDir) {
    const std::optional<std::wstring> folder = text(at);
    if (!folder) return std::nullopt;
    read.WorkingFolder = *folder;
  }
  return read;
}

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

struct Finished {
  DWORD Code = ~DWORD{0};
  std::string Out;
  std::string Err;
};

class InstalledStation : public wintest::RecordedPrinterTest {
 protected:
  // The installed twin looks for the build's own identifiers.
  InstalledStation() : RecordedPrinterTest(TAVRIN_TEST_PRODUCT_ID) {}

  // Runs the installed twin with `arguments` in the station folder.
  Finished Twin(const std::wstring& arguments) {
    // Files of their own for each run: under Wine the handles a run of the twin was given
    // are still open for a moment after it has ended.
    ++runs_;
    const fs::path outPath = folder_ / (L"twin-" + std::to_wstring(runs_) + L".out");
    const fs::path errPath = folder_ / (L"twin-" + std::to_wstring(runs_) + L".err");
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    Finished finished;
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || nul == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot write in " << folder_ << ": " << GetLastError();
    } else {
      std::string failure;
      const std::optional<DWORD> code =
          testing::RunChild(L"\"" + InstalledTwin().wstring() + L"\" " + arguments,
                            {.Input = nul,
                             .Output = out,
                             .Error = err,
                             .Folder = StationFolder().wstring(),
                             .NoWindow = true},
                            60000, failure);
      if (code) {
        finished.Code = *code;
      } else {
        ADD_FAILURE() << "tavrin-cli: " << failure;
      }
    }
    for (HANDLE handle : {out, err, nul}) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    finished.Out = testing::ReadFile(outPath);
    finished.Err = testing::ReadFile(errPath);
    return finished;
  }

  // A printer that accepts one frame of the command's start-up form.
  static wintest::PrinterScript Accepting(const std::u16string& serial) {
    const ConfigurationFrameResult built = BuildConfigurationFrame(
        StartupForm(LocalTime{2023, 5, 30, 9, 15, 2}, u""), serial, u"2023-05-30 09:15:02");
    return {{}, built.Frame.view().size(), wintest::Reply(1, 0x21)};
  }

  int runs_ = 0;
};

std::string SerialOfRun(int run) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "E82305%04d", run);
  return serial;
}

TEST_F(InstalledStation, TheStartMenuEntryStartsTheWindowInTheStationFolder) {
  const std::string link = testing::ReadFile(StartMenuEntry());
  ASSERT_FALSE(link.empty()) << "no Start-menu entry " << StartMenuEntry();
  const std::optional<ShellLink> entry = ReadShellLink(link);
  ASSERT_TRUE(entry) << StartMenuEntry() << " is not a shell link";
  const fs::path installedWindow = InstalledTwin().parent_path() / L"tavrin.exe";
  EXPECT_EQ(Lower(entry->Target), Lower(installedWindow.wstring())) << fs::path(entry->Target);
  EXPECT_EQ(Lower(entry->WorkingFolder), Lower(StationFolder().wstring()))
      << fs::path(entry->WorkingFolder);
}

TEST_F(InstalledStation, TheTwinAddsARunToTheKeptLogAndRecords) {
  const char* before = std::getenv("TAVRIN_STATION_RUNS_BEFORE");
  ASSERT_NE(before, nullptr) << "TAVRIN_STATION_RUNS_BEFORE: how many runs the station has had";
  const int runsBefore = std::atoi(before);
  const fs::path log = StationFolder() / L"TavrinLog.txt";
  const std::string logBefore = testing::ReadFile(log);

  // What earlier installations left, read by this one.
  if (runsBefore > 0) {
    const Finished listed = Twin(L"records list");
    ASSERT_EQ(listed.Code, 0u) << listed.Err;
    for (int run = 1; run <= runsBefore; ++run) {
      EXPECT_NE(listed.Out.find(SerialOfRun(run)), std::string::npos)
          << SerialOfRun(run) << " is not in the kept records:\n"
          << listed.Out;
      EXPECT_NE(logBefore.find("sn=" + SerialOfRun(run)), std::string::npos)
          << SerialOfRun(run) << " is not in the kept log:\n"
          << logBefore;
    }
  }

  const std::string serial = SerialOfRun(runsBefore + 1);
  wintest::PipePrinter printer(Accepting({serial.begin(), serial.end()}));
  ASSERT_NO_FATAL_FAILURE(Record(printer, 1, L"PRN-STATION"));
  const Finished run = Twin(L"produce --serial " + std::wstring(serial.begin(), serial.end()) +
                            L" --station line-1");
  ASSERT_EQ(run.Code, 0u) << run.Err;
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(printer.Frames().size(), 1u);

  const std::string logAfter = testing::ReadFile(log);
  EXPECT_EQ(logAfter.compare(0, logBefore.size(), logBefore), 0) << "the log was not appended to";
  EXPECT_NE(logAfter.find("sn=" + serial, logBefore.size()), std::string::npos) << logAfter;
  const Finished listed = Twin(L"records list");
  ASSERT_EQ(listed.Code, 0u) << listed.Err << listed.Out;
  for (int number = 1; number <= runsBefore + 1; ++number) {
    EXPECT_NE(listed.Out.find(SerialOfRun(number)), std::string::npos)
        << SerialOfRun(number) << " is not in the records:\n"
        << listed.Out;
  }
}

}  // namespace
}  // namespace tavrin

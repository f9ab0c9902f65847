// tavrin-cli in a Windows console: its Chinese messages must reach the screen as the
// characters they are, whatever code page the console had before, and the console keeps
// its code page once the program has ended.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_path.h"
#include "support/windows/child_process.h"

namespace {

// A console of its own, with the code page the operator's console would have.
class CliConsole : public ::testing::Test {
 protected:
  static constexpr UINT OemUnitedStates = 437;

  void SetUp() override {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    // Wine's console host needs a display: without one the new console does not exist.
    if (GetConsoleOutputCP() == 0) GTEST_SKIP() << "no console could be made (no display?)";
    ASSERT_TRUE(SetConsoleOutputCP(OemUnitedStates)) << GetLastError();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE) << GetLastError();
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input_, INVALID_HANDLE_VALUE) << GetLastError();
    // A clean screen, so that only the program's output is read back.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD written = 0;
    FillConsoleOutputCharacterW(screen_, L' ', cells, COORD{0, 0}, &written);
    SetConsoleCursorPosition(screen_, COORD{0, 0});
  }

  void TearDown() override {
    if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    FreeConsole();
  }

  // Runs the program with its output on the console's screen; its exit code.
  DWORD Run(std::wstring arguments) {
    tavrin::testing::ChildOptions screen;
    screen.Input = input_;
    screen.Output = screen_;
    screen.Error = screen_;
    std::string failure;
    const std::optional<DWORD> code = tavrin::testing::RunChild(
        L"\"" + tavrin::testing::CliProgramPath() + L"\" " + arguments, screen, 60000, failure);
    if (!code) ADD_FAILURE() << "tavrin-cli: " << failure;
    return code.value_or(~DWORD{0});
  }

  // The screen's first line, without the spaces that fill it.
  std::wstring FirstLine() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return {};
    std::vector<wchar_t> cells(static_cast<std::size_t>(info.dwSize.X));
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen_, cells.data(), static_cast<DWORD>(cells.size()),
                                COORD{0, 0}, &read);
    std::wstring line(cells.data(), read);
    line.erase(line.find_last_not_of(L' ') + 1);
    return line;
  }

  HANDLE screen_ = INVALID_HANDLE_VALUE;
  HANDLE input_ = INVALID_HANDLE_VALUE;
};

// No printer of the build's identifiers is recorded, so each run ends with its message:
// produce writes it through the C++ streams, import through C's.
class CliConsoleCommands : public CliConsole,
                           public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(CliConsoleCommands, ChineseMessageReadsAsWrittenAndTheCodePageIsGivenBack) {
  std::vector<wchar_t> temp(MAX_PATH + 1);
  temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
  std::wstring arguments = GetParam();
  const std::size_t folder = arguments.find(L"%TEMP%");
  if (folder != std::wstring::npos) {
    arguments.replace(folder, 6, L"\"" + std::wstring(temp.begin(), temp.end()) + L".\"");
  }
  const DWORD code = Run(arguments);
  EXPECT_NE(code, 0u);
  EXPECT_EQ(FirstLine(), L"tavrin-cli: 设备未连接，或PID/VID不正确");
  EXPECT_EQ(GetConsoleOutputCP(), OemUnitedStates);
}

INSTANTIATE_TEST_SUITE_P(Commands, CliConsoleCommands,
                         // No records file left in the build folder.
                         ::testing::Values(L"produce --serial E823050001 --records none",
                                           L"import --type jobs --folder %TEMP% --records none"));

}  // namespace

#pragma once
// Where the Windows tests of tavrin-cli find it: TAVRIN_CLI_FROM_TEST, relative to the test
// program's own folder.

#include <windows.h>

#include <string>
#include <vector>

namespace tavrin::testing {

inline std::wstring CliProgramPath() {
  std::vector<wchar_t> own(MAX_PATH);
  const DWORD length = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
  std::wstring path(own.data(), length);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + TAVRIN_CLI_FROM_TEST;
}

}  // namespace tavrin::testing

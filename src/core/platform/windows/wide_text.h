#pragma once
// The system's UTF-16 texts and the Win32 wide-character interface hold the same code
// units; these copy between them without relying on the two types aliasing.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::windows {

inline std::wstring ToWide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

inline std::u16string FromWide(const wchar_t* text, std::size_t length) {
  std::u16string result;
  result.reserve(length);
  for (std::size_t i = 0; i < length; ++i) result.push_back(static_cast<char16_t>(text[i]));
  return result;
}

}  // namespace tavrin::windows

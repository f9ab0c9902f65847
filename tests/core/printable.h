#pragma once
// Texts of table cases as readable test names: UTF-8, quoted, control characters escaped.

#include <cstdio>
#include <string>
#include <string_view>

#include "core/text.h"

namespace tavrin {

inline std::string Printable(std::u16string_view text) {
  std::string out = "\"";
  for (char16_t unit : text) {
    if (unit < 0x20 || unit == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(unit));
      out += escaped;
    } else {
      out += ToUtf8(std::u16string_view(&unit, 1));
    }
  }
  return out + "\"";
}

}  // namespace tavrin

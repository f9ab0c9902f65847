#pragma once
// The block the window's start-up choices give, as documented: model K20, serial
// E823050001, the press at 2023-05-30 09:15:02, Chinese only and both counters cleared, no
// splice section. 171 bytes with the closing zero byte.

#include <string>
#include <string_view>

namespace tavrin::testing {

// The lines without the closing zero byte.
inline constexpr std::string_view StartupLines =
    "product name=K20\r\n"
    "serial number=E823050001\r\n"
    "system time=2023-05-30 09:15:02\r\n"
    "language setting=Chinese\r\n"
    "language default=Chinese\r\n"
    "printed times=0\r\n"
    "battery charge times=0\r\n";

// The whole block as it is sent, the zero byte included.
inline std::string StartupBlock() { return std::string(StartupLines) + '\0'; }

}  // namespace tavrin::testing

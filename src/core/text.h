#pragma once
// Text conversions shared by every layer. Texts inside the system are UTF-16; what goes
// to the printer or into the log is one byte per UTF-16 code unit.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

// Widens 8-bit catalogue text: one code unit per byte, taking the byte's value.
std::u16string Widen(std::string_view text);

// The printer's 8-bit form: one byte per code unit, the byte taking the code unit's value.
// Stops at the first code unit above 0xFF and keeps the bytes before it.
std::string ToDeviceBytes(std::u16string_view text);

// True when every code unit is below 0x80.
bool IsAscii(std::u16string_view text);

// True when every code unit lies in U+0020..U+007E.
bool IsPrintableAscii(std::u16string_view text);

// UTF-8 <-> UTF-16 for file-system names, terminals and the window toolkit. Invalid input
// sequences become U+FFFD; lone surrogates become U+FFFD in UTF-8.
std::u16string FromUtf8(std::string_view text);
std::string ToUtf8(std::u16string_view text);

// File-system names and command-line paths on Linux are bytes, not always UTF-8. A text
// that does not decode keeps each byte of 0x80 and above as the lone code unit 0xDC00 +
// byte, which no decoded text holds, so that ToFileSystemBytes gives the same bytes back.
// Such a text is not ASCII, so it never reaches the printer.
std::u16string FromFileSystemBytes(std::string_view bytes);
std::string ToFileSystemBytes(std::u16string_view text);

// Bytes from a device that name it (a USB serial), as a text that tells any two byte
// strings apart wherever it goes: UTF-8 decoded, and each byte that does not decode, and
// each backslash, written as "\xHH". Unlike FromFileSystemBytes it stays whole through
// ToUtf8, so the records and the stale-reply marks keep the same identity.
std::u16string EscapedDeviceBytes(std::string_view bytes);

// A text for a terminal or an output of one line per event, where a control character
// would start a false line or drive the terminal: each C0 control, DEL and C1 control is
// written as a visible escape ("\n", "\r", "\t", "\x1B", "\u009B") and each byte that is
// not UTF-8 as "\xHH"; everything else, a backslash too, stays as it is.
std::string EscapedControls(std::string_view utf8);

// True when `utf8` holds a character that EscapedControls escapes: a C0 control, DEL or a
// C1 control (bytes that are not UTF-8 do not count).
bool HasControls(std::string_view utf8);

// The conversion of the splice fields and the serial counter: white space at the start
// skipped, one optional sign, decimal digits (U+0030..U+0039 and U+FF10..U+FF19) up to the
// first other character, 0 without a digit, clamped to the signed 32-bit range.
std::int32_t TextToNumber(std::u16string_view text);

// printf-style formatting into UTF-16. The format and every %s argument are UTF-8; the
// result is converted with FromUtf8. Used for the system's fixed formats.
#if defined(__GNUC__)
#define TAVRIN_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define TAVRIN_PRINTF_FORMAT
#endif
std::u16string FormatText(const char* format, ...) TAVRIN_PRINTF_FORMAT;

}  // namespace tavrin

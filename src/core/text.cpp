#include "core/text.h"

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

namespace tavrin {

std::u16string Widen(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

std::string ToDeviceBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t unit : text) {
    if (unit > 0xFF) break;
    bytes.push_back(static_cast<char>(static_cast<unsigned char>(unit)));
  }
  return bytes;
}

bool IsAscii(std::u16string_view text) {
  for (char16_t unit : text) {
    if (unit >= 0x80) return false;
  }
  return true;
}

bool IsPrintableAscii(std::u16string_view text) {
  for (char16_t unit : text) {
    if (unit < 0x20 || unit > 0x7E) return false;
  }
  return true;
}

namespace {

constexpr char32_t Replacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The UTF-8 sequence at `at`: its length and code point, or 0 when the bytes there are not
// one (a stray or missing continuation byte, an overlong form, a surrogate). `taken` is how
// far a reader goes on: the whole sequence, or the lead byte and the continuation bytes
// that belonged to it.
std::size_t Utf8Sequence(std::string_view bytes, std::size_t at, char32_t& cp, std::size_t& taken) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  taken = 1;
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  for (; taken < length; ++taken) {
    if (at + taken >= bytes.size()) return 0;
    const auto next = static_cast<unsigned char>(bytes[at + taken]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// Two upper-case hexadecimal digits of a byte, and the byte written as \xHH.
template <class Text>
void AppendHexPair(Text& text, unsigned char byte) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  text.push_back(static_cast<typename Text::value_type>(Digits[byte >> 4]));
  text.push_back(static_cast<typename Text::value_type>(Digits[byte & 0xF]));
}
template <class Text>
void AppendByteEscape(Text& text, unsigned char byte) {
  text.push_back('\\');
  text.push_back('x');
  AppendHexPair(text, byte);
}

}  // namespace

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t taken = 0;
    if (Utf8Sequence(text, i, cp, taken) == 0) cp = Replacement;
    AppendUtf16(out, cp);
    i += taken;
  }
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = Replacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

namespace {

constexpr char16_t ByteEscape = 0xDC00;

bool IsEscapedByte(std::u16string_view text, std::size_t at) {
  const char16_t unit = text[at];
  const bool afterHighSurrogate = at > 0 && text[at - 1] >= 0xD800 && text[at - 1] <= 0xDBFF;
  return unit >= ByteEscape + 0x80 && unit <= ByteEscape + 0xFF && !afterHighSurrogate;
}

}  // namespace

std::u16string FromFileSystemBytes(std::string_view bytes) {
  std::u16string text = FromUtf8(bytes);
  if (ToUtf8(text) == bytes) return text;
  text.clear();
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(static_cast<char16_t>(byte < 0x80 ? byte : ByteEscape + byte));
  }
  return text;
}

std::string ToFileSystemBytes(std::u16string_view text) {
  std::string bytes;
  std::size_t plain = 0;  // start of the part not yet converted
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsEscapedByte(text, i)) continue;
    bytes += ToUtf8(text.substr(plain, i - plain));
    bytes.push_back(static_cast<char>(text[i] - ByteEscape));
    plain = i + 1;
  }
  return bytes + ToUtf8(text.substr(plain));
}

namespace {

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::u16string EscapedDeviceBytes(std::string_view bytes) {
  std::u16string text;
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    std::size_t taken = 0;
    const std::size_t length = Utf8Sequence(bytes, i, cp, taken);
    if (length == 0 || cp == U'\\') {
      // A byte at a time: the escape names exactly the byte that did not decode.
      AppendByteEscape(text, static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    AppendUtf16(text, cp);
    i += length;
  }
  return text;
}

std::string EscapedControls(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    std::size_t taken = 0;
    const std::size_t length = Utf8Sequence(utf8, i, cp, taken);
    if (length == 0) {
      AppendByteEscape(text, static_cast<unsigned char>(utf8[i]));
      ++i;
      continue;
    }
    if (!IsControl(cp)) {
      text.append(utf8.substr(i, length));
    } else if (cp == '\n') {
      text += "\\n";
    } else if (cp == '\r') {
      text += "\\r";
    } else if (cp == '\t') {
      text += "\\t";
    } else {
      // C1 as a code point, so that it never reads as the byte of the same value.
      if (cp < 0x80) {
        AppendByteEscape(text, static_cast<unsigned char>(cp));
      } else {
        text += "\\u00";
        AppendHexPair(text, static_cast<unsigned char>(cp));
      }
    }
    i += length;
  }
  return text;
}

bool HasControls(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    std::size_t taken = 0;
    const std::size_t length = Utf8Sequence(utf8, i, cp, taken);
    if (length != 0 && IsControl(cp)) return true;
    i += length == 0 ? 1 : length;
  }
  return false;
}

namespace {

bool IsWhiteSpace(char16_t c) {
  // The classic C white-space set, plus the ideographic space an input method may produce.
  return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x3000;
}

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= 0xFF10 && c <= 0xFF19) return c - 0xFF10;
  return -1;
}

}  // namespace

std::int32_t TextToNumber(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Accumulate in 64 bits and stop growing once past the 32-bit range: the result is clamped.
  constexpr std::int64_t Limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit < 0) break;
    if (value <= Limit) value = value * 10 + digit;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::u16string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    va_end(args);
    return {};
  }
  std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  return FromUtf8(std::string_view(buffer.data(), static_cast<std::size_t>(needed)));
}

}  // namespace tavrin

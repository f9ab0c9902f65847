#include "ui/shared/shown_text.h"

#include <cstdint>
#include <optional>

namespace tavrin::ui {

namespace {

// A character of valid UTF-8 and the bytes it takes.
struct Decoded {
  char32_t Code = 0;
  std::size_t Length = 1;
};

// The character that starts at `at`, or nothing for a byte that does not begin a valid
// sequence (overlong forms and surrogates included).
std::optional<Decoded> Decode(const std::string& text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) return Decoded{lead, 1};
  Decoded decoded;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    decoded = {lead & 0x1Fu, 2};
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    decoded = {lead & 0x0Fu, 3};
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    decoded = {lead & 0x07u, 4};
    least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + decoded.Length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < decoded.Length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    decoded.Code = (decoded.Code << 6) | (next & 0x3Fu);
  }
  const char32_t code = decoded.Code;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return decoded;
}

void AppendHex(QString& shown, unsigned value) {
  shown += QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
}

}  // namespace

QString ShownText(const std::string& utf8) {
  QString shown;
  shown.reserve(static_cast<qsizetype>(utf8.size()));
  for (std::size_t at = 0; at < utf8.size();) {
    const std::optional<Decoded> decoded = Decode(utf8, at);
    if (!decoded) {
      AppendHex(shown, static_cast<std::uint8_t>(utf8[at]));
      ++at;
      continue;
    }
    const char32_t code = decoded->Code;
    if (code == U'\n') {
      shown += QStringLiteral("\\n");
    } else if (code == U'\r') {
      shown += QStringLiteral("\\r");
    } else if (code == U'\t') {
      shown += QStringLiteral("\\t");
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      AppendHex(shown, static_cast<unsigned>(code));
    } else {
      shown += QString::fromUcs4(&code, 1);
    }
    at += decoded->Length;
  }
  return shown;
}

}  // namespace tavrin::ui

#include "records/record_export.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/record_columns.h"

namespace tavrin::records {

namespace {

const char* KindName(const RecordRow& row) {
  return row.Kind == RecordRow::Type::Run ? "run" : "import";
}

// A text cell as a spreadsheet takes it: control characters escaped (line breaks stay), a
// leading apostrophe where the text would start a formula, then RFC 4180: a cell with a
// comma, a quote or a line break is quoted, quotes doubled.
void AppendCsvText(std::string_view field, std::string& out) {
  const std::string text = Printable(field, true);
  const bool formula =
      !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos;
  if (quoted) out += '"';
  if (formula) out += '\'';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  if (quoted) out += '"';
}

// The bytes a text cell holds as they are: printable ASCII but the comma and the quote.
constexpr std::array<bool, 256> PlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != ',' && c != '"';
  return plain;
}();

// Most cells are such bytes and start no formula: they go out as they are, without the
// escaping's copies.
void AppendCsvCell(std::string_view field, std::string& out) {
  bool plain =
      field.empty() || std::string_view("=+-@").find(field.front()) == std::string_view::npos;
  for (const char c : field) plain = plain && PlainBytes[static_cast<unsigned char>(c)];
  if (plain) {
    out.append(field);
  } else {
    AppendCsvText(field, out);
  }
}

void AppendNumber(std::int64_t number, std::string& out) {
  char digits[24];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), number);
  out.append(digits, written.ptr);
}

// Hexadecimal digits: never escaped, quoted or taken for a formula.
void AppendHex(const std::vector<std::uint8_t>& bytes, std::string& out) {
  static constexpr char Digits[] = "0123456789abcdef";
  const std::size_t at = out.size();
  out.resize(at + bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[at + 2 * i] = Digits[bytes[i] >> 4];
    out[at + 2 * i + 1] = Digits[bytes[i] & 0xF];
  }
}

// The library escapes the controls below U+0020; DEL and U+0080 to U+009F, which JSON lets
// through, are escaped here too, so that no line can steer the terminal it is printed on.
std::string EscapeOtherControls(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
    char escaped[8];
    if (byte == 0x7F) {
      out += "\\u007f";
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", next);
      out += escaped;
      ++i;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace

std::string ExportHeader(ExportFormat format, bool byteOrderMark) {
  if (format == ExportFormat::Json) return {};
  std::string header = byteOrderMark ? "\xEF\xBB\xBFkind,id" : "kind,id";
  for (const RecordColumn& column : RecordColumns) {
    if (column.Exported) header += std::string(",") + column.Name;
  }
  return header + "\r\n";
}

std::string ExportRow(ExportFormat format, const RecordRow& row) {
  std::string line;
  AppendExportRow(format, row, line);
  return line;
}

void AppendExportRow(ExportFormat format, const RecordRow& row, std::string& out) {
  if (format == ExportFormat::Csv) {
    // Every column, empty where the row's kind of record has no such field.
    out += KindName(row);
    out += ',';
    AppendNumber(row.Id, out);
    for (const RecordColumn& column : RecordColumns) {
      if (!column.Exported) continue;
      out += ',';
      VisitField(column, row, [&out](const auto& field) {
        using Field = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, std::string>) {
          AppendCsvCell(field, out);
        } else if constexpr (std::is_same_v<Field, std::vector<std::uint8_t>>) {
          AppendHex(field, out);
        } else {
          AppendNumber(field, out);
        }
      });
    }
    out += "\r\n";
    return;
  }
  // Only the fields the row's kind of record has, in the columns' order.
  nlohmann::ordered_json object;
  object["kind"] = KindName(row);
  object["id"] = row.Id;
  for (const RecordColumn& column : RecordColumns) {
    if (!column.Exported) continue;
    VisitField(column, row, [&](const auto& field) {
      using Field = std::decay_t<decltype(field)>;
      if constexpr (std::is_same_v<Field, std::vector<std::uint8_t>>) {
        object[column.Name] = ToHex(field);
      } else {
        object[column.Name] = field;
      }
    });
  }
  // Bytes that are not UTF-8 (a record written before station names were checked) become
  // U+FFFD instead of ending the export.
  out += EscapeOtherControls(
      object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  out += '\n';
}

}  // namespace tavrin::records

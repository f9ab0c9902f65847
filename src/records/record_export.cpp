#include "records/record_export.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/record_columns.h"

namespace tavrin::records {

namespace {

// One field's value as text, and whether it is a number (JSON leaves numbers unquoted).
struct Value {
  std::string Text;
  bool Number = false;
};

// The value of `column` in `row`; null when the row's kind of record has no such field.
std::optional<Value> ValueOf(const RecordColumn& column, const RecordRow& row) {
  if (!Has(column, row.Kind)) return std::nullopt;
  Value value;
  const auto use = [&value](const auto& field) {
    using Field = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<Field, std::string>) {
      value.Text = field;
    } else if constexpr (std::is_same_v<Field, std::vector<std::uint8_t>>) {
      value.Text = ToHex(field);
    } else {
      value = {std::to_string(field), true};
    }
  };
  VisitField(column, row, use);
  return value;
}

const char* KindName(const RecordRow& row) {
  return row.Kind == RecordRow::Type::Run ? "run" : "import";
}

// A text cell as a spreadsheet takes it: control characters escaped (line breaks stay), a
// leading apostrophe where the text would start a formula, then RFC 4180: a cell with a
// comma, a quote or a line break is quoted, quotes doubled.
std::string CsvText(const std::string& field) {
  std::string text = Printable(field, true);
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    text.insert(text.begin(), '\'');
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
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
  if (format == ExportFormat::Csv) {
    // Every column, empty where the row's kind of record has no such field.
    std::string line = std::string(KindName(row)) + ',' + std::to_string(row.Id);
    for (const RecordColumn& column : RecordColumns) {
      if (!column.Exported) continue;
      line += ',';
      if (const std::optional<Value> value = ValueOf(column, row)) {
        line += value->Number ? value->Text : CsvText(value->Text);
      }
    }
    return line + "\r\n";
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
  return EscapeOtherControls(
             object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) +
         "\n";
}

}  // namespace tavrin::records

#include "records/record_export.h"

#include <cstdio>
#include <optional>
#include <type_traits>
#include <vector>

#include "records/record_columns.h"

namespace tavrin::records {

namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += Digits[byte >> 4];
    text += Digits[byte & 0xF];
  }
  return text;
}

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
      value.Text = Hex(field);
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

// RFC 4180: a field with a comma, a quote or a line break is quoted, quotes doubled.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;  // UTF-8 passes through whole
        }
    }
  }
  return out + '"';
}

}  // namespace

std::string ExportHeader(ExportFormat format) {
  if (format == ExportFormat::Json) return {};
  std::string header = "\xEF\xBB\xBFkind,id";
  for (const RecordColumn& column : RecordColumns) header += std::string(",") + column.Name;
  return header + "\r\n";
}

std::string ExportRow(ExportFormat format, const RecordRow& row) {
  if (format == ExportFormat::Csv) {
    // Every column, empty where the row's kind of record has no such field.
    std::string line = std::string(KindName(row)) + ',' + std::to_string(row.Id);
    for (const RecordColumn& column : RecordColumns) {
      line += ',';
      if (const std::optional<Value> value = ValueOf(column, row)) line += CsvField(value->Text);
    }
    return line + "\r\n";
  }
  // Only the fields the row's kind of record has.
  std::string line = "{\"kind\":" + JsonString(KindName(row)) + ",\"id\":" + std::to_string(row.Id);
  for (const RecordColumn& column : RecordColumns) {
    const std::optional<Value> value = ValueOf(column, row);
    if (!value) continue;
    line += ',' + JsonString(column.Name) + ':' +
            (value->Number ? value->Text : JsonString(value->Text));
  }
  return line + "}\n";
}

}  // namespace tavrin::records

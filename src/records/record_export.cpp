#include "records/record_export.h"

#include <array>
#include <cstdio>
#include <vector>

namespace tavrin::records {

namespace {

constexpr std::array<const char*, 22> Columns = {"kind",
                                                 "id",
                                                 "station",
                                                 "time",
                                                 "outcome",
                                                 "message",
                                                 "run_number",
                                                 "model",
                                                 "product_name",
                                                 "serial",
                                                 "language_mask",
                                                 "default_language",
                                                 "clear_print_count",
                                                 "clear_charge_count",
                                                 "splice_allowed",
                                                 "splice",
                                                 "block",
                                                 "instance_id",
                                                 "folder",
                                                 "file_type",
                                                 "files_sent",
                                                 "bytes_sent"};

// One value and whether it is a number (JSON leaves numbers unquoted).
struct Value {
  std::string Text;
  bool Number = false;
};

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

Value Number(std::int64_t value) { return {std::to_string(value), true}; }
Value Text(std::string text) { return {std::move(text), false}; }

std::vector<Value> Values(const RecordRow& row) {
  if (row.Kind == RecordRow::Type::Run) {
    const RunRecord& r = row.Run;
    return {Text("run"),
            Number(row.Id),
            Text(r.Station),
            Text(r.Time),
            Text(r.Outcome),
            Text(r.Message),
            Number(r.RunNumber),
            Number(r.Model),
            Text(r.ProductName),
            Text(r.Serial),
            Number(r.LanguageMask),
            Text(r.DefaultLanguage),
            Number(r.ClearPrintCount),
            Number(r.ClearChargeCount),
            Number(r.SpliceAllowed),
            Text(r.Splice),
            Text(Hex(r.Block)),
            Text(r.InstanceId),
            Text(""),
            Text(""),
            Text(""),
            Text("")};
  }
  const ImportRecord& i = row.Import;
  return {Text("import"),     Number(row.Id),   Text(i.Station),
          Text(i.Time),       Text(i.Outcome),  Text(i.Message),
          Text(""),           Text(""),         Text(""),
          Text(""),           Text(""),         Text(""),
          Text(""),           Text(""),         Text(""),
          Text(""),           Text(""),         Text(""),
          Text(i.Folder),     Text(i.FileType), Number(i.FilesSent),
          Number(i.BytesSent)};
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
  std::string header = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    if (i != 0) header += ',';
    header += Columns[i];
  }
  return header + "\r\n";
}

std::string ExportRow(ExportFormat format, const RecordRow& row) {
  const std::vector<Value> values = Values(row);
  std::string line;
  if (format == ExportFormat::Csv) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i != 0) line += ',';
      line += CsvField(values[i].Text);
    }
    return line + "\r\n";
  }
  line = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].Text.empty() && !values[i].Number && row.Kind == RecordRow::Type::Import &&
        i >= 6 && i <= 17) {
      continue;  // a run's columns that an import does not have
    }
    if (row.Kind == RecordRow::Type::Run && i >= 18) continue;  // and the reverse
    if (line.size() > 1) line += ',';
    line += JsonString(Columns[i]);
    line += ':';
    line += values[i].Number ? values[i].Text : JsonString(values[i].Text);
  }
  return line + "}\n";
}

}  // namespace tavrin::records

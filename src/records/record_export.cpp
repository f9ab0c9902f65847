#include "records/record_export.h"

#include <array>
#include <cstdio>
#include <vector>

namespace tavrin::records {

namespace {

constexpr std::array<const char*, 22> kColumns = {"kind",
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
  std::string text;
  bool number = false;
};

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

Value Number(std::int64_t value) { return {std::to_string(value), true}; }
Value Text(std::string text) { return {std::move(text), false}; }

std::vector<Value> Values(const RecordRow& row) {
  if (row.kind == RecordRow::Kind::Run) {
    const RunRecord& r = row.run;
    return {Text("run"),
            Number(row.id),
            Text(r.station),
            Text(r.time),
            Text(r.outcome),
            Text(r.message),
            Number(r.runNumber),
            Number(r.model),
            Text(r.productName),
            Text(r.serial),
            Number(r.languageMask),
            Text(r.defaultLanguage),
            Number(r.clearPrintCount),
            Number(r.clearChargeCount),
            Number(r.spliceAllowed),
            Text(r.splice),
            Text(Hex(r.block)),
            Text(r.instanceId),
            Text(""),
            Text(""),
            Text(""),
            Text("")};
  }
  const ImportRecord& i = row.import;
  return {Text("import"),     Number(row.id),   Text(i.station),
          Text(i.time),       Text(i.outcome),  Text(i.message),
          Text(""),           Text(""),         Text(""),
          Text(""),           Text(""),         Text(""),
          Text(""),           Text(""),         Text(""),
          Text(""),           Text(""),         Text(""),
          Text(i.folder),     Text(i.fileType), Number(i.filesSent),
          Number(i.bytesSent)};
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
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (i != 0) header += ',';
    header += kColumns[i];
  }
  return header + "\r\n";
}

std::string ExportRow(ExportFormat format, const RecordRow& row) {
  const std::vector<Value> values = Values(row);
  std::string line;
  if (format == ExportFormat::Csv) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i != 0) line += ',';
      line += CsvField(values[i].text);
    }
    return line + "\r\n";
  }
  line = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].text.empty() && !values[i].number && row.kind == RecordRow::Kind::Import &&
        i >= 6 && i <= 17) {
      continue;  // a run's columns that an import does not have
    }
    if (row.kind == RecordRow::Kind::Run && i >= 18) continue;  // and the reverse
    if (line.size() > 1) line += ',';
    line += JsonString(kColumns[i]);
    line += ':';
    line += values[i].number ? values[i].text : JsonString(values[i].text);
  }
  return line + "}\n";
}

}  // namespace tavrin::records

/*
 * Builds the SQL text for storing and reading records from the RecordColumns table, and converts
 * bytes to and from hexadecimal. InsertStatement and ReadRowsQuery walk that table in its own
 * order, as do BindValues and ReadFields in the header, so the positions of values and columns
 * agree. ReadRowsQuery joins two halves made by SelectOf, which asks TypeOf what to put in for a
 * column its table lacks.
 */
#include "records/record_columns.h"

#include <array>
#include <optional>

namespace tavrin::records {

namespace {

// The alternative held by the variant settles the type, so no record is needed and the member
// pointer is never followed. Booleans and integers of either width end up as Number.
template <class Record>
std::optional<ColumnType> TypeOfField(const FieldOf<Record>& field) {
  return std::visit(
      [](auto member) -> std::optional<ColumnType> {
        if constexpr (std::is_same_v<decltype(member), std::monostate>) {
          return std::nullopt;
        } else {
          using Value = MemberValue<decltype(member)>;
          if constexpr (std::is_same_v<Value, std::string>) return ColumnType::Text;
          if constexpr (std::is_same_v<Value, std::vector<std::uint8_t>>) return ColumnType::Bytes;
          return ColumnType::Number;
        }
      },
      field);
}

const char* TableOf(RecordRow::Type kind) {
  return kind == RecordRow::Type::Run ? "production_runs" : "imports";
}

// One half of the read query: the records of one table with the other table's columns as
// '' or 0, so that both halves have the same columns.
std::string SelectOf(RecordRow::Type kind, const SqlDialect& d) {
  const bool run = kind == RecordRow::Type::Run;
  // ReadRecordRow depends on these two coming first: it takes column 0 as the kind, 0 for a run,
  // and column 1 as the id.
  std::string sql = std::string("SELECT ") + (run ? "0" : "1") + " AS kind, id";
  for (const RecordColumn& column : RecordColumns) {
    const ColumnType type = TypeOf(column);
    std::string value;
    if (!Has(column, kind)) {
      value = type == ColumnType::Number ? "0" : "''";
    } else {
      value = type == ColumnType::Bytes ? d.Hex(column.Name) : column.Name;
    }
    sql += ", " + value + " AS " + column.Name;
  }
  sql += std::string(" FROM ") + TableOf(kind);
  const std::string since = d.Parameter(1), until = d.Parameter(2), serial = d.Parameter(3),
                    station = d.Parameter(4), slot = d.Parameter(5), batch = d.Parameter(6);
  // A NULL parameter makes its condition true. Imports have no serial, slot or batch, so a value
  // given for one of these leaves the imports half without rows.
  sql +=
      " WHERE (" + since + " IS NULL OR time >= " + since + ") AND (" + until +
      " IS NULL OR time <= " + until + ") AND " +
      (run ? "(" + serial + " IS NULL OR serial = " + serial + ")" : serial + " IS NULL") +
      " AND (" + station + " IS NULL OR station = " + station + ") AND " +
      // Cast: PostgreSQL's parameters go as text.
      (run ? "(" + slot + " IS NULL OR slot = CAST(" + slot + " AS INTEGER))" : slot + " IS NULL") +
      " AND " + (run ? "(" + batch + " IS NULL OR batch = " + batch + ")" : batch + " IS NULL");
  return sql;
}

}  // namespace

ColumnType TypeOf(const RecordColumn& column) {
  // The import's field is asked only when runs lack the column.
  const std::optional<ColumnType> run = TypeOfField(column.Run);
  return run ? *run : TypeOfField(column.Import).value_or(ColumnType::Number);
}

std::string InsertStatement(RecordRow::Type kind, const SqlDialect& dialect) {
  std::string names, values;
  int number = 0;
  for (const RecordColumn& column : RecordColumns) {
    if (!Has(column, kind)) continue;
    // After the increment, number is the 1-based position of this column among those the record
    // has. For an import, message is 4 and folder is 5, as the run columns between them are
    // skipped.
    if (number++ != 0) {
      names += ", ";
      values += ", ";
    }
    names += column.Name;
    values += dialect.Parameter(number);
  }
  return std::string("INSERT INTO ") + TableOf(kind) + " (" + names + ") VALUES (" + values + ")";
}

std::string ReadRowsQuery(const SqlDialect& dialect) {
  // The ORDER BY sorts the joined result: at equal times runs come before imports, then the lower
  // id first.
  return SelectOf(RecordRow::Type::Run, dialect) + " UNION ALL " +
         SelectOf(RecordRow::Type::Import, dialect) + " ORDER BY time, kind, id";
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = Digits[bytes[i] >> 4];
    text[2 * i + 1] = Digits[bytes[i] & 0xF];
  }
  return text;
}

std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  FromHex(hex, bytes);
  return bytes;
}

void FromHex(std::string_view hex, std::vector<std::uint8_t>& bytes) {
  // A digit's value by its byte, 0 for anything else: a table, as a million exported runs
  // each carry a block.
  static constexpr std::array<std::uint8_t, 256> Values = [] {
    std::array<std::uint8_t, 256> values{};
    for (std::uint8_t c = 0; c < 10; ++c) values[std::size_t{'0'} + c] = c;
    for (std::uint8_t c = 0; c < 6; ++c) {
      values[std::size_t{'a'} + c] = static_cast<std::uint8_t>(10 + c);
      values[std::size_t{'A'} + c] = static_cast<std::uint8_t>(10 + c);
    }
    return values;
  }();
  const auto value = [&hex](std::size_t at) { return Values[static_cast<unsigned char>(hex[at])]; };
  // An odd last digit is dropped: "abc" gives the single byte 0xAB.
  bytes.resize(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(value(2 * i) * 16 + value(2 * i + 1));
  }
}

}  // namespace tavrin::records

#pragma once
// The recorded fields, listed once: each column's name, the records that have it (runs,
// imports or both), and the field it holds, whose type says whether it is a number, a text
// or bytes. The back ends' INSERT statements and their query that reads the records back,
// the reading of a row and both exporters all go through this one table.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "records/records.h"

namespace tavrin::records {

enum class ColumnType { Number, Text, Bytes };

// The field of `Record` a column holds; monostate when that record has no such field.
template <class Record>
using FieldOf = std::variant<std::monostate, std::string Record::*, std::int32_t Record::*,
                             std::uint32_t Record::*, std::int64_t Record::*, bool Record::*,
                             std::vector<std::uint8_t> Record::*>;

// The type of the field a pointer to member points to.
template <class Member>
struct MemberValueOf;
template <class Value, class Record>
struct MemberValueOf<Value Record::*> {
  using Type = Value;
};
template <class Member>
using MemberValue = typename MemberValueOf<Member>::Type;

struct RecordColumn {
  const char* Name;
  FieldOf<RunRecord> Run;
  FieldOf<ImportRecord> Import;
  // In the exports too; a column kept out of them leaves the files that others read as
  // they were.
  bool Exported = true;
};

// In the order of the exports; the read query returns kind (0 run, 1 import) and id first,
// then these. A new column goes at the end of the runs' or the imports' part.
inline constexpr RecordColumn RecordColumns[] = {
    {"station", &RunRecord::Station, &ImportRecord::Station},
    {"time", &RunRecord::Time, &ImportRecord::Time},
    {"outcome", &RunRecord::Outcome, &ImportRecord::Outcome},
    {"message", &RunRecord::Message, &ImportRecord::Message},
    {"run_number", &RunRecord::RunNumber, {}},
    {"model", &RunRecord::Model, {}},
    {"product_name", &RunRecord::ProductName, {}},
    {"serial", &RunRecord::Serial, {}},
    {"language_mask", &RunRecord::LanguageMask, {}},
    {"default_language", &RunRecord::DefaultLanguage, {}},
    {"clear_print_count", &RunRecord::ClearPrintCount, {}},
    {"clear_charge_count", &RunRecord::ClearChargeCount, {}},
    {"splice_allowed", &RunRecord::SpliceAllowed, {}},
    {"splice", &RunRecord::Splice, {}},
    {"block", &RunRecord::Block, {}},
    {"instance_id", &RunRecord::InstanceId, {}},
    {"names_device", &RunRecord::NamesDevice, {}},
    {"slot", &RunRecord::Slot, {}},
    {"usb_port", &RunRecord::UsbPort, {}},
    {"run_id", &RunRecord::RunId, {}, false},
    {"batch", &RunRecord::Batch, {}, false},
    {"folder", {}, &ImportRecord::Folder},
    {"file_type", {}, &ImportRecord::FileType},
    {"files_sent", {}, &ImportRecord::FilesSent},
    {"bytes_sent", {}, &ImportRecord::BytesSent},
};

template <class Record>
const FieldOf<Record>& FieldIn(const RecordColumn& column) {
  if constexpr (std::is_same_v<Record, RunRecord>) {
    return column.Run;
  } else {
    return column.Import;
  }
}

template <class Record>
bool Has(const RecordColumn& column) {
  return FieldIn<Record>(column).index() != 0;
}

inline bool Has(const RecordColumn& column, RecordRow::Type kind) {
  return kind == RecordRow::Type::Run ? Has<RunRecord>(column) : Has<ImportRecord>(column);
}

ColumnType TypeOf(const RecordColumn& column);

// Calls `use` with the field's value: a std::int64_t for a number, a const std::string& for
// a text, the const std::vector<std::uint8_t>& for bytes.
template <class Record, class Use>
void VisitField(const FieldOf<Record>& field, const Record& record, Use&& use) {
  std::visit(
      [&](auto member) {
        if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
          using Value = MemberValue<decltype(member)>;
          if constexpr (std::is_same_v<Value, std::string> ||
                        std::is_same_v<Value, std::vector<std::uint8_t>>) {
            use(record.*member);
          } else {
            use(static_cast<std::int64_t>(record.*member));
          }
        }
      },
      field);
}

// The same for the field of `column` in `row`; nothing when the row's record has none.
template <class Use>
void VisitField(const RecordColumn& column, const RecordRow& row, Use&& use) {
  if (row.Kind == RecordRow::Type::Run) {
    VisitField(column.Run, row.Run, use);
  } else {
    VisitField(column.Import, row.Import, use);
  }
}

// The values of one new row of `record`'s table, in the column order of InsertStatement.
template <class Record, class Bind>
void BindValues(const Record& record, Bind&& bind) {
  for (const RecordColumn& column : RecordColumns) {
    if (Has<Record>(column)) VisitField(FieldIn<Record>(column), record, bind);
  }
}

// How a back end's SQL spells a parameter and the hexadecimal text of bytes.
struct SqlDialect {
  std::string (*Parameter)(int number);  // from 1
  std::string (*Hex)(std::string_view column);
};

// "INSERT INTO production_runs (station, time, ...) VALUES (...)", or imports.
std::string InsertStatement(RecordRow::Type kind, const SqlDialect& dialect);

// Every run and import in the order of their times, filtered by the parameters 1 to 6
// (since, until, serial, station, slot, batch; NULL for no bound): kind, id, then RecordColumns,
// bytes as hexadecimal text, the columns a record does not have as '' or 0.
std::string ReadRowsQuery(const SqlDialect& dialect);

// Bytes as lower-case hexadecimal text, and back.
std::string ToHex(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> FromHex(std::string_view hex);
// The same into `bytes`, whose memory is used again.
void FromHex(std::string_view hex, std::vector<std::uint8_t>& bytes);

// Column `at` of `columns` into `text`. Columns that lend their text as a view (View(i))
// are copied into the memory `text` has already, so that a row read into the same record
// again and again allocates nothing.
template <class Columns>
void ReadText(const Columns& columns, int at, std::string& text) {
  if constexpr (requires { columns.View(at); }) {
    text.assign(columns.View(at));
  } else {
    text = columns.Text(at);
  }
}

template <class Columns>
void ReadBytes(const Columns& columns, int at, std::vector<std::uint8_t>& bytes) {
  if constexpr (requires { columns.View(at); }) {
    FromHex(columns.View(at), bytes);
  } else {
    bytes = FromHex(columns.Text(at));
  }
}

template <class Record, class Columns>
void ReadFields(const Columns& columns, Record& record) {
  int index = 2;
  for (const RecordColumn& column : RecordColumns) {
    const int at = index++;
    std::visit(
        [&](auto member) {
          if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
            using Value = MemberValue<decltype(member)>;
            if constexpr (std::is_same_v<Value, std::string>) {
              ReadText(columns, at, record.*member);
            } else if constexpr (std::is_same_v<Value, std::vector<std::uint8_t>>) {
              ReadBytes(columns, at, record.*member);
            } else if constexpr (std::is_same_v<Value, bool>) {
              record.*member = columns.Int(at) != 0;
            } else {
              record.*member = static_cast<Value>(columns.Int(at));
            }
          }
        },
        FieldIn<Record>(column));
  }
}

// One row of ReadRowsQuery from `columns`, which answers Text(i) and Int(i), into `row`:
// the back ends read every row of a query into one RecordRow, the other kind's part
// emptied.
template <class Columns>
void ReadRecordRow(const Columns& columns, RecordRow& row) {
  row.Kind = columns.Int(0) == 0 ? RecordRow::Type::Run : RecordRow::Type::Import;
  row.Id = columns.Int(1);
  if (row.Kind == RecordRow::Type::Run) {
    ReadFields(columns, row.Run);
    row.Import = {};
  } else {
    ReadFields(columns, row.Import);
    row.Run = {};
  }
}

template <class Columns>
RecordRow ReadRecordRow(const Columns& columns) {
  RecordRow row;
  ReadRecordRow(columns, row);
  return row;
}

}  // namespace tavrin::records

#pragma once
// What both back ends share for reading records back: the column order of the rows they
// return and the hexadecimal form the block comes back in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace tavrin::records {

// Columns of the rows that ForEachRecord reads, in this order: kind (0 run, 1 import), id,
// station, time, outcome, message, run_number, model, product_name, serial, language_mask,
// default_language, clear_print_count, clear_charge_count, splice_allowed, splice,
// block (hex), instance_id, folder, file_type, files_sent, bytes_sent.
inline constexpr int RowColumns = 22;

std::vector<std::uint8_t> FromHex(std::string_view hex);

// One row in that column order from `columns`, which answers Text(i) and Int(i).
template <class Columns>
RecordRow ReadRecordRow(const Columns& columns) {
  RecordRow row;
  row.Kind = columns.Int(0) == 0 ? RecordRow::Type::Run : RecordRow::Type::Import;
  row.Id = columns.Int(1);
  if (row.Kind == RecordRow::Type::Run) {
    RunRecord& run = row.Run;
    run.Station = columns.Text(2);
    run.Time = columns.Text(3);
    run.Outcome = columns.Text(4);
    run.Message = columns.Text(5);
    run.RunNumber = static_cast<std::int32_t>(columns.Int(6));
    run.Model = static_cast<int>(columns.Int(7));
    run.ProductName = columns.Text(8);
    run.Serial = columns.Text(9);
    run.LanguageMask = static_cast<std::uint32_t>(columns.Int(10));
    run.DefaultLanguage = columns.Text(11);
    run.ClearPrintCount = columns.Int(12) != 0;
    run.ClearChargeCount = columns.Int(13) != 0;
    run.SpliceAllowed = columns.Int(14) != 0;
    run.Splice = columns.Text(15);
    run.Block = FromHex(columns.Text(16));
    run.InstanceId = columns.Text(17);
  } else {
    ImportRecord& entry = row.Import;
    entry.Station = columns.Text(2);
    entry.Time = columns.Text(3);
    entry.Outcome = columns.Text(4);
    entry.Message = columns.Text(5);
    entry.Folder = columns.Text(18);
    entry.FileType = columns.Text(19);
    entry.FilesSent = static_cast<std::int32_t>(columns.Int(20));
    entry.BytesSent = columns.Int(21);
  }
  return row;
}

}  // namespace tavrin::records

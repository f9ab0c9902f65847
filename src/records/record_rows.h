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
inline constexpr int kRowColumns = 22;

std::vector<std::uint8_t> FromHex(std::string_view hex);

// One row in that column order from `columns`, which answers Text(i) and Int(i).
template <class Columns>
RecordRow ReadRecordRow(const Columns& columns) {
  RecordRow row;
  row.kind = columns.Int(0) == 0 ? RecordRow::Kind::Run : RecordRow::Kind::Import;
  row.id = columns.Int(1);
  if (row.kind == RecordRow::Kind::Run) {
    RunRecord& run = row.run;
    run.station = columns.Text(2);
    run.time = columns.Text(3);
    run.outcome = columns.Text(4);
    run.message = columns.Text(5);
    run.runNumber = static_cast<std::int32_t>(columns.Int(6));
    run.model = static_cast<int>(columns.Int(7));
    run.productName = columns.Text(8);
    run.serial = columns.Text(9);
    run.languageMask = static_cast<std::uint32_t>(columns.Int(10));
    run.defaultLanguage = columns.Text(11);
    run.clearPrintCount = columns.Int(12) != 0;
    run.clearChargeCount = columns.Int(13) != 0;
    run.spliceAllowed = columns.Int(14) != 0;
    run.splice = columns.Text(15);
    run.block = FromHex(columns.Text(16));
    run.instanceId = columns.Text(17);
  } else {
    ImportRecord& entry = row.import;
    entry.station = columns.Text(2);
    entry.time = columns.Text(3);
    entry.outcome = columns.Text(4);
    entry.message = columns.Text(5);
    entry.folder = columns.Text(18);
    entry.fileType = columns.Text(19);
    entry.filesSent = static_cast<std::int32_t>(columns.Int(20));
    entry.bytesSent = columns.Int(21);
  }
  return row;
}

}  // namespace tavrin::records

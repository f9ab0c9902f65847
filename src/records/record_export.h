#pragma once
// Recorded runs and imports as text for other programs: CSV that a spreadsheet opens
// (UTF-8 with a byte order mark, RFC 4180 quoting, CR LF) and JSON lines for scripts.
// Every recorded field is a column; a run leaves the import columns empty and the reverse.

#include <string>

#include "records/records.h"

namespace tavrin::records {

enum class ExportFormat { Csv, Json };

// What goes before the first row: the byte order mark (for a file a spreadsheet opens) and
// the header line for CSV, nothing for JSON lines.
std::string ExportHeader(ExportFormat format, bool byteOrderMark = true);
std::string ExportRow(ExportFormat format, const RecordRow& row);
// The same row added to the end of `out`: a writer of many rows fills one buffer.
void AppendExportRow(ExportFormat format, const RecordRow& row, std::string& out);

}  // namespace tavrin::records

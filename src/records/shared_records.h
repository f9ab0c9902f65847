#pragma once
// One store's records shared by the threads of one program, one call at a time: a line
// station's workers go through one server connection, not one each, so that a line of many
// stations needs few server connections (and a pooler few client slots).

#include <functional>
#include <memory>
#include <string>

#include "records/records.h"

namespace tavrin::records {

using RecordsOpener = std::function<std::unique_ptr<Records>(std::string& error)>;

// An opener whose records all share one Records that `open` gives on the first open: each
// call waits for the one before it (no call outlasts its own bound, so no wait is unbounded)
// and a lost connection is made afresh by the next call, as with records of one's own. Each
// records so opened keeps its own LastError, and tells Made only when one of its own calls
// made the store. Calls hold the connection only for their length: a ForEachRecord row
// callback must not call the records.
RecordsOpener SharedRecords(RecordsOpener open);

}  // namespace tavrin::records

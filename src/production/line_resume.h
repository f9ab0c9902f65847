#pragma once
// A line station's batch across its starts: what the records hold of the batch's runs (the
// printers configured, the serials held for printers), and the batch's settings as one text
// that the next start of the batch compares with its own.

#include <map>
#include <optional>
#include <string>

#include "core/configuration_form.h"
#include "core/serial_number.h"
#include "records/records.h"

namespace tavrin {

struct BatchRecall {
  // Printers known by their own USB serial: instance → serial.
  std::map<std::u16string, std::u16string> Configured;  // given (or checked as given)
  std::map<std::u16string, std::u16string> Held;        // unconfirmed, not settled since
  int ConfiguredEarlier = 0;                            // serials given in the batch
  // The highest serial of the batch with the prefix of the first serial it was asked about.
  std::optional<SerialNumber> Highest;
};

// The runs of `batch` at `station`, in the order of their times: a serial's latest word
// counts (a success or a supervisor's word settles an unconfirmed run). `first`: whose
// prefix Highest is of. Nullopt when the records cannot be read.
std::optional<BatchRecall> RecallBatch(records::Records& records, const std::string& station,
                                       const std::string& batch, const SerialNumber& first);

// The form's batch settings, a "key = value" line each under the profile's key names.
std::string BatchSettingsText(const ConfigurationForm& form);

// What differs from `before` to `after` (both BatchSettingsText), "key old -> new" joined by
// "; "; empty when nothing does.
std::string BatchSettingsChange(const std::string& before, const std::string& after);

}  // namespace tavrin

#pragma once
// What one press of "生产设置" sends, built once from the form: the configuration block,
// the log line, the summary and the production records all read it.

#include <cstdint>
#include <string>

#include "core/catalogue.h"
#include "core/configuration_block.h"
#include "core/configuration_form.h"
#include "records/records.h"

namespace tavrin {

// The block's inputs as they are sent (the configuration block is built from this record
// itself), and the default language's key word for the log, the summary and the records.
struct PressRecord : BlockInputs {
  std::u16string DefaultLanguage;  // key word of the default language's row
};

// The form's values with `serial` and `systemTime`. The mask keeps only bits that stand for
// a language; the default language's key word is empty when its row does not exist.
PressRecord BuildPressRecord(const ConfigurationForm& form, const std::u16string& serial,
                             const std::u16string& systemTime);

// The press's fields in the form the production records keep (the run's own fields, such
// as station and outcome, are left to the caller).
records::RunRecord RunRecordOf(const PressRecord& press);

// The 36 splice values of the three rows, space-separated, as the records keep them.
std::string SpliceText(const SpliceTable& splice);

}  // namespace tavrin

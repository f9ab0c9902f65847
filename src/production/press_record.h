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

struct PressRecord {
  std::u16string ProductName;
  std::u16string Serial;
  std::u16string TimeText;  // the same text sent as system time
  std::uint32_t LanguageMask = 1;
  int DefaultLanguageIndex = 0;
  std::u16string DefaultLanguage;  // key word of the default language's row
  bool ClearPrintCount = true;
  bool ClearChargeCount = true;
  bool SpliceAllowed = false;  // long forms, with all three splice rows
  SpliceTable Splice = DefaultSpliceTable();
};

// The form's values with `serial` and `timeText`. The mask keeps only bits that stand for
// a language; the default language's key word is empty when its row does not exist.
PressRecord BuildPressRecord(const ConfigurationForm& form, const std::u16string& serial,
                             const std::u16string& timeText);

BlockInputs BlockInputsOf(const PressRecord& press);

// The press's fields in the form the production records keep (the run's own fields, such
// as station and outcome, are left to the caller).
records::RunRecord RunRecordOf(const PressRecord& press);

// The 36 splice values of the three rows, space-separated, as the records keep them.
std::string SpliceText(const SpliceTable& splice);

}  // namespace tavrin

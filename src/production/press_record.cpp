/*
 * Gathers one press's values from the form, then turns them into the records' form.
 * BuildPressRecord takes the serial and time from its caller, not from the form. RunRecordOf
 * converts the texts to UTF-8 and flattens the splice table through SpliceText.
 */
#include "production/press_record.h"

#include "core/text.h"

namespace tavrin {

PressRecord BuildPressRecord(const ConfigurationForm& form, const std::u16string& serial,
                             const std::u16string& systemTime) {
  PressRecord press;
  press.ProductName = ProductName(form);
  press.Serial = serial;
  press.SystemTime = systemTime;
  // Bits above row 28 stand for no language; they are neither sent nor counted.
  press.LanguageMask = form.LanguageMask & AllLanguagesMask;
  press.DefaultLanguageIndex = form.DefaultLanguageIndex;
  // An index outside the table is still kept above; only its key word stays empty.
  if (form.DefaultLanguageIndex >= 0 && form.DefaultLanguageIndex < LanguageCount) {
    press.DefaultLanguage =
        Widen(LanguageTable[static_cast<std::size_t>(form.DefaultLanguageIndex)].KeyWord);
  }
  press.ClearPrintCount = form.ClearPrintCount;
  press.ClearChargeCount = form.ClearChargeCount;
  press.SpliceAllowed = form.SpliceAllowed;
  press.Splice = form.Splice;
  return press;
}

std::string SpliceText(const SpliceTable& splice) {
  std::string text;
  for (const SpliceRow& row : splice) {
    for (const auto value : row) {
      // The space goes before each value but the first, row starts included: rows beginning 1 2
      // run on as "1 2 ...", with no mark between rows.
      if (!text.empty()) text += ' ';
      text += std::to_string(value);
    }
  }
  return text;
}

records::RunRecord RunRecordOf(const PressRecord& press) {
  records::RunRecord run;
  run.ProductName = ToUtf8(press.ProductName);
  run.Serial = ToUtf8(press.Serial);
  run.Time = ToUtf8(press.SystemTime);
  run.LanguageMask = press.LanguageMask;
  run.DefaultLanguage = ToUtf8(press.DefaultLanguage);
  run.ClearPrintCount = press.ClearPrintCount;
  run.ClearChargeCount = press.ClearChargeCount;
  run.SpliceAllowed = press.SpliceAllowed;
  // Written even when SpliceAllowed is false.
  run.Splice = SpliceText(press.Splice);
  return run;
}

}  // namespace tavrin

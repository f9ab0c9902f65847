#include "production/press_record.h"

#include "core/text.h"

namespace tavrin {

PressRecord BuildPressRecord(const ConfigurationForm& form, const std::u16string& serial,
                             const std::u16string& timeText) {
  PressRecord press;
  press.productName = ProductName(form);
  press.serial = serial;
  press.timeText = timeText;
  // Bits above row 28 stand for no language; they are neither sent nor counted.
  press.languageMask = form.LanguageMask & kAllLanguagesMask;
  press.defaultLanguageIndex = form.DefaultLanguageIndex;
  if (form.DefaultLanguageIndex >= 0 && form.DefaultLanguageIndex < kLanguageCount) {
    press.defaultLanguage =
        Widen(LanguageTable[static_cast<std::size_t>(form.DefaultLanguageIndex)].keyWord);
  }
  press.clearPrintCount = form.ClearPrintCount;
  press.clearChargeCount = form.ClearChargeCount;
  press.spliceAllowed = form.SpliceAllowed;
  press.splice = form.Splice;
  return press;
}

BlockInputs BlockInputsOf(const PressRecord& press) {
  BlockInputs inputs;
  inputs.productName = press.productName;
  inputs.serial = press.serial;
  inputs.systemTime = press.timeText;
  inputs.languageMask = press.languageMask;
  inputs.defaultLanguageIndex = press.defaultLanguageIndex;
  inputs.clearPrintCount = press.clearPrintCount;
  inputs.clearChargeCount = press.clearChargeCount;
  inputs.spliceAllowed = press.spliceAllowed;
  inputs.splice = press.splice;
  return inputs;
}

std::string SpliceText(const SpliceTable& splice) {
  std::string text;
  for (const SpliceRow& row : splice) {
    for (const auto value : row) {
      if (!text.empty()) text += ' ';
      text += std::to_string(value);
    }
  }
  return text;
}

records::RunRecord RunRecordOf(const PressRecord& press) {
  records::RunRecord run;
  run.productName = ToUtf8(press.productName);
  run.serial = ToUtf8(press.serial);
  run.time = ToUtf8(press.timeText);
  run.languageMask = press.languageMask;
  run.defaultLanguage = ToUtf8(press.defaultLanguage);
  run.clearPrintCount = press.clearPrintCount;
  run.clearChargeCount = press.clearChargeCount;
  run.spliceAllowed = press.spliceAllowed;
  run.splice = SpliceText(press.splice);
  return run;
}

}  // namespace tavrin

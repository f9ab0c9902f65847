#include "production/configuration_frame.h"

#include "core/catalogue.h"
#include "core/configuration_block.h"

namespace tavrin {

namespace {

ConfigurationFrameResult Refuse(ProductionOutcome outcome, const char16_t* message) {
  ConfigurationFrameResult result;
  result.outcome = outcome;
  result.message = message;
  return result;
}

}  // namespace

ConfigurationFrameResult BuildConfigurationFrame(const ConfigurationForm& form,
                                                 const std::u16string& serial,
                                                 const std::u16string& systemTime) {
  // Bits above row 28 stand for no language; they are neither sent nor counted.
  const std::uint32_t mask = form.LanguageMask & kAllLanguagesMask;
  if (mask == 0) {
    return Refuse(ProductionOutcome::NoLanguage, production_messages::kNoLanguage);
  }
  const int defaultRow = form.DefaultLanguageIndex;
  if (defaultRow < 0 || defaultRow >= kLanguageCount || (mask & (1u << defaultRow)) == 0) {
    return Refuse(ProductionOutcome::DefaultLanguageNotChosen,
                  production_messages::kDefaultLanguage);
  }

  BlockInputs inputs;
  inputs.productName = ProductName(form);
  inputs.serial = serial;
  inputs.systemTime = systemTime;
  inputs.languageMask = mask;
  inputs.defaultLanguageIndex = defaultRow;
  inputs.clearPrintCount = form.ClearPrintCount;
  inputs.clearChargeCount = form.ClearChargeCount;
  inputs.spliceAllowed = form.SpliceAllowed;
  inputs.splice = form.Splice;
  const ConfigurationBlock block = BuildConfigurationBlock(inputs);
  if (block.tooLong) {
    return Refuse(ProductionOutcome::BlockTooLong, production_messages::kBlockTooLong);
  }
  FrameResult frame = BuildTextFrame(block.bytes);
  if (frame.status != FrameStatus::Ok) {
    return Refuse(ProductionOutcome::BlockTooLong, production_messages::kBlockTooLong);
  }
  ConfigurationFrameResult result;
  result.frame = frame.frame;
  return result;
}

}  // namespace tavrin

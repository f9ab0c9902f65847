#include "production/configuration_frame.h"

#include <utility>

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
  PressRecord press = BuildPressRecord(form, serial, systemTime);
  const std::uint32_t mask = press.languageMask;
  if (mask == 0) {
    return Refuse(ProductionOutcome::NoLanguage, production_messages::kNoLanguage);
  }
  const int defaultRow = press.defaultLanguageIndex;
  if (defaultRow < 0 || defaultRow >= kLanguageCount || (mask & (1u << defaultRow)) == 0) {
    return Refuse(ProductionOutcome::DefaultLanguageNotChosen,
                  production_messages::kDefaultLanguage);
  }

  const ConfigurationBlock block = BuildConfigurationBlock(BlockInputsOf(press));
  if (block.tooLong) {
    return Refuse(ProductionOutcome::BlockTooLong, production_messages::kBlockTooLong);
  }
  FrameResult frame = BuildTextFrame(block.bytes);
  if (frame.status != FrameStatus::Ok) {
    return Refuse(ProductionOutcome::BlockTooLong, production_messages::kBlockTooLong);
  }
  ConfigurationFrameResult result;
  result.frame = frame.frame;
  result.press = std::move(press);
  result.block = block.bytes;
  return result;
}

}  // namespace tavrin

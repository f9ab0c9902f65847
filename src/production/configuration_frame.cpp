#include "production/configuration_frame.h"

#include <utility>

#include "core/catalogue.h"
#include "core/configuration_block.h"

namespace tavrin {

namespace {

ConfigurationFrameResult Refuse(ProductionOutcome outcome, const char16_t* message) {
  ConfigurationFrameResult result;
  result.Outcome = outcome;
  result.Message = message;
  return result;
}

}  // namespace

ConfigurationFrameResult BuildConfigurationFrame(const ConfigurationForm& form,
                                                 const std::u16string& serial,
                                                 const std::u16string& systemTime) {
  PressRecord press = BuildPressRecord(form, serial, systemTime);
  const std::uint32_t mask = press.LanguageMask;
  if (mask == 0) {
    return Refuse(ProductionOutcome::NoLanguage, production_messages::NoLanguage);
  }
  const int defaultRow = press.DefaultLanguageIndex;
  if (defaultRow < 0 || defaultRow >= LanguageCount || (mask & (1u << defaultRow)) == 0) {
    return Refuse(ProductionOutcome::DefaultLanguageNotChosen,
                  production_messages::DefaultLanguage);
  }

  const ConfigurationBlock block = BuildConfigurationBlock(press);
  if (block.TooLong) {
    return Refuse(ProductionOutcome::BlockTooLong, production_messages::BlockTooLong);
  }
  FrameResult frame = BuildTextFrame(block.Bytes);
  if (frame.Status != FrameStatus::Ok) {
    return Refuse(ProductionOutcome::BlockTooLong, production_messages::BlockTooLong);
  }
  ConfigurationFrameResult result;
  result.Frame = frame.Frame;
  result.Press = std::move(press);
  result.Block = block.Bytes;
  return result;
}

}  // namespace tavrin

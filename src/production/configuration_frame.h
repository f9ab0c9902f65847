#pragma once
// From a filled form and the serial its run passed, the checks that come after the serial
// step and the configuration frame that carries the block: shared by the production run
// and the command-line twin, so that both refuse and send exactly the same.

#include <cstdint>
#include <string>
#include <vector>

#include "core/configuration_form.h"
#include "device/acl_frame.h"
#include "production/press_record.h"
#include "production/production_outcome.h"

namespace tavrin {

struct ConfigurationFrameResult {
  // Success, NoLanguage, DefaultLanguageNotChosen or BlockTooLong.
  ProductionOutcome Outcome = ProductionOutcome::Success;
  const char16_t* Message = nullptr;  // the run's text for a refusal; null on success
  AclFrame Frame;                     // valid only on success
  PressRecord Press;                  // what the frame carries; valid only on success
  std::vector<std::uint8_t> Block;    // the block's bytes; valid only on success
};

// Checks that at least one language is chosen and that the default language is among
// them, then builds the block (product name of the form, `serial`, `systemTime`) and its
// frame. A block that one frame cannot carry is refused, never cut.
ConfigurationFrameResult BuildConfigurationFrame(const ConfigurationForm& form,
                                                 const std::u16string& serial,
                                                 const std::u16string& systemTime);

}  // namespace tavrin

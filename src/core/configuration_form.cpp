#include "core/configuration_form.h"

#include "core/serial_rules.h"
#include "core/text.h"

namespace tavrin {

ConfigurationForm StartupForm(const LocalTime& now, std::u16string localFolder) {
  ConfigurationForm form;
  form.SerialText = StartSerial(now);
  form.SerialEdited = true;
  form.DeviceTimeText = FormatTimeText(now);
  form.LocalFolder = std::move(localFolder);
  return form;
}

std::u16string ProductName(const ConfigurationForm& form) {
  if (form.ModelIndex == PrivateLabelModelRow) {
    return FormatText("ODM_K%d", form.PrivateLabelIndex + 1);
  }
  return Widen(ModelName(form.ModelIndex));
}

}  // namespace tavrin

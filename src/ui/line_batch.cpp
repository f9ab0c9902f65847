#include "ui/line_batch.h"

#include <variant>

#include "core/clock.h"
#include "core/serial_rules.h"
#include "core/text.h"
#include "production/line_profile.h"

namespace tavrin::ui {

namespace {

class NoView final : public LineView {
 public:
  void Show(const LineEvent& /*event*/) override {}
};

// "FILE:LINE: key "KEY": " for a key of the profile, the line left out when it is not there.
std::string AtKey(const LineProfile& profile, const std::string& key) {
  const auto line = profile.KeyLines.find(key);
  return profile.Name + ":" +
         (line != profile.KeyLines.end() ? std::to_string(line->second) + ":" : std::string()) +
         " key \"" + key + "\": ";
}

}  // namespace

std::optional<LineBatch> ReadLineBatch(const std::filesystem::path& path, std::string& error) {
  const std::optional<LineProfile> profile = ReadLineProfile(path, error);
  if (!profile) return std::nullopt;
  std::optional<ConfigurationForm> form = LineProfileForm(*profile, error);
  if (!form) return std::nullopt;
  LineSettings settings;
  settings.Form = *form;
  settings.Slots = profile->Slots;
  const SystemClock clock;
  NoView view;
  const std::u16string refused = LineStation(settings, view, clock).SettingsError();
  if (!refused.empty()) {
    // The station refuses the first serial by the serial rules, else the slot table.
    const bool serial = std::holds_alternative<SerialRefused>(
        SerialStep({form->SerialText, form->ModelIndex, false, true}));
    error = AtKey(*profile, serial ? "serial" : "slots") + ToUtf8(refused);
    return std::nullopt;
  }
  return LineBatch{profile->Name, *form, profile->Slots};
}

}  // namespace tavrin::ui

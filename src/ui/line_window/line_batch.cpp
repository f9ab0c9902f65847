#include "ui/line_window/line_batch.h"

#include "core/text.h"
#include "production/line_profile.h"

namespace tavrin::ui {

std::optional<LineBatch> ReadLineBatch(const std::filesystem::path& path, std::string& error) {
  const std::optional<LineProfile> profile = ReadLineProfile(path, error);
  if (!profile) return std::nullopt;
  std::optional<ConfigurationForm> form = LineProfileForm(*profile, error);
  if (!form) return std::nullopt;
  if (const std::optional<FormError> refused = RefuseLineSettings(*form, profile->Slots)) {
    error = ProfilePlace(*profile, refused->Key) + refused->Message;
    return std::nullopt;
  }
  return LineBatch{profile->Name, *form, profile->Slots};
}

}  // namespace tavrin::ui

#include "ui/line_window/line_batch.h"

#include "core/text.h"
#include "production/line_profile.h"

namespace tavrin::ui {

std::optional<LineBatch> ReadLineBatch(const std::filesystem::path& path, std::string& error) {
  const std::optional<LineProfile> profile = ReadLineProfile(path, error);
  if (!profile) return std::nullopt;
  // The station's own refusals too, in the profile's words.
  std::optional<ConfigurationForm> form = LineProfileForm(*profile, error);
  if (!form) return std::nullopt;
  std::optional<std::filesystem::path> folder = LineStationFolder(*profile, path, error);
  if (!folder) return std::nullopt;
  return LineBatch{profile->Name,      *form,         profile->Slots, LineProfileBatch(*profile),
                   std::move(*folder), profile->Lease};
}

}  // namespace tavrin::ui

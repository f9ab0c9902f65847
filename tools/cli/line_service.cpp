/*
 * Answers questions about a service request from its options, name and profile, without contacting
 * a service manager.
 */
#include "line_service.h"

#include <optional>

#include "production/line_profile.h"

namespace tavrin::cli {

bool ServiceAsked(const ServiceOptions& options) {
  return !options.Run.empty() || !options.Install.empty() || !options.Remove.empty();
}

std::string ServiceLogName(const std::string& name) { return "TavrinLine-" + name + ".log"; }

std::string ProfileRefusal(const std::string& profile) {
  std::string error;
  const std::optional<LineProfile> read = ReadLineProfile(profile, error);
  // The form is tried only on a profile that was read.
  if (read && LineProfileForm(*read, error)) return {};
  return error;
}

}  // namespace tavrin::cli

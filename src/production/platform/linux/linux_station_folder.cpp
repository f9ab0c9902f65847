/*
 * Names Linux's fixed station folder without creating or checking it.
 */
#include "production/station_folder.h"

namespace tavrin {

std::filesystem::path PlatformStationFolder() { return "/var/lib/tavrin"; }

}  // namespace tavrin

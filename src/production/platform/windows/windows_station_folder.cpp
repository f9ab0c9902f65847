#include "production/station_folder.h"

namespace tavrin {

// The fixed place of the service's data, as the installer makes it.
std::filesystem::path PlatformStationFolder() { return L"C:\\ProgramData\\Tavrin"; }

}  // namespace tavrin

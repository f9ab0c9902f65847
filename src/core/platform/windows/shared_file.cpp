#include "core/shared_file.h"

namespace tavrin {

// The station folder's inherited access entries (granted by the installer) reach every file
// made in it.
void PrepareSharedFile(const std::filesystem::path&) {}

}  // namespace tavrin

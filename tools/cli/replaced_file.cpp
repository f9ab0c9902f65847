#include "replaced_file.h"

#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "commands.h"
#include "core/shared_file.h"

namespace tavrin::cli {

namespace fs = std::filesystem;

bool WriteReplacing(const fs::path& target, const std::function<bool(std::ostream&)>& write,
                    ReplacedFile rights) {
  std::random_device random;
  const fs::path part =
      fs::path(target).concat(".part-" + std::to_string(random()) + std::to_string(random()));
  std::error_code ignored;
  {
    // The rename keeps the part's rights, so they are given to the part.
    if (rights == ReplacedFile::Shared) PrepareSharedFile(part);
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    if (!file) {
      PrintError("cannot write " + part.string());
      return false;
    }
    const bool written = write(file);
    file.close();
    // Renamed before its data are on the disk, a power cut could leave an empty file in the
    // old one's place.
    if (!written || !file || !SyncToDisk(part)) {
      PrintError(target.string() +
                 " was not written whole (the disk may be full); it is left as it was");
      fs::remove(part, ignored);
      return false;
    }
  }
  std::error_code error;
  fs::rename(part, target, error);
  if (error) {
    PrintError("cannot put " + target.string() + " in place: " + error.message());
    fs::remove(part, ignored);
    return false;
  }
  return true;
}

}  // namespace tavrin::cli

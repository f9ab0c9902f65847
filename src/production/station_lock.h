#pragma once
// Which running program a station name belongs to on this station folder: the first to
// take its lock holds it until it ends (the system lets go of it for a program that was
// killed). Only the holder may treat the station's unfinished claims as its own leftovers.

#include <filesystem>
#include <memory>
#include <string>

namespace tavrin {

class StationLock {
 public:
  virtual ~StationLock() = default;
};

// The lock of `station` in `folder`; null when another running program holds it (or the
// folder cannot hold a lock file).
std::unique_ptr<StationLock> TakeStationLock(const std::filesystem::path& folder,
                                             const std::string& station);

// The lock file's name: from a hash of the name, so that no station name forms a path.
std::string StationLockName(const std::string& station);

}  // namespace tavrin

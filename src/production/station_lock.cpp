/*
 * Turns a station's name into a lock file name of fixed length, 16 hex digits with the highest
 * first.
 */
#include "production/station_lock.h"

#include <cstdint>

namespace tavrin {

std::string StationLockName(const std::string& station) {
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  for (const char c : station) {
    // Without the cast, bytes above 0x7F would sign-extend where char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  static constexpr char Digits[] = "0123456789abcdef";
  std::string name = ".tavrin-station-";
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(Digits[(hash >> shift) & 0xF]);
  return name + ".lock";
}

}  // namespace tavrin

/*
 * Names the station after its host, or "station" when the host name fails or is empty.
 */
#include <limits.h>
#include <unistd.h>

#include "records/records.h"

namespace tavrin::records {

std::string DefaultStation() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
  return name;
}

}  // namespace tavrin::records

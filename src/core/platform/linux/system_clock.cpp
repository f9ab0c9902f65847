#include <ctime>

#include "core/clock.h"

namespace tavrin {

// Re-entrant: the caption clock and a production run's worker read the clock at once.
LocalTime SystemClock::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace tavrin

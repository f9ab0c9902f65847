#include "core/clock.h"

#include <ctime>

#include "core/text.h"

namespace tavrin {

LocalTime SystemClock::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &now);
#else
  localtime_r(&now, &parts);
#endif
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::u16string FormatTimeText(const LocalTime& time) {
  return FormatText("%04d-%02d-%02d %02d:%02d:%02d", time.Year, time.Month, time.Day, time.Hour,
                    time.Minute, time.Second);
}

std::u16string FormatCaption(const LocalTime& time) {
  return FormatText("%04d年%02d月%02d日 %02d:%02d:%02d", time.Year, time.Month, time.Day, time.Hour,
                    time.Minute, time.Second);
}

}  // namespace tavrin

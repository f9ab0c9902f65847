#include "core/clock.h"

#include "core/text.h"

namespace tavrin {

std::u16string FormatTimeText(const LocalTime& time) {
  return FormatText("%04d-%02d-%02d %02d:%02d:%02d", time.Year, time.Month, time.Day, time.Hour,
                    time.Minute, time.Second);
}

std::u16string FormatCaption(const LocalTime& time) {
  return FormatText("%04d年%02d月%02d日 %02d:%02d:%02d", time.Year, time.Month, time.Day, time.Hour,
                    time.Minute, time.Second);
}

}  // namespace tavrin

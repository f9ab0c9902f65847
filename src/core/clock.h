#pragma once
// The local clock, as a value and as a small interface so that any date can be tested.

#include <string>

namespace tavrin {

struct LocalTime {
  int Year = 2000;
  int Month = 1;  // 1..12
  int Day = 1;    // 1..31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() const = 0;
};

// Reads the operating system's local time.
class SystemClock final : public Clock {
 public:
  LocalTime Now() const override;
};

// Always answers the time it was given; for tests and for the command-line twin's --time.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalTime time) : time_(time) {}
  LocalTime Now() const override { return time_; }
  void Set(LocalTime time) { time_ = time; }

 private:
  LocalTime time_;
};

// "%04d-%02d-%02d %02d:%02d:%02d": device time, system time sent to the printer, log time.
std::u16string FormatTimeText(const LocalTime& time);

// "%Y年%m月%d日 %X" with %X as HH:MM:SS: the window's caption clock.
std::u16string FormatCaption(const LocalTime& time);

}  // namespace tavrin

#pragma once

#include <cstdint>

namespace tavrin {

// The number of the next successful production run: 1 at start, in memory only.
class RunCounter {
 public:
  std::int32_t Current() const { return next_; }
  // Returns the current number and advances by one.
  std::int32_t Take() { return next_++; }

 private:
  std::int32_t next_ = 1;
};

}  // namespace tavrin

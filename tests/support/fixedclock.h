#pragma once

#include "core/util/clock.h"

namespace hx::test {

// Fixes the program's clock to a UTC date and time for the life of the object.
class FixedClock {
 public:
  FixedClock(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  ~FixedClock();
  void advanceSeconds(long seconds);
};

}  // namespace hx::test

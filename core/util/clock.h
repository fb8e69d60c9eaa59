#pragma once

#include <chrono>

namespace hx {

// Days since 1899-12-30 with the time of day as fraction, as the stored files and scripts count time.
using TDateTime = double;

// The program's one source of the current time. Tests replace it to get repeatable dates.
class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  static TimePoint nowUtc();
  // Installs a fixed time (until reset); each call to advance() moves it on.
  static void setFixed(TimePoint t);
  static void advance(std::chrono::milliseconds d);
  static void reset();
};

}  // namespace hx

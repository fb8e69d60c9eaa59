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
  // The same to within a few milliseconds (the system's tick), for what asks the time very often and only
  // to tens of milliseconds (the busy display's rates, asked each line of a list fill): a tenth of the cost.
  static TimePoint nowCoarse();
  // Installs a fixed time (until reset); each call to advance() moves it on.
  static void setFixed(TimePoint t);
  static void advance(std::chrono::milliseconds d);
  static void reset();
};

}  // namespace hx

/*
 * Pins the program-wide clock to a given moment, moves it on request and releases it on
 * destruction.
 */
#include "tests/support/fixedclock.h"

#include <chrono>

namespace hx::test {

FixedClock::FixedClock(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  // Counted in UTC, so TZ has no influence.
  sys_days d = year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  Clock::setFixed(d + hours(hour) + minutes(minute) + seconds(second));
}

FixedClock::~FixedClock() {
  Clock::reset();
}

void FixedClock::advanceSeconds(long s) {
  Clock::advance(std::chrono::seconds(s));
}

}  // namespace hx::test

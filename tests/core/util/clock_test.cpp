#include "core/util/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace std::chrono;

// A fixed time stands until it is moved on, exactly as far as asked; after it, the real time returns.
TEST(Clock, AFixedTimeStandsUntilMovedAndTheRealTimeReturnsAfter) {
  const sys_days day = year(2026) / March / 1;
  hx::Clock::setFixed(day + 12h);
  EXPECT_EQ(hx::Clock::nowUtc(), day + 12h);
  EXPECT_EQ(hx::Clock::nowUtc(), day + 12h);
  hx::Clock::advance(1500ms);
  hx::Clock::advance(90s);
  EXPECT_EQ(hx::Clock::nowUtc(), day + 12h + 91500ms);
  hx::Clock::reset();
  EXPECT_LT(std::abs(duration_cast<seconds>(hx::Clock::nowUtc() - system_clock::now()).count()), 5);
}

#include <gtest/gtest.h>

#include "tests/support/fixedclock.h"

using namespace std::chrono;

TEST(Clock, FixedTimeAdvancesOnlyWhenTold) {
  hx::test::FixedClock fixed(2026, 3, 1, 12, 0, 0);
  auto t0 = hx::Clock::nowUtc();
  EXPECT_EQ(t0, hx::Clock::nowUtc());
  fixed.advanceSeconds(90);
  EXPECT_EQ(duration_cast<seconds>(hx::Clock::nowUtc() - t0).count(), 90);
}

// The busy state machine without a window: nesting, duration, cancel, deferred reload, refresh rates, speed.

#include "model/busystate.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"

namespace hx {
namespace {

using std::chrono::milliseconds;

class BusyStateTest : public ::testing::Test {
 protected:
  void advance(int ms) { Clock::advance(milliseconds(ms)); }
  test::FixedClock clock{2024, 5, 1, 10, 0, 0};
  TBusyState state;
};

TEST_F(BusyStateTest, OnlyTheOutermostSpanCountsAndAnUnmatchedLeaveStaysAtZero) {
  EXPECT_TRUE(state.enter());
  EXPECT_FALSE(state.enter());
  state.cancel();
  advance(3723000);  // 1 h 2 min 3 s
  EXPECT_FALSE(state.leave());
  EXPECT_TRUE(state.WantStop()) << "a cancel lasts until the outermost end";
  EXPECT_TRUE(state.leave());
  state.finish();
  EXPECT_FALSE(state.WantStop());
  EXPECT_EQ(state.durationText(), "01:02:03");

  EXPECT_TRUE(state.leave());
  EXPECT_EQ(state.RefCnt(), 0);
  state.finish();
  EXPECT_EQ(state.durationText(), "") << "an end without a start has no duration";
}

TEST_F(BusyStateTest, AReloadAskedForWhileBusyWaitsForTheOutermostEnd) {
  EXPECT_TRUE(state.requestReload());
  EXPECT_FALSE(state.takeReload());
  state.enter();
  EXPECT_FALSE(state.requestReload());
  state.leave();
  EXPECT_TRUE(state.takeReload());
  EXPECT_FALSE(state.takeReload());
}

TEST_F(BusyStateTest, RefreshRates) {
  state.enter();
  EXPECT_TRUE(state.pumpDue());
  advance(200);
  EXPECT_FALSE(state.pumpDue()) << "not before 200 ms have passed";
  advance(1);
  EXPECT_TRUE(state.pumpDue());

  EXPECT_TRUE(state.barDue(1, 100));
  EXPECT_FALSE(state.barDue(2, 100));
  EXPECT_TRUE(state.barDue(96, 100)) << "the last five steps always show";
  advance(11);
  EXPECT_TRUE(state.barDue(3, 100));
  // Scripts pass any two integers: the whole range is far from the end.
  EXPECT_FALSE(state.barDue(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));

  // Asking whether the second value line waits moves nothing on.
  EXPECT_FALSE(state.value2Waiting());
  EXPECT_FALSE(state.value2Waiting());
  EXPECT_TRUE(state.value2Due());
  EXPECT_TRUE(state.value2Waiting());
  EXPECT_FALSE(state.value2Due());
  advance(11);
  EXPECT_FALSE(state.value2Waiting());

  EXPECT_FALSE(state.readProgressDue(0)) << "a read position that did not move";
  EXPECT_TRUE(state.readProgressDue(10));
  state.readTo(10);
  advance(11);
  EXPECT_FALSE(state.readProgressDue(10));

  state.resetRates();
  EXPECT_TRUE(state.pumpDue());
  EXPECT_EQ(TBusyState::percent(1, 3), 33);
  EXPECT_EQ(TBusyState::percent(5, 0), 0);
  // A script's progress may run far past its maximum: the percentage is still the true one.
  EXPECT_EQ(TBusyState::percent(30000000, 1), 3000000000LL);
  EXPECT_EQ(TBusyState::percent(std::numeric_limits<int>::max(), 1), 214748364700LL);
  EXPECT_EQ(TBusyState::percent(std::numeric_limits<int>::min(), 1), -214748364800LL);
}

TEST_F(BusyStateTest, SpeedAndRemainingTimeAfterTwoSeconds) {
  test::ScopedFormatSettings invariant;
  state.startTransfer();
  EXPECT_EQ(state.addRead(1024), 1024);
  EXPECT_EQ(state.speedText(0, 1024), "") << "no speed within the first two seconds";
  advance(2048);
  EXPECT_EQ(state.addRead(3072), 4096);
  EXPECT_EQ(state.speedText(0, 4096), " (1.95 KB/s)");  // 4096 B in 2.048 s
  advance(2048);
  state.addRead(4096);
  EXPECT_EQ(state.speedText(40960, 8192), " (1.95 KB/s) ETA: 0:00:16");  // a new window: 4096 B again
  state.startTransfer();
  EXPECT_EQ(state.speedText(0, 0), "");
}

}  // namespace
}  // namespace hx

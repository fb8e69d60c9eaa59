#include "core/util/clock.h"

#include <time.h>

#include <atomic>
#include <mutex>

namespace hx {
namespace {
std::mutex gMutex;
// Read without the lock: every thread of a list fill asks the time for each line, and a lock taken by all of
// them cost the fill's busiest thread a twentieth of its time.
std::atomic<bool> gFixed{false};
Clock::TimePoint gFixedTime;
}  // namespace

Clock::TimePoint Clock::nowUtc() {
  if (!gFixed.load(std::memory_order_acquire))
    return std::chrono::system_clock::now();
  std::lock_guard lock(gMutex);
  return gFixed.load(std::memory_order_relaxed) ? gFixedTime : std::chrono::system_clock::now();
}

Clock::TimePoint Clock::nowCoarse() {
#ifdef CLOCK_REALTIME_COARSE
  if (!gFixed.load(std::memory_order_acquire)) {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) == 0)
      return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                       std::chrono::nanoseconds(ts.tv_nsec)));
  }
#endif
  return nowUtc();
}

void Clock::setFixed(TimePoint t) {
  std::lock_guard lock(gMutex);
  gFixedTime = t;
  gFixed.store(true, std::memory_order_release);
}

void Clock::advance(std::chrono::milliseconds d) {
  std::lock_guard lock(gMutex);
  gFixedTime += d;
}

void Clock::reset() {
  std::lock_guard lock(gMutex);
  gFixed.store(false, std::memory_order_release);
}

}  // namespace hx

#include "core/util/clock.h"

#include <atomic>
#include <mutex>

namespace hx {
namespace {
std::mutex gMutex;
bool gFixed = false;
Clock::TimePoint gFixedTime;
}  // namespace

Clock::TimePoint Clock::nowUtc() {
  std::lock_guard lock(gMutex);
  return gFixed ? gFixedTime : std::chrono::system_clock::now();
}

void Clock::setFixed(TimePoint t) {
  std::lock_guard lock(gMutex);
  gFixed = true;
  gFixedTime = t;
}

void Clock::advance(std::chrono::milliseconds d) {
  std::lock_guard lock(gMutex);
  gFixedTime += d;
}

void Clock::reset() {
  std::lock_guard lock(gMutex);
  gFixed = false;
}

}  // namespace hx

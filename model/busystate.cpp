/*
 * Keeps the counters and clock readings behind a busy display. Nested enter and leave calls share
 * one count, and finish closes the span whose start the outermost enter noted. Each refresh rate
 * has its own next time, which a due call moves on and a waiting call just reads. For a transfer,
 * startTransfer opens a measuring window, addRead or readTo fill it, and speedText turns it into
 * text and opens the next.
 */
#include "model/busystate.h"

#include <algorithm>
#include <cstdio>

#include "core/util/delphifmt.h"
#include "core/util/numbers.h"

namespace hx {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPumpRate{200};
constexpr milliseconds kBarRate{10};
constexpr milliseconds kTaskRate{500};
constexpr milliseconds kSpeedWindow{2000};

Clock::TimePoint now() {
  return Clock::nowCoarse();
}

// True when t is past next, and then moves next on by rate.
bool due(Clock::TimePoint& next, milliseconds rate) {
  const Clock::TimePoint t = now();
  if (t <= next)
    return false;
  // The wait runs from this call, not from the missed time, so a late caller gets one refresh and
  // no burst to catch up.
  next = t + rate;
  return true;
}

}  // namespace

bool TBusyState::enter() {
  // A nested span leaves here, keeping the outer start time and a cancel already asked for.
  if (RefCnt_++ > 0)
    return false;
  BusyLastStart_ = now();
  WantStop_ = false;
  resetRates();
  return true;
}

bool TBusyState::leave() {
  if (RefCnt_ > 0)
    --RefCnt_;
  return RefCnt_ == 0;
}

void TBusyState::finish() {
  // A default time point means no open span, so a second finish in a row records zero.
  if (BusyLastStart_ != TimePoint{}) {
    BusyLastDuration_ = std::chrono::duration_cast<milliseconds>(now() - BusyLastStart_);
    BusyLastStart_ = TimePoint{};
  } else {
    BusyLastDuration_ = milliseconds{0};
  }
  WantStop_ = false;
}

bool TBusyState::requestReload() {
  if (RefCnt_ > 0) {
    ReloadFlag_ = true;
    return false;
  }
  return true;
}

bool TBusyState::takeReload() {
  const bool reload = ReloadFlag_;
  ReloadFlag_ = false;
  return reload;
}

std::string TBusyState::durationText() const {
  if (BusyLastDuration_.count() == 0)
    return {};
  // Whole seconds, cut off: 3725000 ms is 3725 s and reads 01:02:05, while 400 ms reads 00:00:00.
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(BusyLastDuration_).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
  return buf;
}

bool TBusyState::pumpDue() {
  return due(BusyNext_, kPumpRate);
}

bool TBusyState::value2Due() {
  return due(BusyNextValue2_, kBarRate);
}

bool TBusyState::pumpWaiting() const {
  return now() <= BusyNext_;
}

bool TBusyState::value2Waiting() const {
  return now() <= BusyNextValue2_;
}

bool TBusyState::barDue(int value, int max) {
  // Widened before subtracting, as the difference of two ints can overflow. With max 100, values
  // from 96 up pass at once.
  if (int64_t{max} - value < 5) {  // a script may pass any two integers
    BusyNextBar_ = now() + kBarRate;
    return true;
  }
  return due(BusyNextBar_, kBarRate);
}

bool TBusyState::taskDue() {
  return due(BusyNextTask_, kTaskRate);
}

bool TBusyState::readProgressDue(int64_t done) {
  // readTo moves lastDone_, so ask this before handing it the same position; asked afterwards, the
  // answer is false.
  if (done == lastDone_)
    return false;
  return due(BusyNextProgress_, kBarRate);
}

void TBusyState::resetRates() {
  BusyNext_ = BusyNextBar_ = BusyNextTask_ = BusyNextValue2_ = BusyNextProgress_ = TimePoint{};
}

int64_t TBusyState::percent(int value, int max) {
  return max <= 0 ? 0 : static_cast<int64_t>(static_cast<double>(value) / max * 100.0);
}

void TBusyState::startTransfer() {
  netBytes_ = 0;
  lastDone_ = 0;
  speedStart_ = now();
  speedBytes_ = 0;
  speedText_.clear();
}

int64_t TBusyState::addRead(int64_t count) {
  netBytes_ += count;
  speedBytes_ += count;
  return netBytes_;
}

void TBusyState::readTo(int64_t done) {
  // Positions are absolute, so the step is added: going from 300 to 500 counts 200 bytes.
  speedBytes_ += done - lastDone_;
  lastDone_ = done;
}

const std::string& TBusyState::speedText(int64_t expected, int64_t done) {
  const TimePoint t = now();
  const auto elapsed = std::chrono::duration_cast<milliseconds>(t - speedStart_);
  // Within the window the previous text is returned, which is empty just after startTransfer.
  if (elapsed <= kSpeedWindow)
    return speedText_;
  const double seconds = elapsed.count() / 1000.0;
  const double speed = speedBytes_ / seconds;
  speedText_ = " (" + FormatByteSize(static_cast<int64_t>(speed)) + "/s)";
  speedStart_ = t;
  speedBytes_ = 0;
  if (expected > 0 && speed > 0) {
    // In seconds: 6000000 bytes left at 1200000 a second is 5. Dividing by 86400 gives the
    // formatter its fraction of a day, and a done past expected is held at zero.
    const double remaining = static_cast<double>(expected - done) / speed;
    speedText_ += " ETA: " + FormatDateTime("h:nn:ss", std::max(remaining, 0.0) / 86400.0);
  }
  return speedText_;
}

}  // namespace hx

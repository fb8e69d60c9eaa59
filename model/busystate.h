#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/util/clock.h"

namespace hx {

// The busy service's state machine, without any drawing: the count of nested busy spans, the user's cancel
// request, a plugin reload asked for while busy, the duration of the last span, the rates at which the
// display may be refreshed and the speed of the current transfer. Time comes from hx::Clock.
class TBusyState {
 public:
  using TimePoint = Clock::TimePoint;

  // Counts one busy span in; true when it is the outermost one (the display switches to busy).
  bool enter();
  // Counts one span out (an unmatched leave stays at zero); true when nothing is busy any more.
  bool leave();
  // Ends the span at the outermost leave: records its duration (zero when no span was started) and clears
  // the cancel request.
  void finish();

  int RefCnt() const { return RefCnt_; }
  bool isBusy() const { return RefCnt_ > 0; }
  bool WantStop() const { return WantStop_; }
  void cancel() { WantStop_ = true; }
  void clearCancel() { WantStop_ = false; }

  // A plugin reload: true when it is to run now; while busy it waits for takeReload at the outermost leave.
  bool requestReload();
  bool takeReload();

  // The last completed busy span; zero when unknown.
  std::chrono::milliseconds BusyLastDuration() const { return BusyLastDuration_; }
  // "hh:nn:ss" of the last duration; empty when it is zero.
  std::string durationText() const;

  // Refresh rates. Each returns true when that part of the display is due now and starts its next wait.
  bool pumpDue();                      // window messages, every 200 ms
  bool value2Due();                    // the second value line, every 10 ms
  bool value2Waiting() const;          // true while value2Due would answer false; moves nothing on
  bool pumpWaiting() const;            // the same of pumpDue
  bool barDue(int value, int max);     // the progress bar, every 10 ms, and always for the last five steps
  bool taskDue();                      // the percentage in the titles, every 500 ms
  bool readProgressDue(int64_t done);  // the import's read progress, every 10 ms and only when it moved
  // Everything is due again (a new caption, a new busy span, a cleared display).
  void resetRates();
  // Whole percent of value in max; 0 without a maximum. 64-bit: a value far past its maximum overflows int.
  static int64_t percent(int value, int max);

  // The current transfer: starts counting, adds the bytes read, and returns the speed text
  // (" (1.5 MB/s)", with " ETA: h:nn:ss" when the expected size is known) refreshed every two seconds.
  void startTransfer();
  // A network read of count bytes; returns the bytes read so far in this transfer.
  int64_t addRead(int64_t count);
  // The import's read position moved to done.
  void readTo(int64_t done);
  const std::string& speedText(int64_t expected, int64_t done);

 private:
  int RefCnt_ = 0;
  bool WantStop_ = false;
  bool ReloadFlag_ = false;
  TimePoint BusyNext_{};
  TimePoint BusyNextBar_{};
  TimePoint BusyNextTask_{};
  TimePoint BusyNextValue2_{};
  TimePoint BusyNextProgress_{};
  TimePoint BusyLastStart_{};
  std::chrono::milliseconds BusyLastDuration_{0};

  int64_t netBytes_ = 0;
  int64_t lastDone_ = 0;
  TimePoint speedStart_{};
  int64_t speedBytes_ = 0;
  std::string speedText_;
};

}  // namespace hx

#pragma once

#include <cstdint>
#include <string>

#include "core/base/services.h"

namespace hx {

// What a network transfer reports to the busy display.
enum class SocketReason {
  ResolvingBegin,  // value: the host and port being looked up
  Connect,         // value: the host and port connected to
  Read,            // value: the count of bytes of this read, as decimal text
  Close,
  Other,
};

// Reasons of the reading progress of an import.
enum ProgressReason { kProgressStart = 0, kProgressEnd = 1, kProgressRun = 2 };

// The main window's busy service: long work on the GUI thread shows what it does and polls for Cancel.
// Calling order: optionally BusyClear, BusyCaption, BusyKind, BusyValue; StartBusy; in the loop BusyProgress,
// BusyValue, BusyValue2 or TestBusy, ending when the answer is true; StopBusy always (see BusyScope).
class IBusy {
 public:
  virtual ~IBusy() = default;
  virtual void StartBusy() = 0;
  virtual void StopBusy() = 0;
  // Pumps messages at most every 200 ms; true when the user asked to cancel.
  virtual bool TestBusy() = 0;
  // True when the next TestBusy pumps messages, whose handlers may use the database.
  virtual bool PumpDue() const { return true; }
  virtual void BusyCaption(const std::string& text) = 0;
  virtual void BusyKind(const std::string& text) = 0;
  virtual void BusyKindLazy(const std::string& text) = 0;
  virtual void BusyValue(const std::string& text) = 0;
  virtual void BusyValue2(const std::string& text) = 0;
  // True when BusyValue2 would show a text now: a caller that calls it for every record asks first and
  // builds the text only then.
  virtual bool BusyValue2Due() { return true; }
  virtual void BusyProgress(int value, int max) = 0;
  virtual void BusyClear() = 0;
  virtual void BusyRepaint() = 0;

  // Network display. The heartbeat runs every 200 ms while a transfer is in progress; both it and the status
  // answer true when the transfer must stop (the user pressed Cancel).
  virtual bool BusyHeartbeat() = 0;
  // expectedSize: the announced content length of an HTTP transfer, or the size of the current FTP transfer;
  // 0 when unknown.
  virtual bool SocketStatus(SocketReason reason, const std::string& value, int64_t expectedSize) = 0;
  virtual void SocketStatusClear() = 0;
  // Reading progress of an import: kProgressStart, kProgressEnd, or kProgressRun with total and done bytes.
  virtual void ProgressStatus(int reason, int64_t total, int64_t done) = 0;
};

// Without a window nothing is shown and nothing is cancelled.
template <>
IBusy& DefaultService<IBusy>();

inline IBusy& Busy() {
  return Service<IBusy>();
}

// TestBusy for a loop holding a read transaction (TReadBatch): the transaction is ended while messages are
// pumped.
template <class TReads>
bool TestBusyOutside(TReads& reads) {
  IBusy& busy = Busy();
  return busy.PumpDue() ? reads.outside([&busy] { return busy.TestBusy(); }) : busy.TestBusy();
}

// Holds the busy state for its life, so an exception can never leave it entered.
class BusyScope {
 public:
  BusyScope() { Busy().StartBusy(); }
  ~BusyScope() { Busy().StopBusy(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

}  // namespace hx

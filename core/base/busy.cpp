/*
 * Supplies the busy service used without a window: one shared, stateless object whose display
 * calls do nothing and whose polls answer false, so loops waiting for a cancel run to their end.
 */
#include "core/base/busy.h"

namespace hx {
namespace {

// PumpDue keeps its inherited true, so TestBusyOutside still goes through reads.outside.
class NoBusy : public IBusy {
 public:
  void StartBusy() override {}
  void StopBusy() override {}
  bool TestBusy() override { return false; }
  void BusyCaption(const std::string&) override {}
  void BusyKind(const std::string&) override {}
  void BusyKindLazy(const std::string&) override {}
  void BusyValue(const std::string&) override {}
  void BusyValue2(const std::string&) override {}
  void BusyProgress(int, int) override {}
  void BusyClear() override {}
  void BusyRepaint() override {}
  bool BusyHeartbeat() override { return false; }
  bool SocketStatus(SocketReason, const std::string&, int64_t) override { return false; }
  void SocketStatusClear() override {}
  void ProgressStatus(int, int64_t, int64_t) override {}
};

}  // namespace

template <>
IBusy& DefaultService<IBusy>() {
  static NoBusy instance;
  return instance;
}

}  // namespace hx

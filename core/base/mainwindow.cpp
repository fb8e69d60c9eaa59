/*
 * Supplies the window used when no main window is registered: lookups find no line, changes do
 * nothing and both filter tests pass. Unlike these quiet answers, the list commands that scripts
 * call keep the interface's bodies, which throw.
 */
#include "core/base/mainwindow.h"

namespace hx {
namespace {

class NoMainWindow : public IMainWindow {
 public:
  ListNode memNodeById(const std::string&) override { return nullptr; }
  ListNode FindGeoID(const std::string&) override { return nullptr; }
  ListNode FindWptNode(const std::string&, int64_t) override { return nullptr; }
  bool NodeIsDummy(ListNode) override { return false; }
  bool NodeIsSelected(ListNode) override { return false; }
  void DeleteNode(ListNode) override {}
  void AddorFocusJustGeo(TGeo&) override {}
  void AddorFocusJustWpt(TWpt&) override {}
  bool filtercache(TGeo&) override { return true; }
  bool filterwaypoint(TWpt&) override { return true; }
  void ShowListing(TGeo&) override {}
  void saveini() override {}
  void UpdateRefCombo() override {}
  void SetRefLine(const std::string&) override {}
  void SetRefPoint(const std::string&, const std::string&, const std::string&) override {}
  // False reads as a cancelled dialog, so both coordinates stay as the caller set them.
  bool CoordDialog(const std::string&, const std::string&, int, double&, double&) override { return false; }
  void SetDbBackupResult(int) override {}
  // Runs fn on the calling thread before returning; an exception from fn reaches the caller.
  void Synchronize(const std::function<void()>& fn) override { fn(); }
};

}  // namespace

template <>
IMainWindow& DefaultService<IMainWindow>() {
  static NoMainWindow instance;
  return instance;
}

}  // namespace hx

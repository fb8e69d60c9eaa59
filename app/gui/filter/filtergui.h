#pragma once

// A filter set into the filter dialog's controls and back.

#include <functional>

#include "core/base/filtergui.h"

namespace hx {

class TFilterDlg;
class TGeoFilter;

// The set into the controls; the type, size, grade and waypoint-type lists are refilled from the open
// database (the fixed lists without one).
void SaveToGUI(TGeoFilter& filter, TFilterDlg& dlg);
// The controls into the set; the shapes are rebuilt from the chosen names.
void LoadFromGUI(TGeoFilter& filter, TFilterDlg& dlg);

// The dialog registered for scripts (IFilterGUI) for the life of the object; dialog gives it (made on first
// use by its owner).
class TFilterGUIService : public IFilterGUI {
 public:
  explicit TFilterGUIService(std::function<TFilterDlg&()> dialog);
  TFilterGUIService(const TFilterGUIService&) = delete;
  TFilterGUIService& operator=(const TFilterGUIService&) = delete;

  void LoadFromGUI(TGeoFilter& filter) override;
  void SaveToGUI(TGeoFilter& filter) override;

 private:
  std::function<TFilterDlg&()> dialog_;
  ScopedService<IFilterGUI> scope_{this};
};

}  // namespace hx

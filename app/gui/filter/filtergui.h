#pragma once

// The filter dialog as scripts reach it (TGeoFilter.LoadFromGUI and SaveToGUI).

#include <functional>

#include "core/base/filterdialog.h"

namespace hx {

class TFilterDlg;
class TGeoFilter;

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

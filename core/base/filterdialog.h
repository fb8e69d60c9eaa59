#pragma once

// The filter dialog as scripts reach it (TGeoFilter.LoadFromGUI and SaveToGUI). The program registers it
// while its main window exists; until then there is none (nothing is registered, no default).

#include "core/base/services.h"

namespace hx {

class TGeoFilter;

class IFilterGUI {
 public:
  virtual ~IFilterGUI() = default;
  // The dialog's criteria into the set.
  virtual void LoadFromGUI(TGeoFilter& filter) = 0;
  // The set's criteria into the dialog.
  virtual void SaveToGUI(TGeoFilter& filter) = 0;
};

inline IFilterGUI* FilterGUI() {
  return ServiceSlot<IFilterGUI>::current;
}

}  // namespace hx

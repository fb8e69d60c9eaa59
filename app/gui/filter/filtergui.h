#pragma once

// A filter set into the filter dialog's controls and back.

namespace hx {

class TFilterDlg;
class TGeoFilter;

// The set into the controls; the type, size, grade and waypoint-type lists are refilled from the open
// database (the fixed lists without one).
void SaveToGUI(TGeoFilter& filter, TFilterDlg& dlg);
// The controls into the set; the shapes are rebuilt from the chosen names.
void LoadFromGUI(TGeoFilter& filter, TFilterDlg& dlg);

}  // namespace hx

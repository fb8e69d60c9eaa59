/*
 * Passes a script's filter set to the dialog's copy functions, asking dialog_ for the dialog at
 * each call.
 */
#include "app/gui/filter/filtergui.h"

#include <utility>

#include "app/gui/filter/filterdlg.h"

namespace hx {

TFilterGUIService::TFilterGUIService(std::function<TFilterDlg&()> dialog) : dialog_(std::move(dialog)) {}

void TFilterGUIService::LoadFromGUI(TGeoFilter& filter) {
  // Without hx:: the name would find this one-argument member, not the free function.
  hx::LoadFromGUI(filter, dialog_());
}

void TFilterGUIService::SaveToGUI(TGeoFilter& filter) {
  hx::SaveToGUI(filter, dialog_());
}

}  // namespace hx

#include "app/gui/settings/settingsexecute.h"

#include "app/gui/settings/configdlg.h"
#include "core/base/messages.h"
#include "core/net/http.h"
#include "gui/guiutil.h"
#include "model/settings.h"

namespace hx {

bool SettingsExecute(TConfigDlg& dlg, TConfigRec& cfg) {
  dlg.LoadFrom(cfg);
  dlg.SetAdvancedLines(AdvancedSettingsLines(cfg));
  dlg.UpdateGcLive(cfg);
  if (NotShownUnattended(ss(dlg.windowTitle())) || dlg.exec() != QDialog::Accepted)
    return false;
  // The next request looks up the system's proxy again.
  ProxyDetected = false;
  // The login on the API page may have changed the account meanwhile; the dialog's fields win for the rest.
  dlg.StoreTo(cfg);
  ApplyAdvancedSettings(cfg, dlg.AdvancedLines());
  ApplyLanguageChange(cfg, dlg.lang);
  return true;
}

}  // namespace hx

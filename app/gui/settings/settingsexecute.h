#pragma once

// The settings dialog's round trip: the settings go into the dialog, and on OK come back with the advanced
// list read and a language change applied. Cancel leaves them as they were.

#include "core/base/configrec.h"

namespace hx {

class TConfigDlg;

// True on OK (the caller then writes the settings file and shows the offline state).
bool SettingsExecute(TConfigDlg& dlg, TConfigRec& cfg);

}  // namespace hx

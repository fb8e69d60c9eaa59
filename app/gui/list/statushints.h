#pragma once

// The hints of the main window's status-bar panels (0 script errors ... 7 donation).

#include <QString>

namespace hx {

struct TStatusHintState {
  bool criticalScriptError = false;
  QString webVersion;     // the program version offered on the web
  int backupResult = -1;  // -2 running, -1 disabled, 0 fine, else failed
  QString dataFolder;     // panel 6's text
};

// The hint of panel index; empty for panels without one.
QString StatusPanelHint(int index, const TStatusHintState& state);

}  // namespace hx

#pragma once

// The Script Error Console as the script host writes to it, and the main window's facts that the host
// variables carry. The GUI registers the console; until then there is none and nothing is written.

#include <string>

#include "core/base/services.h"

namespace hx {

class IScriptConsole {
 public:
  virtual ~IScriptConsole() = default;
  // False while the console window does not exist (compile test, early start-up).
  virtual bool Exists() = 0;
  virtual bool HasText() = 0;
  virtual void AddLine(const std::string& line) = 0;
  // The console's error mark (CriticalError), shown in the main window's status bar.
  virtual void SetCriticalError() = 0;
  // Asks the main window's status bar to repaint.
  virtual void RepaintStatus() = 0;
};

template <>
IScriptConsole& DefaultService<IScriptConsole>();

inline IScriptConsole& ScriptConsole() {
  return Service<IScriptConsole>();
}

// What the main window and the other owners set for the host variables of every script.
struct TScriptHostInfo {
  std::string refName;  // the current reference point
  double refX = 0;      // its latitude
  double refY = 0;      // its longitude
  bool silentInstall = false;
  int httpPort = 0;
  int filteredSearch = 0;
};
TScriptHostInfo& ScriptHostInfo();

}  // namespace hx

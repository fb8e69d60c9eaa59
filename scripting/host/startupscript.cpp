#include "scripting/host/startupscript.h"

#include <exception>

#include "core/base/messages.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/scriptconsole.h"
#include "scripting/host/scriptlookup.h"

namespace hx {

bool ScriptStartupRun(const std::string& FileName) {
  if (FileName.empty())
    return false;
  const std::string found = ResolveFileNoCase(FileName);
  if (found.empty())
    return false;
  TGeoScript script;
  try {
    if (!script.Compile(found)) {
      // The compile wrote its messages to the console; without one the failure would pass unseen.
      if (!ScriptConsole().Exists())
        MyErrorMessage(script.LastError);
      return false;
    }
    if (!script.PrepareRun()) {
      MyErrorMessage(script.LastError);
      return false;
    }
    return script.RunFunctionBool("StartupRun");
  } catch (const EScriptAbort&) {
    return false;  // the runtime error box has been shown
  } catch (const std::exception& e) {
    // A damaged encrypted script: say so and let the program start.
    MyErrorMessage(script.scriptname.empty() ? e.what() : script.scriptname + ": " + e.what());
    return false;
  }
}

}  // namespace hx

#include "scripting/host/startupscript.h"

#include <cstdio>
#include <exception>

#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/scriptconsole.h"
#include "scripting/host/scriptlookup.h"

namespace hx {

bool ScriptStartupRun(const std::string& FileName, bool* failed) {
  if (failed)
    *failed = false;
  // Every failure below is reported where it happens; this only tells the caller.
  const auto fail = [failed] {
    if (failed)
      *failed = true;
    return false;
  };
  if (FileName.empty())
    return false;
  const std::string found = ResolveFileNoCase(FileName);
  if (found.empty())
    return false;
  TGeoScript script;
  // Run from the main window like every other script, so it can address the window.
  script.whandle = MainWindow().WindowHandle();
  try {
    if (!script.Compile(found)) {
      // Also on standard error: an unattended run has no one to read the console.
      std::fprintf(stderr, "Harlix: the start-up script %s does not compile:\n", found.c_str());
      bool any = false;
      if (script.Compiler)
        for (const auto& m : script.Compiler->messages()) {
          std::fprintf(stderr, "%s\n", m.messageToString().c_str());
          any = true;
        }
      if (!any)
        std::fprintf(stderr, "%s\n", script.LastError.c_str());
      // The compile wrote its messages to the console; without one the failure would pass unseen.
      if (!ScriptConsole().Exists())
        MyErrorMessage(script.LastError);
      return fail();
    }
    if (!script.PrepareRun()) {
      MyErrorMessage(script.LastError);
      return fail();
    }
    return script.RunFunctionBool("StartupRun");
  } catch (const EScriptAbort&) {
    return fail();  // the runtime error box has been shown
  } catch (const std::exception& e) {
    // A damaged encrypted script: say so and let the program start.
    MyErrorMessage(script.scriptname.empty() ? e.what() : script.scriptname + ": " + e.what());
    return fail();
  }
}

}  // namespace hx

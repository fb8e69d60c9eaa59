#pragma once

// Runs scripts against every binding module of the script GUI library, offscreen.

#include <QApplication>
#include <functional>
#include <memory>
#include <string>

#include "scripting/gui/dialogs.h"
#include "scripting/gui/graphics.h"
#include "scripting/gui/htmlview.h"
#include "scripting/gui/screen.h"
#include "scripting/gui/scriptforms.h"
#include "scripting/gui/wincontrols.h"
#include "tests/scripting/engine/libscript.h"

namespace hx::test {

inline QApplication& guiApp() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

inline std::vector<const pse::Library*> guiLibraries() {
  return {&ScriptModuleGraphics(), &ScriptModuleGraphics2(), &ScriptModuleScreen(),  &ScriptModuleForms(),
          &ScriptModuleWinCtrls(), &ScriptModuleDialogs(),   &ScriptModuleHtmlView()};
}

// The script's output, followed by "error: " and the message of a run-time error; "compile: " and the
// messages when it does not load. before runs after loading (to hand objects to the script).
inline std::string runGui(const std::string& src, const std::function<void(pse::Exec&)>& before = {},
                          std::vector<const pse::Library*> libs = guiLibraries()) {
  guiApp();
  pse::test::LibScript s(src, libs);
  if (!s.loaded)
    return "compile: " + s.errors;
  if (before)
    before(*s.exec);
  std::string err = s.run();
  return err.empty() ? s.out : s.out + "error: " + err;
}

// Whether the declarations (and the statements) compile and load; the messages when not.
inline std::string compiles(const std::string& decls, const std::string& body,
                            std::vector<const pse::Library*> libs = guiLibraries()) {
  guiApp();
  pse::test::LibScript s("var " + decls + " begin " + body + " end.", libs);
  return s.loaded ? "ok" : s.errors;
}

}  // namespace hx::test

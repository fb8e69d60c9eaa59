#pragma once

// Compiles and runs a script against the system library, the class library and the libraries a test names
// (declared for every script, or only for a script that uses their unit); WriteLn(s) collects into out.

#include <memory>
#include <string>
#include <vector>

#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/pascalrun.h"

namespace pse::test {

inline const Library& writeLnLibrary() {
  static const Library* lib = [] {
    auto* l = new Library("TESTWRITELN");
    l->addRoutine("procedure WriteLn(s: string)", [](Exec& ex, Slot* f, void*) {
      *static_cast<std::string*>(ex.data) += utf16ToUtf8(str16(f[0])) + "\n";
    });
    l->freeze();
    return l;
  }();
  return *lib;
}

struct LibScript {
  Compiler compiler;
  std::unique_ptr<Exec> exec = std::make_unique<Exec>();
  std::string out, errors;
  bool loaded = false;

  LibScript(const std::string& src, std::vector<const Library*> libs, std::vector<UnitLibrary> units = {}) {
    compiler.onUses = [libs, units](Compiler& c, const std::string& unit) {
      if (unit == "SYSTEM") {
        c.useLibrary(systemLibrary());
        c.useLibrary(classesLibrary());
        for (const Library* l : libs)
          c.useLibrary(*l);
        c.useLibrary(writeLnLibrary());
        return true;
      }
      for (const UnitLibrary& u : units)
        if (unit == u.unit) {
          c.useLibrary(*u.library);
          return true;
        }
      return false;
    };
    bool compiled = false;
    try {
      compiled = compiler.compile(src, "test.pas");
    } catch (const std::exception& e) {
      errors = e.what();
      return;
    }
    if (!compiled) {
      for (const auto& m : compiler.messages())
        errors += m.messageToString() + "\n";
      return;
    }
    exec->data = &out;
    exec->bindLibrary(systemLibrary());
    exec->bindLibrary(classesLibrary());
    for (const Library* l : libs)
      exec->bindLibrary(*l);
    for (const UnitLibrary& u : units)
      exec->bindLibrary(*u.library);
    exec->bindLibrary(writeLnLibrary());
    loaded = exec->loadCode(compiler.compiledCode());
    if (!loaded)
      errors = exec->lastError().message();
  }
  // Runs the main block; the run-time error's message, empty when none.
  std::string run() {
    try {
      exec->runMain();
    } catch (const ScriptException&) {
      return exec->lastError().message();
    }
    return {};
  }
};

}  // namespace pse::test

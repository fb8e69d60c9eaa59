#pragma once

// Runs scripts against the INI file and registry modules, with the registry store in a temporary local data
// folder.

#include <gtest/gtest.h>

#include <string>

#include "core/base/appstate.h"
#include "scripting/host/inifilesmodule.h"
#include "scripting/host/registrymodule.h"
#include "tests/scripting/engine/libscript.h"
#include "tests/support/tempenv.h"

namespace hx::test {

class ModuleScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = LocalDataDir();
    LocalDataDir() = (env_.root() / "local").string();
  }
  void TearDown() override { LocalDataDir() = saved_; }

  // Runs the statements; their output, followed by "error: " and the message of a run-time error.
  std::string run(const std::string& vars, const std::string& body) {
    pse::test::LibScript s("var " + vars + ";\nbegin\n" + body + "\nend.",
                           {&ScriptModuleIniFiles(), &ScriptModuleRegistry()});
    if (!s.loaded)
      return "compile: " + s.errors;
    std::string err = s.run();
    return err.empty() ? s.out : s.out + "error: " + err;
  }
  // A file of the temporary folder as a script string literal.
  std::string file(const std::string& name) const { return "'" + (env_.root() / name).string() + "'"; }

  TempEnv env_;
  std::string saved_;
};

}  // namespace hx::test

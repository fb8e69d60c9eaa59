// libFuzzer harness: pre-processes, compiles and runs arbitrary input with a step limit, so nothing can hang.
// The engine's test classes are bound, so programs with host objects are fuzzed too (the obj_* seeds).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/preprocessor.h"
#include "tests/scripting/engine/testclasses.h"

namespace {
void noop(pse::Exec&, pse::Slot*, void*) {}
void sink(pse::Exec&, pse::Slot*, void*) {}
const pse::Library& console() {
  static pse::Library* lib = [] {
    auto* l = new pse::Library("CONSOLE");
    l->addRoutine("procedure WriteLn(s: string)", sink);
    l->addRoutine("procedure Write(s: string)", sink);
    l->freeze();
    return l;
  }();
  return *lib;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string src(reinterpret_cast<const char*>(data), size);
  pse::PreProcessor pre;
  pre.mainFileName = "fuzz.pas";
  pre.mainText = src;
  pre.onNeedFile = [](pse::PreProcessor&, const std::string&, std::string& name, std::string& text) {
    text = name == "self.inc" ? "{$I self.inc}" : "const IncludedValue = 1;";
    return true;
  };
  pre.onProcessDirective = [](pse::PreProcessor&, bool, const std::string& name, const std::string&, bool& handled) {
    handled = name == "V";
  };
  std::string processed;
  if (!pre.process(processed)) return 0;
  pse::Compiler comp;
  comp.onUses = [](pse::Compiler& c, const std::string& unit) {
    if (unit == "SYSTEM") {
      c.useLibrary(pse::systemLibrary());
      c.useLibrary(console());
      c.useLibrary(pse::test::testClassesLibrary());  // host classes: objects, events, native exceptions
      return true;
    }
    if (unit == "HELPER") return c.compileUnit("function HelperValue: Integer; begin Result := 7; end;", "helper");
    return false;
  };
  comp.checkTemps = true;
  if (!comp.compile(processed, "fuzz.pas", &pre)) {
    // A temporary register overwritten while still in use is a compiler fault, whatever the input.
    for (const auto& m : comp.messages())
      if (m.text.rfind("Internal error", 0) == 0) std::abort();
    return 0;
  }
  (void)pse::listCode(comp.compiledCode());
  pse::Exec exec;
  exec.bindLibrary(pse::systemLibrary());
  exec.bindLibrary(console());
  exec.bindLibrary(pse::test::testClassesLibrary());
  exec.registerRoutine("SLEEP", noop);  // no waiting in a fuzz run
  exec.setStepLimit(20000);
  if (!exec.loadCode(comp.compiledCode())) return 0;
  try {
    exec.runMain();
  } catch (const pse::ScriptException&) {
  }
  return 0;
}

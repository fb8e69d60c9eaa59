// libFuzzer harness: pre-processes, compiles and runs arbitrary input. The engine's test classes are bound,
// so programs with host objects are fuzzed too (the obj_* seeds).
//
// The machine is set up once per process (libraries bound, routines registered) and only the program changes
// from input to input. Each run is bounded in lines and loop turns and in the bytes it allocates: past either
// bound it stops at its next line, so a slow or greedy input costs a few milliseconds, not the time-out.

#include <sanitizer/allocator_interface.h>

#include <atomic>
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
constexpr std::int64_t kStepLimit = 20000;
constexpr std::int64_t kAllocBudget = 64 << 20;  // bytes allocated by one run

// Bytes allocated while a run counts them (ASan's allocator hook; all threads).
std::atomic<bool> counting{false};
std::atomic<std::int64_t> allocated{0};
void onMalloc(const volatile void*, std::size_t size) {
  if (counting.load(std::memory_order_relaxed))
    allocated.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
}
void onFree(const volatile void*) {}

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

// The one machine of the process; each input's program is loaded into it and unloaded after.
pse::Exec& machine() {
  static pse::Exec* exec = [] {
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    auto* e = new pse::Exec;
    e->bindLibrary(pse::systemLibrary());
    e->bindLibrary(console());
    e->bindLibrary(pse::test::testClassesLibrary());
    e->registerRoutine("SLEEP", noop);  // no waiting in a fuzz run
    e->setStepLimit(kStepLimit);
    e->onLine = [](pse::Exec& x) {
      if (allocated.load(std::memory_order_relaxed) > kAllocBudget)
        x.stop();
    };
    return e;
  }();
  return *exec;
}

// A cheap, stable choice from the input itself: some inputs also take the slower paths (the code's listing,
// serialised code read back), so every path is fuzzed while most runs stay fast.
bool everyEighth(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i)
    h = (h ^ data[i]) * 16777619u;
  return (h & 7) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pse::Exec& exec = machine();
  std::string src(reinterpret_cast<const char*>(data), size);
  pse::PreProcessor pre;
  pre.mainFileName = "fuzz.pas";
  pre.mainText = src;
  pre.onNeedFile = [](pse::PreProcessor&, const std::string&, std::string& name, std::string& text) {
    text = name == "self.inc" ? "{$I self.inc}" : "const IncludedValue = 1;";
    return true;
  };
  pre.onProcessDirective = [](pse::PreProcessor&, bool, const std::string& name, const std::string&,
                              bool& handled) { handled = name == "V"; };
  std::string processed;
  if (!pre.process(processed))
    return 0;
  pse::Compiler comp;
  comp.onUses = [](pse::Compiler& c, const std::string& unit) {
    if (unit == "SYSTEM") {
      c.useLibrary(pse::systemLibrary());
      c.useLibrary(console());
      c.useLibrary(pse::test::testClassesLibrary());  // host classes: objects, events, native exceptions
      return true;
    }
    if (unit == "HELPER")
      return c.compileUnit("function HelperValue: Integer; begin Result := 7; end;", "helper");
    return false;
  };
  comp.checkTemps = true;
  if (!comp.compile(processed, "fuzz.pas", &pre)) {
    // A temporary register overwritten while still in use is a compiler fault, whatever the input.
    for (const auto& m : comp.messages())
      if (m.text.rfind("Internal error", 0) == 0)
        std::abort();
    return 0;
  }
  bool loaded;
  if (everyEighth(data, size)) {
    (void)pse::listCode(comp.compiledCode());
    loaded = exec.loadCode(comp.compiledCode());
  } else {
    loaded = exec.loadModule(comp.takeCompiledModule());
  }
  if (!loaded)
    return 0;
  allocated.store(0, std::memory_order_relaxed);
  counting.store(true, std::memory_order_relaxed);
  try {
    exec.runMain();
  } catch (const pse::ScriptException&) {
  }
  counting.store(false, std::memory_order_relaxed);
  exec.cleanUp();
  return 0;
}

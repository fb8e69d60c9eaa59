// libFuzzer harness: pre-processes, compiles and runs arbitrary input. The engine's test classes are bound,
// so programs with host objects are fuzzed too (the obj_* seeds).
//
// Besides libFuzzer's byte mutations, a quarter of the steps rewrite one numeric literal of the program: to a
// value at the edge of a type's range, one off its own value, or another notation. Byte mutations of a
// decimal text almost never land on such a value, and the compiler's and machine's faults sit at those edges.
//
// The machine is set up once per process (libraries bound, routines registered) and only the program changes
// from input to input. Each run is bounded in lines and loop turns and in the bytes it allocates: past either
// bound it stops at its next line, so a slow or greedy input costs a few milliseconds, not the time-out.

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/preprocessor.h"
#include "tests/scripting/engine/testclasses.h"
#include "tests/support/fuzzmutate.h"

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

// Values at the edges of the ordinal and float types (and of the machine's immediates), as Pascal literals.
constexpr const char* kEdgeLiterals[] = {"0",
                                         "1",
                                         "2",
                                         "7",
                                         "8",
                                         "15",
                                         "16",
                                         "31",
                                         "32",
                                         "33",
                                         "63",
                                         "64",
                                         "127",
                                         "128",
                                         "255",
                                         "256",
                                         "32767",
                                         "32768",
                                         "65535",
                                         "65536",
                                         "2147483647",
                                         "2147483648",
                                         "4294967295",
                                         "4294967296",
                                         "9223372036854775807",
                                         "9223372036854775808",
                                         "18446744073709551615",
                                         "18446744073709551616",
                                         "$7F",
                                         "$80",
                                         "$FF",
                                         "$FFFF",
                                         "$7FFFFFFF",
                                         "$80000000",
                                         "$FFFFFFFF",
                                         "$7FFFFFFFFFFFFFFF",
                                         "$8000000000000000",
                                         "$FFFFFFFFFFFFFFFF",
                                         "0.5",
                                         "1e308",
                                         "1.8e308",
                                         "4.9e-324",
                                         "1e-400",
                                         "1.5e10",
                                         "922337203685477.5807",
                                         "0.0001"};

bool isIdentChar(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isHexDigit(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// One numeric literal (decimal, with fraction and exponent, or $hex) rewritten; 0 when there is none or the
// result does not fit.
std::size_t rewriteLiteral(std::uint8_t* data, std::size_t size, std::size_t maxSize, std::minstd_rand& rng) {
  std::vector<hx::fuzz::TSpan> spans;
  for (std::size_t i = 0; i < size;) {
    const std::size_t start = i;
    if (data[i] == '$' && i + 1 < size && isHexDigit(data[i + 1])) {
      for (++i; i < size && isHexDigit(data[i]);)
        ++i;
    } else if (data[i] >= '0' && data[i] <= '9' && (i == 0 || !isIdentChar(data[i - 1]))) {
      while (i < size && (isIdentChar(data[i]) || data[i] == '.' ||
                          ((data[i] == '+' || data[i] == '-') && (data[i - 1] | 0x20) == 'e')))
        ++i;
    } else {
      ++i;
      continue;
    }
    spans.push_back({start, i - start});
  }
  if (spans.empty())
    return 0;
  const hx::fuzz::TSpan s = spans[rng() % spans.size()];
  std::string text;
  switch (rng() % 4) {
    case 0:
    case 1:
      text = kEdgeLiterals[rng() % std::size(kEdgeLiterals)];
      break;
    default: {  // one off its own value, when it is a plain decimal
      std::uint64_t v = 0;
      for (std::size_t i = s.at; i < s.at + s.len; ++i) {
        if (data[i] < '0' || data[i] > '9')
          return 0;
        v = v * 10 + (data[i] - '0');
      }
      text = std::to_string(rng() % 2 ? v + 1 : v - 1);
    }
  }
  return hx::fuzz::Splice(data, size, maxSize, s, text);
}
}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  return hx::fuzz::MutateSometimes(data, size, maxSize, seed, rewriteLiteral);
}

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

// Compile and run preparation of a 500-line script against the script API's size: 15 binding modules with
// 40 classes of 20 members, 300 routines and 200 constants, declared once per process (as the host does).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"

namespace {

constexpr int kModules = 15;
constexpr int kClasses = 40;
constexpr int kMembers = 20;
constexpr int kRoutines = 300;
constexpr int kConstants = 200;

// The native object type behind all the script classes. The property helpers all read and write
// the one field v, so the ten properties of an object share a value.
struct Thing {
  virtual ~Thing() = default;
  int v = 0;
};

void intFn(pse::Exec&, pse::Slot* f, void*) {
  f[0].i = 1;
}

// Module m declares its share of classes (each with methods and properties), routines and constants.
std::vector<const pse::Library*> modules() {
  // Declared on the first call only. The libraries are never deleted, so the pointers stay valid
  // for every Compiler and Exec that uses them.
  static std::vector<const pse::Library*> mods = [] {
    std::vector<const pse::Library*> out;
    for (int m = 0; m < kModules; ++m) {
      auto* L = new pse::Library("MOD" + std::to_string(m));
      L->dependsOn(pse::systemLibrary());
      // Each module also depends on the one before it, which makes a chain: MOD3 depends on MOD2,
      // and so on back to MOD0.
      if (m > 0)
        L->dependsOn(*out.back());
      auto& rt = L->runtime();
      // Stepping by kModules deals the classes out in turn: module 0 gets 0, 15 and 30, module 10
      // gets 10 and 25. Routines and constants are dealt the same way below, so each number is
      // declared exactly once.
      for (int c = m; c < kClasses; c += kModules) {
        std::string name = "TThing" + std::to_string(c);
        pse::CompileTimeClass* k = L->AddClassN(L->FindClass("TObject"), name);
        k->RegisterMethod("constructor Create");
        // Every class is declared twice under one name, for the compiler in k and for execution in
        // r; method and property names must agree on both sides too.
        pse::RuntimeClass& r = rt.Add<Thing>(name, "TObject");
        // Each pass adds one method and one property, so half of kMembers passes give the 20
        // members, besides the constructor.
        for (int i = 0; i < kMembers / 2; ++i) {
          std::string mn = "Method" + std::to_string(i);
          k->RegisterMethod("function " + mn + "(a: Integer; const s: string): Integer");
          r.RegisterMethod([](pse::NativeCall& call) { call.result->i = call.args[0].i; }, mn);
          std::string pn = "Prop" + std::to_string(i);
          k->RegisterProperty(pn, "Integer", pse::iptRW);
          r.RegisterPropertyHelper(
              [](pse::NativeCall& call) { call.result->i = static_cast<Thing*>(call.self)->v; },
              [](pse::NativeCall& call) {
                static_cast<Thing*>(call.self)->v = static_cast<int>(call.args[0].i);
              },
              pn);
        }
      }
      for (int i = m; i < kRoutines; i += kModules)
        L->addRoutine("function Routine" + std::to_string(i) + "(a, b: Integer; const s: string): Integer",
                      intFn);
      for (int i = m; i < kConstants; i += kModules)
        L->AddConstantN("Const" + std::to_string(i), "Integer").SetInt(i);
      // Frozen only after its last declaration, and before the next module names it as a
      // dependency.
      L->freeze();
      out.push_back(L);
    }
    return out;
  }();
  return mods;
}

// Writes 20 procedures of 23 lines, a main block calling each, and one global variable: 483 lines
// in all.
std::string script() {
  std::string s = "var Total: Integer;\n";
  for (int p = 0; p < 20; ++p) {
    s += "procedure Work" + std::to_string(p) + ";\nvar t: TThing" + std::to_string(p % kClasses) +
         "; i: Integer;\nbegin\n";
    s += "  t := TThing" + std::to_string(p % kClasses) + ".Create;\n";
    for (int l = 0; l < 8; ++l) {
      // The numbers run on across procedures, so neighbouring statements reach into different
      // modules: p = 2, l = 3 uses Const19 and Routine19, both from module 4. The highest is 159,
      // within both ranges.
      s += "  t.Prop" + std::to_string(l) + " := t.Method" + std::to_string(l) + "(i, 'x') + Const" +
           std::to_string((p * 8 + l) % kConstants) + ";\n";
      s += "  Total := Total + Routine" + std::to_string((p * 8 + l) % kRoutines) + "(t.Prop" +
           std::to_string(l) + ", i, 'y');\n";
    }
    s += "  t.Free;\nend;\n\n";
  }
  s += "begin\n";
  for (int p = 0; p < 20; ++p)
    s += "  Work" + std::to_string(p) + ";\n";
  s += "end.\n";
  return s;
}

void BM_CompileAndPrepareAgainstFullApi(benchmark::State& state) {
  // Fetched before the loop, so declaring the modules is not measured.
  const auto& mods = modules();
  const std::string src = script();
  int lines = 0;
  for (char c : src)
    lines += c == '\n';
  for (auto _ : state) {
    pse::Compiler comp;
    // The script has no uses clause, so the whole API is handed over when the compiler asks for
    // SYSTEM; any other unit is refused.
    comp.onUses = [&](pse::Compiler& c, const std::string& unit) {
      if (unit != "SYSTEM")
        return false;
      c.useLibrary(pse::systemLibrary());
      for (const auto* m : mods)
        c.useLibrary(*m);
      return true;
    };
    if (!comp.compile(src, "bench.pas")) {
      state.SkipWithError(comp.messages().empty() ? "compile failed"
                                                  : comp.messages()[0].messageToString().c_str());
      return;
    }
    // The Exec gets the same libraries as the compiler, in the same order and before loadCode. The
    // script is loaded but never run.
    pse::Exec exec;
    exec.bindLibrary(pse::systemLibrary());
    for (const auto* m : mods)
      exec.bindLibrary(*m);
    if (!exec.loadCode(comp.compiledCode())) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(exec.loaded());
  }
  state.counters["script_lines"] = lines;
}
BENCHMARK(BM_CompileAndPrepareAgainstFullApi)->Unit(benchmark::kMillisecond);

}  // namespace

// Script engine speed in process: the classic interpreter loops and the compile speed of a 2 000-line script.
// The comparison with Lua 5.4 runs whole processes: compare_process.sh with programs/ and their twins in
// lua/.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"

namespace {

// The programs of programs/ (the ones compare_process.sh runs against Lua), each main block run per
// iteration.
std::string programText(const std::string& name) {
  // Opened in binary mode so that the source reaches the compiler byte for byte.
  std::ifstream in(std::filesystem::path(PSE_BENCH_PROGRAMS) / (name + ".pas"), std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + name + ".pas");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void discard(pse::Exec&, pse::Slot*, void*) {}

// Supplies a WriteLn that does nothing, so that console output does not enter the timings. It is
// built once and shared by the compiler and the Exec of every program.
const pse::Library& quietConsole() {
  static pse::Library* lib = [] {
    auto* l = new pse::Library("CONSOLE");
    l->addRoutine("procedure WriteLn(s: string)", discard);
    l->freeze();
    return l;
  }();
  return *lib;
}

// A program compiled and loaded, ready to run. The constructor does all of it or throws, so an
// existing object always has loaded code.
struct Prepared {
  pse::Compiler compiler;
  pse::Exec exec;
  explicit Prepared(const std::string& src) {
    // The programs get WriteLn along with SYSTEM, without naming a unit for it.
    compiler.onUses = [](pse::Compiler& c, const std::string& unit) {
      if (unit != "SYSTEM")
        return false;
      c.useLibrary(pse::systemLibrary());
      c.useLibrary(quietConsole());
      return true;
    };
    if (!compiler.compile(src, "bench.pas"))
      throw std::runtime_error(compiler.messages().at(0).messageToString());
    exec.bindLibrary(pse::systemLibrary());
    exec.bindLibrary(quietConsole());
    if (!exec.loadCode(compiler.compiledCode()))
      throw std::runtime_error("load failed");
  }
};

// Reading, compiling and loading happen before the loop, so only the main block is measured. The
// same Exec runs it again and again, so a program must set up its own starting values to do equal
// work each time.
void runProgram(benchmark::State& state, const char* name) {
  Prepared p(programText(name));
  for (auto _ : state)
    p.exec.runMain();
}

// This and the following wrappers each name a program by its file name without the extension, so
// that it gets its own line in the results.
void BM_Fib(benchmark::State& s) {
  runProgram(s, "fib");
}
void BM_IntLoop(benchmark::State& s) {
  runProgram(s, "intloop");
}
void BM_FloatLoop(benchmark::State& s) {
  runProgram(s, "floatloop");
}
void BM_MixedLoop(benchmark::State& s) {
  runProgram(s, "mixedloop");
}
void BM_MathLoop(benchmark::State& s) {
  runProgram(s, "mathloop");
}
void BM_StringBuild(benchmark::State& s) {
  runProgram(s, "strings");
}
void BM_Sieve(benchmark::State& s) {
  runProgram(s, "sieve");
}
void BM_FloatMath(benchmark::State& s) {
  runProgram(s, "floatmath");
}
void BM_Loops(benchmark::State& s) {
  runProgram(s, "loops");
}
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MathLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sieve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatMath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loops)->Unit(benchmark::kMillisecond);

// A 2 000-line script: many small routines with the usual statements.
std::string bigScript() {
  std::string s = "program Big;\nvar Total: Integer; Names: array of string;\n";
  int lines = 2;
  int k = 0;
  // Starting from the 2 header lines, 142 routines of 14 lines bring the count to exactly 1990;
  // the main block adds 3 more.
  while (lines < 1990) {
    // The running number makes each function name unique and also goes into the string literal in
    // its body.
    std::string n = std::to_string(k++);
    s += "function Work" + n +
         "(a: Integer; const t: string): string;\n"
         "var i, j: Integer; r: string;\n"
         "begin\n"
         "  r := t + '" +
         n +
         "';\n"
         "  j := 0;\n"
         "  for i := 1 to a do\n"
         "  begin\n"
         "    if (i mod 3 = 0) and (j < 100) then j := j + i * 2 else j := j - 1;\n"
         "    case i of 1: r := r + 'a'; 2, 3: r := r + 'b'; else r := r + IntToStr(i); end;\n"
         "  end;\n"
         "  while j > 10 do j := j div 2;\n"
         "  Result := r + IntToStr(j) + Format('%d', [a]);\n"
         "end;\n\n";
    // Must match the number of line breaks in the text above, the blank line at the end included;
    // if the routine changes, so must this.
    lines += 14;
  }
  s += "begin\n  Total := 0;\nend.\n";
  return s;
}

void BM_CompileLines(benchmark::State& state) {
  std::string src = bigScript();
  std::int64_t lines = 0;
  // Counts the line breaks really in the source, 1993, so the reported figures do not rest on the
  // generator's own tally.
  for (char c : src)
    lines += c == '\n';
  for (auto _ : state) {
    // A new compiler for each pass, so nothing declared by the previous one is left over.
    pse::Compiler c;
    if (!c.compile(src, "big.pas"))
      state.SkipWithError("compile failed");
    benchmark::DoNotOptimize(c.compiledCode().size());
  }
  state.counters["lines"] = static_cast<double>(lines);
  // The total over all iterations, which kIsRate divides by the measured time: 100 passes in half
  // a second would show 398 600 lines per second.
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileLines)->Unit(benchmark::kMillisecond);

}  // namespace

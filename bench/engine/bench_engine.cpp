// Script engine speed in process: the classic interpreter loops and the compile speed of a 2 000-line script.
// The comparison with Lua 5.4 runs whole processes: compare_process.sh with programs/ and their twins in lua/.

#include <string>

#include <benchmark/benchmark.h>

#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"

namespace {

const char* kFib = R"(
function Fib(n: Integer): Integer;
begin
  if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2);
end;
var R: Integer;
procedure Run; begin R := Fib(27); end;
)";

const char* kIntLoop = R"(
var R: Int64;
procedure Run;
var i, s: Int64;
begin
  s := 0;
  for i := 1 to 10000000 do
    s := (s + i * 3) xor (i and 255);
  R := s;
end;
)";

const char* kFloatLoop = R"(
var R: Double;
procedure Run;
var i: Integer; x, y: Double;
begin
  x := 0; y := 1;
  for i := 1 to 5000000 do
  begin
    x := x + y * 0.5;
    y := y * 0.999999 + 0.000001;
  end;
  R := x;
end;
)";

const char* kStrings = R"(
var R: Integer;
procedure Run;
var i: Integer; s: string;
begin
  s := '';
  for i := 1 to 300000 do
    s := s + IntToStr(i mod 10) + ',';
  R := Length(s);
end;
)";

const char* kSieve = R"(
var R: Integer;
procedure Run;
var flags: array of Boolean; i, j, n, count: Integer;
begin
  n := 2000000;
  SetLength(flags, n + 1);
  for i := 2 to n do flags[i] := True;
  i := 2;
  while i * i <= n do
  begin
    if flags[i] then
    begin
      j := i * i;
      while j <= n do
      begin
        flags[j] := False;
        j := j + i;
      end;
    end;
    i := i + 1;
  end;
  count := 0;
  for i := 2 to n do
    if flags[i] then count := count + 1;
  R := count;
end;
)";

struct Prepared {
  pse::Compiler compiler;
  pse::Exec exec;
  explicit Prepared(const char* src) {
    if (!compiler.compile(src, "bench.pas")) throw std::runtime_error(compiler.messages().at(0).messageToString());
    exec.bindLibrary(pse::systemLibrary());
    if (!exec.loadCode(compiler.compiledCode())) throw std::runtime_error("load failed");
  }
};

void runProgram(benchmark::State& state, const char* src) {
  Prepared p(src);
  for (auto _ : state) p.exec.callProcedure("Run");
  std::int64_t r = 0;
  p.exec.getIntegerVariable("R", r);
  state.counters["result"] = static_cast<double>(r);
}

void BM_Fib27(benchmark::State& s) { runProgram(s, kFib); }
void BM_IntLoop(benchmark::State& s) { runProgram(s, kIntLoop); }
void BM_FloatLoop(benchmark::State& s) { runProgram(s, kFloatLoop); }
void BM_StringBuild(benchmark::State& s) { runProgram(s, kStrings); }
void BM_Sieve(benchmark::State& s) { runProgram(s, kSieve); }
BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sieve)->Unit(benchmark::kMillisecond);

// A 2 000-line script: many small routines with the usual statements.
std::string bigScript() {
  std::string s = "program Big;\nvar Total: Integer; Names: array of string;\n";
  int lines = 2;
  int k = 0;
  while (lines < 1990) {
    std::string n = std::to_string(k++);
    s += "function Work" + n + "(a: Integer; const t: string): string;\n"
         "var i, j: Integer; r: string;\n"
         "begin\n"
         "  r := t + '" + n + "';\n"
         "  j := 0;\n"
         "  for i := 1 to a do\n"
         "  begin\n"
         "    if (i mod 3 = 0) and (j < 100) then j := j + i * 2 else j := j - 1;\n"
         "    case i of 1: r := r + 'a'; 2, 3: r := r + 'b'; else r := r + IntToStr(i); end;\n"
         "  end;\n"
         "  while j > 10 do j := j div 2;\n"
         "  Result := r + IntToStr(j) + Format('%d', [a]);\n"
         "end;\n\n";
    lines += 14;
  }
  s += "begin\n  Total := 0;\nend.\n";
  return s;
}

void BM_CompileLines(benchmark::State& state) {
  std::string src = bigScript();
  std::int64_t lines = 0;
  for (char c : src) lines += c == '\n';
  for (auto _ : state) {
    pse::Compiler c;
    if (!c.compile(src, "big.pas")) state.SkipWithError("compile failed");
    benchmark::DoNotOptimize(c.compiledCode().size());
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileLines)->Unit(benchmark::kMillisecond);

}  // namespace

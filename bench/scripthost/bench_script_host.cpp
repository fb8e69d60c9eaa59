// Compile and prepare of a plugin (every script is compiled from source at every use), and the script host's
// file work that a compile repeats: finding units and includes (with the fallback that
// matches names without regard to case) and decrypting an encrypted script.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/base/appstate.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/scriptcrypt.h"
#include "scripting/host/scriptlookup.h"

namespace fs = std::filesystem;

namespace {

// A script tree like an installation with many packages: 100 packages of 10 files, a lib tree of 50 units.
struct Tree {
  fs::path root;
  Tree() {
    std::string tmpl = (fs::temp_directory_path() / "hxbench-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    hx::DataDir() = root.string();
    for (int p = 0; p < 100; ++p)
      for (int f = 0; f < 10; ++f)
        touch(root / "script" / ("Package" + std::to_string(p)) / ("File" + std::to_string(f) + ".pas"));
    for (int u = 0; u < 50; ++u)
      touch(root / "script" / "lib" / ("Group" + std::to_string(u % 5)) /
            ("Unit" + std::to_string(u) + ".pas"));
  }
  ~Tree() { fs::remove_all(root); }
  static void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "unit x;";
  }
};

Tree& tree() {
  static Tree t;
  return t;
}

void BM_FindScriptBeside(benchmark::State& state) {
  const std::string folder = (tree().root / "script" / "Package7").string() + "/";
  for (auto _ : state)
    benchmark::DoNotOptimize(hx::FindScript("File3.pas", folder));
}
BENCHMARK(BM_FindScriptBeside);

// The compiler's upper-cased unit name, found in the lib tree through the case fallback.
void BM_FindScriptUpperCaseInLib(benchmark::State& state) {
  const std::string folder = (tree().root / "script" / "Package7").string() + "/";
  for (auto _ : state)
    benchmark::DoNotOptimize(hx::FindScript("UNIT42.pas", folder));
}
BENCHMARK(BM_FindScriptUpperCaseInLib);

void BM_FindScriptMissing(benchmark::State& state) {
  const std::string folder = (tree().root / "script" / "Package7").string() + "/";
  for (auto _ : state)
    benchmark::DoNotOptimize(hx::FindScript("NOSUCHUNIT.pas", folder));
}
BENCHMARK(BM_FindScriptMissing);

void BM_PluginList(benchmark::State& state) {
  tree();
  std::vector<std::string> list;
  for (auto _ : state)
    hx::PluginList("pas", list);
  state.counters["files"] = static_cast<double>(list.size());
}
BENCHMARK(BM_PluginList);

void BM_ScriptDecrypt100K(benchmark::State& state) {
  std::string script;
  while (script.size() < 100000)
    script += "  if GC.IsListed then GeoListAdd(GC.ID); // line " + std::to_string(script.size()) + "\r\n";
  const std::string key = hx::BuiltInScriptKey();
  const std::string file = hx::ScriptEncrypt(script, "pw", key, "", 9);
  for (auto _ : state)
    benchmark::DoNotOptimize(hx::ScriptDecrypt(file, key));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}
BENCHMARK(BM_ScriptDecrypt100K);

// A plugin of about 500 lines: entry points, helper routines using host functions and variables, loops.
std::string pluginSource() {
  std::string src =
      "var Count: Integer;\n"
      "function PluginCaption: string; begin Result := 'Bench plugin'; end;\n"
      "function PluginHint: string; begin Result := 'A plugin of many routines'; end;\n"
      "function PluginFlags: string; begin Result := ''; end;\n";
  for (int i = 0; src.size() < 16000 || std::count(src.begin(), src.end(), '\n') < 490; ++i) {
    const std::string n = std::to_string(i);
    src += "function Helper" + n +
           "(const value: string): string;\n"
           "var i: Integer; s: string;\n"
           "begin\n"
           "  s := ReplaceString(value, 'a', 'b') + Harlix_ScriptName;\n"
           "  for i := 1 to 3 do\n"
           "    if RegexFind('[0-9]+', s) then s := s + IntToStr(i) else s := Rot13(s);\n"
           "  Count := Count + Length(s);\n"
           "  Result := s + fltostr(" +
           n +
           ".5);\n"
           "end;\n\n";
  }
  src += "procedure PluginWork;\nbegin\n  ConsoleInfo(Helper0('x'));\nend;\n";
  return src;
}

void BM_CompilePrepare500LinePlugin(benchmark::State& state) {
  const std::string src = pluginSource();
  const std::string name = (tree().root / "script" / "bench.hxp.pas").string();
  for (auto _ : state) {
    hx::TGeoScript script;
    if (!script.CompileStrings(src, name) || !script.PrepareRun()) {
      state.SkipWithError(script.LastError.c_str());
      break;
    }
  }
  state.counters["lines"] = static_cast<double>(std::count(src.begin(), src.end(), '\n'));
}
BENCHMARK(BM_CompilePrepare500LinePlugin)->Unit(benchmark::kMillisecond);

}  // namespace

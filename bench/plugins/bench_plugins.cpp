// Listing the main window's plugins: 300 unchanged plugins from the metadata cache against compiling every
// one of them (no cache), without the window's menus.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/appstate.h"
#include "scripting/plugins/pluginunit.h"

namespace fs = std::filesystem;

namespace {

// Makes a temporary data folder with the given number of small plugins and removes it at the end.
// It must be declared before the host, which then goes first and never outlives the files.
struct Plugins {
  fs::path root;
  explicit Plugins(int count) {
    // mkdtemp writes the folder's name over the X's in place, so it needs a buffer of its own that
    // may be changed.
    std::string tmpl = (fs::temp_directory_path() / "hxbench-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    hx::DataDir() = root.string();
    for (int i = 0; i < count; ++i) {
      // Spreads the plugins over ten folders: number 23 becomes script/pkg3/p23.hxp.pas.
      const fs::path p =
          root / "script" / ("pkg" + std::to_string(i % 10)) / ("p" + std::to_string(i) + ".hxp.pas");
      fs::create_directories(p.parent_path());
      // The stream is a temporary and closes at the end of the statement, so the file is complete
      // before anything loads it.
      std::ofstream(p)
          << "function PluginCaption: string; begin Result := 'Plugin " << i
          << "'; end;\nfunction PluginHint: string; begin Result := 'Does " << i
          << "'; end;\nfunction PluginFlags: string; begin Result := 'list'; end;\n"
             "procedure PluginWork; var s: string; begin s := GC.ID + GC.Name; end;\nbegin end.\n";
    }
  }
  ~Plugins() { fs::remove_all(root); }
};

// The hooks are empty, so what is timed is the work of Load itself.
class Host : public hx::TCustomPlugins {
 public:
  void CallPlugin(hx::TPluginRec&) override {}
  void CallIntegrate(hx::TPluginRec&) override {}
  void CallClear() override {}
};

void BM_ListCached(benchmark::State& state) {
  Plugins plugins(300);
  Host host;
  host.Load("hxp.pas");  // fills the cache
  for (auto _ : state) {
    host.Load("hxp.pas");
    benchmark::DoNotOptimize(host.PlugList.size());
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_ListCached)->Unit(benchmark::kMillisecond);

void BM_ListCompiled(benchmark::State& state) {
  Plugins plugins(300);
  Host host;
  for (auto _ : state) {
    // In the first pass PurgeCache runs before any Load, so the type is set by hand. The purge is
    // part of the measured time.
    host.PlugType = "hxp";
    host.PurgeCache();
    host.Load("hxp.pas");
    benchmark::DoNotOptimize(host.PlugList.size());
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_ListCompiled)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Defines main, so a program may link only one file that has this line.
BENCHMARK_MAIN();

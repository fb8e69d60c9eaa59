// Filling the working list from a generated database of 100 000 caches with 2 waypoints each.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/model/worklist.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "tests/app/list/worklist_gendb.h"

namespace hx {
namespace {

constexpr int kCaches = 100000;

// The database file is made once per run in the temporary folder.
void OpenDatabase() {
  if (CacheDB)
    return;
  const auto file = std::filesystem::temp_directory_path() / "hx_bench_worklist.db3";
  std::filesystem::remove(file);
  CacheDB = std::make_unique<TSQLiteDatabase>(file.string());
  CreateTable(*CacheDB);
  test::GenerateCaches(*CacheDB, kCaches, 2);
}

// A typical filter set: active caches by pre-selection, no Multi-caches, finals and parkings.
TListFilter TypicalFilter() {
  TListFilter f;
  f.name = "Typical";
  f.WaypointHandling = 0;
  f.SelectByFilter = [] { return TFilterQuery{" WHERE cachestatus=0", {}}; };
  f.FilterGeo = [](TGeo& g) { return g.CacheType() != "Multi-cache" && !g.IsArchived(); };
  f.FilterWpt = [](TWpt& w) { return w.WptType() == "Final Location" || w.WptType() == "Parking Area"; };
  return f;
}

void BM_LoadByFilter(benchmark::State& state) {
  OpenDatabase();
  ConfigRec().cachelimit = static_cast<uint32_t>(state.range(0));
  TWorkList list;
  list.SetGUIfilter(TypicalFilter());
  for (auto _ : state) {
    list.FillListExecute();
    benchmark::DoNotOptimize(list.memHashCount());
  }
  state.counters["lines"] = static_cast<double>(list.memHashCount());
  list.DeleteListExecute();
}
// Argument: the cache limit (the default 30 000, and 0: no line keeps a record).
BENCHMARK(BM_LoadByFilter)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(30000)->Arg(0);

// "Add to List" over the same lines again: every line is looked up and refreshed.
void BM_RefillAdd(benchmark::State& state) {
  OpenDatabase();
  TWorkList list;
  list.SetGUIfilter(TypicalFilter());
  list.FillListExecute();
  for (auto _ : state) {
    list.FillListAddExecute();
    benchmark::DoNotOptimize(list.memHashCount());
  }
  state.counters["lines"] = static_cast<double>(list.memHashCount());
  list.DeleteListExecute();
}
BENCHMARK(BM_RefillAdd)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace hx

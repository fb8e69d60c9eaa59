// Filling the working list from a generated database of 100 000 caches with 2 waypoints each.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "model/geocolview.h"
#include "model/worklist.h"
#include "tests/model/worklist_gendb.h"

namespace hx {
namespace {

constexpr int kCaches = 100000;

// The database file is made once per run in the temporary folder. With HX_BENCH_KEEP_DB set, a file left by
// an earlier run is used again (for repeated runs side by side).
void OpenDatabase() {
  if (CacheDB)
    return;
  const auto file = std::filesystem::temp_directory_path() / "hx_bench_worklist.db3";
  const bool keep = std::getenv("HX_BENCH_KEEP_DB") && std::filesystem::exists(file);
  if (!keep)
    std::filesystem::remove(file);
  CacheDB = std::make_unique<TSQLiteDatabase>(file.string());
  // The page cache the program sets when it opens a database.
  CacheDB->ExecSQL("PRAGMA cache_size=" + std::to_string(ConfigRec().sqlcache));
  if (keep)
    return;
  CreateTable(*CacheDB);
  test::GenerateCaches(*CacheDB, kCaches, 2);
}

// A typical filter set: active caches by pre-selection, no Multi-caches, finals and parkings.
TListFilter TypicalFilter() {
  TListFilter f;
  f.name = "Typical";
  f.WaypointHandling = 0;
  f.SelectByFilter = [](TSQLiteDatabase&) { return TFilterQuery{" WHERE cachestatus=0", {}}; };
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

// One "Load by Filter" into a new list, with the default cache limit: run it alone in a fresh process
// (--benchmark_filter=BM_LoadByFilterCold) so that every line touches memory for the first time, as the first
// fill after the program starts does.
BENCHMARK(BM_LoadByFilter)
    ->Name("BM_LoadByFilterCold")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Arg(30000);

// "Load by Filter", then a walk over every line (as an export or a plugin run makes): the waypoint lines the
// fill left to be made when asked for are made on the way, in one pass over the database.
void BM_LoadThenWalk(benchmark::State& state) {
  OpenDatabase();
  ConfigRec().cachelimit = 30000;
  TWorkList list;
  list.SetGUIfilter(TypicalFilter());
  int64_t lines = 0;
  for (auto _ : state) {
    list.FillListExecute();
    lines = 0;
    for (TListNode* n = list.GetFirst(); n; n = list.GetNext(n))
      ++lines;
  }
  state.counters["lines"] = static_cast<double>(lines);
  list.DeleteListExecute();
}
BENCHMARK(BM_LoadThenWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

// "Load by Filter" again into a list that held the same lines: no line memory is touched for the first time.
void BM_ReloadWarm(benchmark::State& state) {
  OpenDatabase();
  ConfigRec().cachelimit = static_cast<uint32_t>(state.range(0));
  TWorkList list;
  list.SetGUIfilter(TypicalFilter());
  list.FillListExecute();
  for (auto _ : state) {
    list.FillListExecute();
    benchmark::DoNotOptimize(list.memHashCount());
  }
  state.counters["lines"] = static_cast<double>(list.memHashCount());
  list.DeleteListExecute();
}
BENCHMARK(BM_ReloadWarm)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(30000)->Arg(0);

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

// "Sort list again" over the filled list (66 667 cache lines, each with its waypoints, which the fill kept
// without lines: they are sorted when made), by a column of the list display; ascending and descending in
// turn, so that every pass reorders the lines.
void ResortBy(benchmark::State& state, TColId id, bool dirSort) {
  OpenDatabase();
  ConfigRec().cachelimit = 30000;
  TWorkList list;
  list.SetGUIfilter(TypicalFilter());
  list.SetRefPoint("50.3", "14.2", "bench");
  list.FillListExecute();
  TColList set;
  auto col = std::make_unique<TColRec>();
  col->setId(id);
  set.Add(std::move(col));
  set.SetColumn(0);
  set.SetSortDirMode(dirSort);
  TListDisplay view(set);
  view.RebuildColumns();
  const TLineCompare ascending = view.LineCompare();
  view.HeaderClick(0);
  const TLineCompare descending = view.LineCompare();
  bool up = false;
  for (auto _ : state) {
    up = !up;
    list.SetLineCompare(up ? ascending : descending);
    list.ResortList();
  }
  state.counters["lines"] = static_cast<double>(list.memHashCount());
  list.DeleteListExecute();
}
void BM_ResortByName(benchmark::State& state) {
  ResortBy(state, ci_name, false);
}
void BM_ResortByDirection(benchmark::State& state) {
  ResortBy(state, ci_distance, true);
}
BENCHMARK(BM_ResortByName)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ResortByDirection)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
}  // namespace hx

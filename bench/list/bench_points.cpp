// The database search into the working list and the distance refresh, on 100 000 generated caches with 2
// waypoints each.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/squdf.h"
#include "model/pointsearch.h"
#include "model/worklist.h"
#include "tests/model/worklist_gendb.h"

namespace hx {
namespace {

constexpr int kCaches = 100000;

void OpenDatabase() {
  if (CacheDB)
    return;
  const auto file = std::filesystem::temp_directory_path() / "hx_bench_points.db3";
  std::filesystem::remove(file);
  CacheDB = std::make_unique<TSQLiteDatabase>(file.string());
  CacheDB->ExecSQL("PRAGMA cache_size=" + std::to_string(ConfigRec().sqlcache));
  RegisterUdf(CacheDB->DB());
  CreateTable(*CacheDB);
  test::GenerateCaches(*CacheDB, kCaches, 2);
}

// Argument 0: a text few names hold (a scan of every name); 1: one that every cache matches (every cache
// and its waypoints go into the list).
void search(benchmark::State& state, TSearchKind kind, const char* few, const char* all) {
  OpenDatabase();
  const char* text = state.range(0) ? all : few;
  for (auto _ : state) {
    state.PauseTiming();
    TWorkList list;
    state.ResumeTiming();
    SearchDatabase(*CacheDB, list, kind, text, false);
    benchmark::DoNotOptimize(list.RootCount());
    state.counters["lines"] = list.TotalCount();
    state.PauseTiming();
    list.DeleteListExecute();
    state.ResumeTiming();
  }
}

void BM_FindByName(benchmark::State& state) {
  search(state, TSearchKind::Name, "čaché 4242", "cache");
}
BENCHMARK(BM_FindByName)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);

void BM_FindByAuthor(benchmark::State& state) {
  search(state, TSearchKind::Author, "Öwner 9", "owner");
}
BENCHMARK(BM_FindByAuthor)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);

void BM_RefreshDistance(benchmark::State& state) {
  OpenDatabase();
  ConfigRec().cachelimit = 0;
  TWorkList list;
  TListFilter all;
  all.name = "All";
  list.SetGUIfilter(all);
  list.FillListExecute();
  double lat = 50;
  for (auto _ : state) {
    list.SetRefPoint(std::to_string(lat), "14.5", "bench");
    lat += 0.01;
  }
  state.counters["lines"] = list.TotalCount();
  list.DeleteListExecute();
}
BENCHMARK(BM_RefreshDistance)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace hx

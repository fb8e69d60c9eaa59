// Sorting caches into areas: 20 000 caches, 500 polygon files of 1 000 points. The divider with its cache
// file and on-demand loading, cold (no polygon.cache yet) and warm, against loading every polygon at Init.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/base/appstate.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/geopoly.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

// Compares two ways of tagging caches with the polygon they lie in, LoadAll and Cached, which
// share the same Init and Sort calls so that run can drive either. The polygon files are written
// once per process and shared, while the cache database is rebuilt before each iteration. run sets
// DataDir before Init, then loads, sorts and tags the caches one by one inside a single Start and
// Commit.
constexpr int kCaches = 20000, kRows = 20, kCols = 25, kPoints = 1000;
constexpr double kLat0 = 49, kLon0 = 12, kCellLat = 0.1, kCellLon = 0.2;

fs::path root() {
  static const fs::path r = fs::temp_directory_path() / ("hx_bench_poly_" + std::to_string(::getpid()));
  return r;
}

// 500 ellipses of 1 000 points, one in each cell of a 20 x 25 grid, and one definition file.
void writePolygons() {
  static bool done = false;
  if (done)
    return;
  done = true;
  fs::create_directories(root() / "polygon" / "areas");
  fs::create_directories(root() / "div");
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      std::ofstream out(root() / "polygon" / "areas" / ("area_" + std::to_string(r * kCols + c) + ".txt"));
      // The centre of the cell: row 0, column 0 gives 49.05, 12.1.
      const double clat = kLat0 + (r + 0.5) * kCellLat, clon = kLon0 + (c + 0.5) * kCellLon;
      for (int i = 0; i < kPoints; ++i) {
        const double a = 2 * M_PI * i / kPoints;
        // Half-axes of 0.49 cell keep neighbouring ellipses apart, so a cache matches at most one;
        // those near cell corners match none.
        out << clat + 0.49 * kCellLat * std::sin(a) << ' ' << clon + 0.49 * kCellLon * std::cos(a) << '\n';
      }
    }
  // The temporary stream closes at the end of this statement, so the definition is on disk before
  // Init reads it.
  std::ofstream(root() / "div" / "areas.ini") << "[PolyDivider]\nPolygons=areas\nTag=area\n";
}

void freshCaches() {
  CacheDB.reset();
  fs::remove(root() / "c.db3");
  CacheDB = std::make_unique<TSQLiteDatabase>((root() / "c.db3").string());
  CreateTable(*CacheDB);
  CacheDB->Start("fill");
  for (int i = 0; i < kCaches; ++i) {
    CacheDB->AddParamText(":id", "GC" + std::to_string(100000 + i));
    // A pseudo-random spread over the grid.
    CacheDB->AddParamText(":x", std::to_string(kLat0 + kRows * kCellLat * ((i * 7919) % 10007) / 10007.0));
    // The two moduli share no factor, so no position repeats within the 20 000 caches; number 1
    // gets about 50.583, 14.506. The product i * 104729 must fit an int, which holds up to i =
    // 20505, so a larger kCaches needs a wider type.
    CacheDB->AddParamText(":y", std::to_string(kLon0 + kCols * kCellLon * ((i * 104729) % 9973) / 9973.0));
    CacheDB->ExecSQL("INSERT INTO geocache (id, x, y, cachestatus) VALUES (:id, :x, :y, 0)");
  }
  CacheDB->Commit("fill");
}

// Today's way before the cache file: every polygon loaded at Init, then the same tests and tag writes.
struct LoadAll {
  TGeoPolyList list;
  void Init() { list.Init("areas"); }
  // True only when a tag was written; a cache already in the category is skipped before the
  // polygon search.
  bool Sort(TGeo& g) {
    if (g.TagHaveCategory("area"))
      return false;
    const std::string name = list.FindPolygon(g.LatNum(), g.LonNum());
    if (name.empty())
      return false;
    g.TagAdd("area", name);
    return true;
  }
};

struct Cached {
  std::unique_ptr<TGeoPolyDivider> d;
  void Init() {
    d = std::make_unique<TGeoPolyDivider>();
    // The slash is added by hand because the joined path ends without one.
    d->Init((root() / "div").string() + "/");
  }
  bool Sort(TGeo& g) { return d->SortByPolygon(g); }
};

template <typename Divider>
void run(benchmark::State& state, bool cold) {
  writePolygons();
  DataDir() = root().string();
  double firstMs = 0;
  int tagged = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Tags left by the previous iteration would make Sort skip those caches, hence a new database
    // each time, built off the clock.
    freshCaches();
    if (cold)
      fs::remove(root() / "polygon.cache");
    state.ResumeTiming();
    // Taken before Init, so first_call_ms covers the set-up plus the first cache; each iteration
    // overwrites it and the last one is reported.
    const auto t0 = std::chrono::steady_clock::now();
    Divider div;
    div.Init();
    CacheDB->Start("sort");
    for (int i = 0; i < kCaches; ++i) {
      TGeo g;
      g.LoadByGC("GC" + std::to_string(100000 + i));
      tagged += div.Sort(g);
      if (i == 0)
        firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    CacheDB->Commit("sort");
  }
  state.counters["first_call_ms"] = firstMs;
  // The mean per iteration, which shows whether the variants tag equally many caches.
  state.counters["tagged"] = tagged / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kCaches);
  CacheDB.reset();
}

void BM_SortLoadAllAtInit(benchmark::State& state) {
  run<LoadAll>(state, false);
}
void BM_SortCachedCold(benchmark::State& state) {
  run<Cached>(state, true);
}
void BM_SortCachedWarm(benchmark::State& state) {
  run<Cached>(state, false);
}
BENCHMARK(BM_SortLoadAllAtInit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortCachedCold)->Unit(benchmark::kMillisecond)->Iterations(3);
// Registered after the cold run, which leaves polygon.cache behind for this one; keep that order.
BENCHMARK(BM_SortCachedWarm)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace hx

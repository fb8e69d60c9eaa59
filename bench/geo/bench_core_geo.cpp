// The cache records against a cache database file built by the schema code: saving new caches with their
// logs and waypoints in one transaction, and loading caches by code with every lazy part.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"

namespace hx {
namespace {

// Times writing and reading through the global CacheDB, which openFresh points at an empty file in
// the temp directory. Both benchmarks fill it with saveCache between one Start and Commit: the
// first times that filling, the second does it once untimed and then times reading the caches
// back. openFresh has to run before saveCache, and CacheDB is closed before its file is deleted.
constexpr int kCaches = 10000;

// The process id in the name keeps two runs at the same time from sharing a file.
std::filesystem::path benchFile(const char* name) {
  return std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + name);
}

void openFresh(const std::filesystem::path& file) {
  // The old database is closed before its file goes, so each round of the save benchmark starts
  // empty instead of meeting the codes stored by the round before.
  CacheDB.reset();
  std::filesystem::remove(file);
  CacheDB = std::make_unique<TSQLiteDatabase>(file.string());
  CreateTable(*CacheDB);
}

std::string code(int i) {
  return "GC" + std::to_string(100000 + i);
}

// One cache as an import writes it: the row, the listing, a tag, 5 logs and 2 waypoints.
void saveCache(int i, bool withListingAndTag) {
  TGeo g;
  g.LoadByGC(code(i));
  g.SetDefault();
  g.SetName("Cache number " + std::to_string(i));
  g.SetAuthor("Owner " + std::to_string(i % 97));
  // Positions form columns of 1000 caches: number 2345 lies at 49.345, 14.02.
  g.SetLatNum(49 + (i % 1000) * 0.001);
  g.SetLonNum(14 + (i / 1000) * 0.01);
  g.SetCacheStatus(0);
  g.Save();
  // Only the load benchmark passes true, so the save figure leaves out the listing and the tag.
  if (withListingAndTag) {
    g.UpdateListing(std::string(1500, 'L') + std::to_string(i), "Short " + std::to_string(i), "under a stone",
                    1, 1);
    g.TagAdd("import", "bench.gpx");
  }
  for (int k = 0; k < 5; ++k) {
    TGeoLog* l = g.AddLog();
    l->Setdate(45000 - k);
    l->Setlogtype(k == 0 ? "Found it" : "Write note");
    l->Setfinder("Finder " + std::to_string(k));
    // Ten numbers are reserved per cache, which keeps the IDs unique for up to ten logs: cache 7
    // gets 71 to 75.
    l->SetLogID(std::to_string(i * 10 + k + 1));
    l->Settext("Thanks for the cache, found it at 10:2" + std::to_string(k) + ". " + std::string(300, 'x'));
    l->Save();
  }
  for (int k = 0; k < 2; ++k) {
    TWpt w;
    w.SetParentID(g.ID());
    w.SetDefault();
    w.SetPrefixID(k == 0 ? "PK" : "FI");
    w.SetWptType(k == 0 ? "Parking Area" : "Final Location");
    w.SetLatNum(g.LatNum() + 0.001 * (k + 1));
    w.SetLonNum(g.LonNum());
    w.Save();
  }
}

void BM_SaveNewCaches(benchmark::State& state) {
  const auto file = benchFile("hx_bench_geo_save.db3");
  for (auto _ : state) {
    state.PauseTiming();
    openFresh(file);
    state.ResumeTiming();
    CacheDB->Start("import");
    for (int i = 0; i < kCaches; ++i)
      saveCache(i, false);
    CacheDB->Commit("import");
  }
  state.SetItemsProcessed(state.iterations() * kCaches);
  CacheDB.reset();
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveNewCaches)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadCachesWithEveryPart(benchmark::State& state) {
  const auto file = benchFile("hx_bench_geo_load.db3");
  openFresh(file);
  CacheDB->Start("import");
  for (int i = 0; i < kCaches; ++i)
    saveCache(i, true);
  CacheDB->Commit("import");
  size_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCaches; ++i) {
      TGeo g;
      g.LoadByGC(code(i));
      // The sum mixes sizes and counts; it exists so that each part is really asked for and its
      // result used.
      bytes += g.LongDescription().size();
      bytes += g.Logs().Count();
      bytes += g.Waypoints().Count();
      bytes += g.TagCategories().size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kCaches);
  CacheDB.reset();
  std::filesystem::remove(file);
}
BENCHMARK(BM_LoadCachesWithEveryPart)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace hx

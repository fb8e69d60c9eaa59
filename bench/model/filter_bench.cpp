// The filter pass over a database of 100 000 caches: the caches that may pass chosen by SQL and their tags,
// the exact test on those.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/util/numbers.h"
#include "model/geofilter.h"

namespace {

using namespace hx;

constexpr int kCaches = 100000;

// 100 000 caches over central Europe, a third with one or two waypoints, most with a "rating" tag.
void buildDatabase() {
  if (CacheDB)
    return;
  CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
  TSQLiteDatabase& db = *CacheDB;
  CreateTable(db);
  std::mt19937 rng(7);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  const char* types[] = {"Traditional Cache", "Multi-cache", "Unknown Cache", "Event Cache", "Earthcache"};
  const char* sizes[] = {"Micro", "Small", "Regular", "Large", "Other", "Not chosen"};
  db.ExecSQL("INSERT INTO geotagcategory (value) VALUES ('rating')");
  for (int v = 1; v <= 5; ++v)
    db.ExecSQL("INSERT INTO geotagvalue (value) VALUES ('" + std::to_string(v) + " stars')");
  db.Start("gen");
  for (int i = 0; i < kCaches; ++i) {
    std::string id = "GC" + std::to_string(100000 + i);
    double lat = uni(47, 55), lon = uni(5, 25);
    db.AddParamText(":id", id);
    db.AddParamText(":x", fltostr(lat));
    db.AddParamText(":y", fltostr(lon));
    db.AddParamText(":type", types[rng() % 5]);
    db.AddParamText(":size", sizes[rng() % 6]);
    db.AddParamText(":grade", std::to_string(1 + rng() % 5));
    db.AddParamInt(":found", rng() % 3 == 0 ? 20230101 + static_cast<int>(rng() % 28) : 0);
    db.ExecSQL(
        "INSERT INTO geocache (id, x, y, name, author, cachetype, cachesize, difficulty, terrain, dthidden, "
        "dtfound) "
        "VALUES (:id, :x, :y, 'A cache', 'someone', :type, :size, :grade, :grade, 20200101, :found)");
    int64_t key = db.LastInsertRowID();
    db.AddParamInt(":key", key);
    db.AddParamFloat(":x1", lat);
    db.AddParamFloat(":x2", lat + 0.00001);
    db.AddParamFloat(":y1", lon);
    db.AddParamFloat(":y2", lon + 0.00001);
    db.ExecSQL("INSERT INTO coord_index VALUES (:key, :x1, :x2, :y1, :y2)");
    for (int w = static_cast<int>(rng() % 6); w >= 4; --w) {
      db.AddParamText(":id", id);
      db.AddParamText(":x", fltostr(lat + 0.01));
      db.AddParamText(":y", fltostr(lon + 0.01));
      db.AddParamText(":type", w == 5 ? "Final Location" : "Parking Area");
      db.ExecSQL(
          "INSERT INTO waypoint (id, x, y, name, prefixid, wpttype, flag) VALUES (:id, :x, :y, 'w', 'P', "
          ":type, 1)");
      db.AddParamInt(":key", db.LastInsertRowID());
      db.AddParamFloat(":x1", lat + 0.01);
      db.AddParamFloat(":x2", lat + 0.01001);
      db.AddParamFloat(":y1", lon + 0.01);
      db.AddParamFloat(":y2", lon + 0.01001);
      db.ExecSQL("INSERT INTO wpt_coord_index VALUES (:key, :x1, :x2, :y1, :y2)");
    }
    if (rng() % 4 != 0) {
      db.AddParamText(":id", id);
      db.AddParamInt(":v", 1 + rng() % 5);
      db.ExecSQL("INSERT INTO geotag (id, ptrkat, ptrvalue) VALUES (:id, 1, :v)");
    }
  }
  db.Commit("gen");
}

// Types, sizes, not found, one tag condition; with or without a distance of 50 km from the reference point.
void typicalFilter(TGeoFilter& f, bool distance) {
  f.LoadDefault();
  f.SetTypeKind(1);
  f.TypeNames().Assign({"Traditional Cache", "Multi-cache", "Unknown Cache"});
  f.Container().Assign({"Micro", "Small", "Regular"});
  f.SetIsFound(0);
  f.TagHave() = {"rating=>2"};
  if (distance) {
    MainRefPoint() = {51.0, 15.0, 70.1};
    f.SetDistance(1);
    f.SetDistanceValue(50);
  }
}

void runPass(benchmark::State& state, bool distance) {
  buildDatabase();
  TGeoFilter f;
  typicalFilter(f, distance);
  int64_t passed = 0;
  for (auto _ : state)
    passed = f.FilterDatabase(*CacheDB, [](TGeo&) {});
  state.counters["passed"] = static_cast<double>(passed);
  state.counters["caches/s"] =
      benchmark::Counter(static_cast<double>(kCaches) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FilterPassWithDistance(benchmark::State& state) {
  runPass(state, true);
}
// The same filter set again over the unchanged database (what it read of every cache is kept).
void BM_FilterPassWholeDatabase(benchmark::State& state) {
  runPass(state, false);
}
// The first pass of a new filter set each time; making the filter set (it reads the stored sizes) and what
// before and after do are not timed.
void firstPasses(benchmark::State& state, const std::function<void()>& before,
                 const std::function<void()>& after) {
  int64_t passed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    before();
    auto f = std::make_unique<TGeoFilter>();
    typicalFilter(*f, false);
    state.ResumeTiming();
    passed = f->FilterDatabase(*CacheDB, [](TGeo&) {});
    state.PauseTiming();
    f.reset();
    after();
    state.ResumeTiming();
  }
  state.counters["passed"] = static_cast<double>(passed);
}

// A new filter set after a change to the database (what an earlier pass found no longer holds).
void BM_FilterPassWholeDatabaseFirst(benchmark::State& state) {
  buildDatabase();
  firstPasses(
      state, [] { CacheDB->ExecSQL("UPDATE geocache SET dtupdate2=dtupdate2 WHERE key=1"); }, [] {});
}

// The database as a file, made once per run and removed at its end.
const std::string& databaseFile() {
  struct File {
    std::string path =
        (std::filesystem::temp_directory_path() / ("hx_filter_bench_" + std::to_string(getpid()) + ".db3"))
            .string();
    File() {
      buildDatabase();
      CacheDB->AddParamText(":f", path);
      CacheDB->ExecSQL("VACUUM INTO :f");
    }
    ~File() { std::filesystem::remove(path); }
  };
  static const File file;
  return file.path;
}

// Opens the file as the program opens it (its page cache size).
void openAsTheProgram(const std::string& file) {
  CacheDB = std::make_unique<TSQLiteDatabase>(file);
  CacheDB->ExecSQL("PRAGMA cache_size=2000");
}

// As a user meets it: the database file just opened. The database in memory is closed first (a benchmark
// that needs it makes it again): the program holds no other database, whose pages would take memory it has
// at hand.
void BM_FilterPassAfterOpening(benchmark::State& state) {
  const std::string& file = databaseFile();
  CacheDB.reset();
  firstPasses(
      state, [&] { openAsTheProgram(file); }, [] { CacheDB.reset(); });
}

// The same in a process of its own each time, where nothing SQLite uses was touched before: from SQLite's
// initialisation through the opening, the filter set and its pass. The child reports its span's wall and CPU
// time; starting the process is not counted.
constexpr const char* kChildFile = "HX_FILTER_BENCH_CHILD";

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_FilterPassChild(benchmark::State& state) {
  for (auto _ : state) {
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = cpuSeconds();
    openAsTheProgram(std::getenv(kChildFile));
    TGeoFilter f;
    typicalFilter(f, false);
    const double passCpu = cpuSeconds();
    const int64_t passed = f.FilterDatabase(*CacheDB, [](TGeo&) {});
    const double end = cpuSeconds();
    std::fprintf(stderr, "hxchild %.6f %.6f %.6f %lld\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), end - cpu,
                 end - passCpu, static_cast<long long>(passed));
    CacheDB.reset();
  }
}

void BM_FilterPassFreshProcess(benchmark::State& state) {
  const std::string& file = databaseFile();
  const std::string command = std::string(kChildFile) + "='" + file + "' '" +
                              std::filesystem::read_symlink("/proc/self/exe").string() +
                              "' --benchmark_filter=^BM_FilterPassChild/ 2>&1 >/dev/null";
  double cpu = 0, passCpu = 0;
  long long passed = 0;
  for (auto _ : state) {
    FILE* child = popen(command.c_str(), "r");
    double wall = 0, c = 0, p = 0;
    bool read = false;
    // The benchmark library's own lines come first.
    char line[256];
    while (child && std::fgets(line, sizeof line, child))
      read = read || std::sscanf(line, "hxchild %lf %lf %lf %lld", &wall, &c, &p, &passed) == 4;
    if (child && pclose(child) != 0) {
      state.SkipWithError("the child process failed");
      break;
    }
    if (!read) {
      state.SkipWithError("no figures from the child process");
      break;
    }
    state.SetIterationTime(wall);
    cpu += c;
    passCpu += p;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / std::max<double>(1, state.iterations()));
  state.counters["pass_cpu_ms"] = benchmark::Counter(passCpu * 1e3 / std::max<double>(1, state.iterations()));
  state.counters["passed"] = static_cast<double>(passed);
}

BENCHMARK(BM_FilterPassWithDistance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPassWholeDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPassWholeDatabaseFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPassAfterOpening)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPassFreshProcess)->Unit(benchmark::kMillisecond)->UseManualTime();
// Run only as the child of the benchmark above.
const bool childRegistered =
    std::getenv(kChildFile) &&
    benchmark::RegisterBenchmark("BM_FilterPassChild", BM_FilterPassChild)->Iterations(1);

}  // namespace

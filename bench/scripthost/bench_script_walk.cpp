// A script's walk over the caches (a query cursor and TGeo.LoadCurrent, ten properties read per cache)
// against the same walk as a C++ loop over the native classes, on one database of 100 000 caches.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/base/appstate.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "scripting/host/geoscript.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCaches = 100000;

// Fills the process-wide DataDir and CacheDB, so it must exist before a walk starts; the native
// loop reads CacheDB directly.
struct Data {
  fs::path root;
  Data() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string of its own.
    std::string tmpl = (fs::temp_directory_path() / "hxbench-walk-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    hx::DataDir() = root.string();
    hx::CacheDB = std::make_unique<hx::TSQLiteDatabase>((root / "walk.db3").string());
    hx::CreateTable(*hx::CacheDB);
    hx::TSQLiteDatabase& db = *hx::CacheDB;
    // One Start and Commit pair encloses all the inserts, which spares a separate commit for each
    // of the 100 000 rows.
    db.Start("");
    for (int i = 0; i < kCaches; ++i) {
      db.AddParamText(":id", "GC" + std::to_string(100000 + i));
      // Row 1234 gets x 50.234000 and y 14.588160 (457 / 777). As 1000 and 777 share no factor, no
      // pair repeats within the 100 000 rows.
      db.AddParamText(":x", std::to_string(50 + (i % 1000) / 1000.0));
      db.AddParamText(":y", std::to_string(14 + (i % 777) / 777.0));
      db.AddParamText(":n", "Cache number " + std::to_string(i));
      db.AddParamInt(":s", i % 3);
      db.ExecSQL(
          "INSERT INTO geocache (id, x, y, name, author, cachetype, cachesize, difficulty, terrain, "
          "cachestatus) "
          "VALUES (:id, :x, :y, :n, 'Owner', 'Traditional Cache', 'Small', '2.5', '1.5', :s)");
    }
    db.Commit("");
  }
  ~Data() {
    // The database is closed before its folder is deleted, while the file is still there.
    hx::CacheDB.reset();
    fs::remove_all(root);
  }
};

// The first call builds the database and later calls reuse it. Both benchmarks call it ahead of
// their timed loop, so the inserts are not measured.
Data& data() {
  static Data d;
  return d;
}

// Reads the same ten properties in the same order as BM_NativeWalk; a change to one walk needs the
// same change in the other.
const char* const kScript = R"(
function Walk: string;
var t: TSQLiteTable; g: TGeo; n, st: Integer; s, id, name, lat, lon, typ, size, d, te, a: string;
    x: Extended;
begin
  g := TGeo.create;
  t := Harlix_DB.GetTable('SELECT * FROM geocache', False);
  while not t.EOF do begin
    g.LoadCurrent(t);
    id := g.ID; name := g.Name; lat := g.Lat; lon := g.Lon; typ := g.CacheType; size := g.Size;
    d := g.Difficulty; te := g.Terrain; a := g.Author; st := g.CacheStatus;
    n := n + 1;
    t.Next;
  end;
  t.Free;
  g.Free;
  Result := IntToStr(n);
end;
begin end.
)";

void BM_ScriptWalk(benchmark::State& state) {
  data();
  hx::TGeoScript script;
  // Compiling and preparing happen once, outside the loop, so the time covers only running the
  // function.
  if (!script.CompileStrings(kScript, (data().root / "walk.pas").string()) || !script.PrepareRun()) {
    state.SkipWithError(script.LastError.c_str());
    return;
  }
  for (auto _ : state) {
    // The script returns its count as text, so a full walk gives "100000"; a shorter one is
    // reported as an error, not as a fast result.
    if (script.RunFunction("Walk") != std::to_string(kCaches))
      state.SkipWithError("the walk missed caches");
  }
  state.SetItemsProcessed(state.iterations() * kCaches);
}
BENCHMARK(BM_ScriptWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NativeWalk(benchmark::State& state) {
  data();
  for (auto _ : state) {
    // The object and the cursor are made anew in each iteration, as the script does with its own.
    hx::TGeo g;
    auto t = hx::CacheDB->GetTable("SELECT * FROM geocache", false);
    int n = 0;
    while (!t->Eof()) {
      g.LoadCurrent(*t);
      std::string id = g.ID(), name = g.Name(), lat = g.Lat(), lon = g.Lon(), typ = g.CacheType(),
                  size = g.Size(), d = g.Difficulty(), te = g.Terrain(), a = g.Author();
      int st = g.CacheStatus();
      // The values are otherwise unused; this keeps the compiler from dropping the reads that are
      // being measured.
      benchmark::DoNotOptimize(id);
      benchmark::DoNotOptimize(name);
      benchmark::DoNotOptimize(lat);
      benchmark::DoNotOptimize(lon);
      benchmark::DoNotOptimize(typ);
      benchmark::DoNotOptimize(size);
      benchmark::DoNotOptimize(d);
      benchmark::DoNotOptimize(te);
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(st);
      ++n;
      t->Next();
    }
    if (n != kCaches)
      state.SkipWithError("the walk missed caches");
  }
  state.SetItemsProcessed(state.iterations() * kCaches);
}
BENCHMARK(BM_NativeWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// 100 000 caches with their listing, one log and their spatial-index row written in one transaction through
// the parameter queue (as the records save), then read back by code. Then the layer's own cost per statement:
// a kept INSERT of twelve queued values and a kept query by key, on a table in memory without indexes, so
// that SQLite's share of each run stays small.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/util/crypto.h"

namespace {

constexpr int kCaches = 100000;

// Gives GC100000 to GC199999 for the indexes below kCaches: all distinct and of equal length. The
// reading benchmarks rebuild the same codes from the index instead of keeping a list.
std::string code(int i) {
  return "GC" + std::to_string(100000 + i);
}

// The process id in the name keeps two runs at the same time from using one file.
std::filesystem::path benchFile() {
  return std::filesystem::temp_directory_path() / ("hx-bench-db-" + std::to_string(getpid()) + ".db3");
}

// Stores every cache with its listing, log and index row. Both file benchmarks use it:
// BM_InsertCaches times it, BM_ReadByCode only needs its rows. The tables must exist already.
void fill(hx::TSQLiteDatabase& db) {
  // Both texts are compressed once before the loop, so the work per cache is binding and storing,
  // not compressing.
  const std::string desc = hx::zCompress(std::string(2000, 'x'));
  const std::string log = hx::zCompress(std::string(300, 'y'));
  // One transaction covers all the caches; without it SQLite would commit after every single
  // statement, and that cost would hide the rest.
  hx::TTransactionGuard t(db);
  for (int i = 0; i < kCaches; ++i) {
    const std::string id = code(i);
    // Parameters are queued by name ahead of the statement that takes them, so each statement
    // below queues its own full set, even where :id or :key repeats.
    db.AddParamText(":id", id);
    db.ExecSQL("INSERT INTO geocache (id) VALUES (:id)");
    // Read directly after the geocache insert, because the later inserts of this pass produce row
    // ids of their own. The key ties the UPDATE and the coord_index row to this cache.
    const int64_t key = db.LastInsertRowID();
    const double lat = 50.0 + i * 1e-5, lon = 14.0 + i * 1e-5;
    db.AddParamText(":x", std::to_string(lat));
    db.AddParamText(":y", std::to_string(lon));
    db.AddParamText(":name", "Cache " + id);
    db.AddParamText(":t", "Traditional Cache");
    db.AddParamInt(":key", key);
    db.ExecSQL("UPDATE geocache SET x=:x, y=:y, name=:name, cachetype=:t WHERE key=:key");
    db.AddParamInt(":key", key);
    db.AddParamFloat(":x1", lat);
    // The index holds a box, not a point: the first cache spans latitude 50.0 to 50.00001, and the
    // next one starts where it ends.
    db.AddParamFloat(":x2", lat + 0.00001);
    db.AddParamFloat(":y1", lon);
    db.AddParamFloat(":y2", lon + 0.00001);
    db.ExecSQL("INSERT INTO coord_index VALUES (:key, :x1, :x2, :y1, :y2)");
    db.AddParamText(":id", id);
    db.AddParamText(":sd", desc);
    db.AddParamText(":ld", desc);
    db.AddParamText(":h", "hint");
    db.ExecSQL("INSERT INTO geolist (id, shortdesc, longdesc, hint) VALUES (:id, :sd, :ld, :h)");
    db.AddParamText(":id", id);
    db.AddParamText(":l", log);
    db.ExecSQL(
        "INSERT INTO geolog (id, dt, type, finder, logtext) VALUES (:id, '20240131', 'Found it', 'me', :l)");
  }
  t.commit();
}

void BM_InsertCaches(benchmark::State& state) {
  for (auto _ : state) {
    // Deleting the old file and creating the tables stay outside the measured time. The inner
    // block closes the database before the next pass deletes its file.
    state.PauseTiming();
    std::filesystem::remove(benchFile());
    {
      hx::TSQLiteDatabase db(benchFile().string());
      hx::CreateTable(db);
      state.ResumeTiming();
      fill(db);
      // Paused before the block ends, so closing the database is not measured; the timer runs
      // again afterwards, ready for the next pass.
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCaches);
}
BENCHMARK(BM_InsertCaches)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadByCode(benchmark::State& state) {
  std::filesystem::remove(benchFile());
  hx::TSQLiteDatabase db(benchFile().string());
  hx::CreateTable(db);
  fill(db);
  // The query is made once and kept; each look-up resets it and binds another code, so making the
  // statement is not part of the measured loop.
  auto q = db.GetTable(
      "SELECT c.key, c.name, c.x, c.y, l.longdesc FROM geocache c JOIN geolist l ON l.id=c.id WHERE c.id=:id",
      true);
  int64_t rows = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCaches; ++i) {
      q->Reset();
      q->AddParamText(":id", code(i));
      if (q->Next()) {
        benchmark::DoNotOptimize(q->FieldAsString(4));
        // Counts only codes that were found, so three full passes report 300 000 items and a
        // missed code would lower the figure.
        ++rows;
      }
    }
  }
  state.SetItemsProcessed(rows);
  // The statement is released before its file is removed; the database object itself closes only
  // when the function returns.
  q.reset();
  std::filesystem::remove(benchFile());
}
BENCHMARK(BM_ReadByCode)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QueuedInsert(benchmark::State& state) {
  hx::TSQLiteDatabase db(":memory:");
  db.ExecSQL("CREATE TABLE t (a, b, c, d, e, f, g, h, i, j, k, l)");
  const std::string text(40, 't'), longText(600, 'l');
  // The transaction stays open across all iterations, so no commit falls into the time of an
  // insert.
  hx::TTransactionGuard t(db);
  int64_t n = 0;
  for (auto _ : state) {
    db.AddParamInt(":a", n);
    db.AddParamText(":b", "GC12345");
    db.AddParamText(":c", text);
    db.AddParamFloat(":d", 50.5);
    db.AddParamFloat(":e", 14.25);
    db.AddParamText(":f", longText);
    db.AddParamInt(":g", 3);
    db.AddParamText(":h", "Traditional Cache");
    db.AddParamText(":i", text);
    db.AddParamInt(":j", 20240131);
    db.AddParamText(":k", "");
    db.AddParamInt(":l", n & 7);
    db.ExecSQL("INSERT INTO t VALUES (:a, :b, :c, :d, :e, :f, :g, :h, :i, :j, :k, :l)");
    // The increment also supplies the next :a value. One DELETE per 10 000 inserts spreads its
    // cost thinly over them.
    if (++n % 10000 == 0)
      db.ExecSQL("DELETE FROM t");  // keeps the table, and so each insert, small
  }
  t.commit();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueuedInsert)->Unit(benchmark::kNanosecond);

void BM_KeptQueryByKey(benchmark::State& state) {
  hx::TSQLiteDatabase db(":memory:");
  db.ExecSQL("CREATE TABLE t (key INTEGER PRIMARY KEY, id, name, x, y)");
  {
    hx::TTransactionGuard t(db);
    for (int i = 0; i < 1000; ++i) {
      db.AddParamInt(":k", i);
      db.AddParamText(":id", code(i));
      db.ExecSQL("INSERT INTO t VALUES (:k, :id, 'name', 50.5, 14.25)");
    }
    t.commit();
  }
  int64_t n = 0;
  for (auto _ : state) {
    // The remainder stays within 0 to 999, the keys filled in above, so each query has a row for
    // the field reads below.
    db.AddParamInt(":key", n++ % 1000);
    auto q = db.GetTable("SELECT id, name, x, y FROM t WHERE key=:key LIMIT 1");
    benchmark::DoNotOptimize(q->FieldAsView(0));
    // The column is looked up by name on purpose of the measurement: that search is part of the
    // cost per query here.
    benchmark::DoNotOptimize(q->FieldAsDouble(q->FieldIndex("x")));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeptQueryByKey)->Unit(benchmark::kNanosecond);

}  // namespace

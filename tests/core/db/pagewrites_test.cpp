#include "core/db/pagewrites.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "core/db/sqlitewrap.h"
#include "tests/support/fulldisk.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

// A cache of 64 pages; each batch dirties about 30 new pages.
constexpr const char* kSmallCache = "PRAGMA cache_size=-256";
constexpr int64_t kCacheBound = 320 * 1024;
const char* kRowSum = "SELECT count(*) || ' ' || sum(k * length(v)) FROM t";

void addRows(TSQLiteDatabase& db, int batch) {
  db.AddParamInt(":b", batch);
  db.ExecSQL(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
      "INSERT INTO t SELECT :b * 1000 + i, printf('%.*c', 500 + i % 100, char(65 + (i + :b) % 26)) FROM n");
}

int cacheStatus(TSQLiteDatabase& db, int what) {
  int value = 0, highest = 0;
  EXPECT_EQ(sqlite3_db_status(db.DB(), what, &value, &highest, 0), SQLITE_OK);
  return value;
}

// What another connection reads from the file: the rows' sum, and a file SQLite finds whole.
void expectFileHolds(const std::string& file, const std::string& sum) {
  TSQLiteDatabase other(file, SQLITE_OPEN_READONLY);
  EXPECT_EQ(other.GetTableString(kRowSum), sum);
  EXPECT_EQ(other.GetTableString("PRAGMA integrity_check"), "ok");
}

void makeRowTable(TSQLiteDatabase& db) {
  db.ExecSQL(kSmallCache);
  db.ExecSQL("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
}

// Between boundaries nothing is written however far the cache outgrows its size (up to the safety size); at a
// boundary the dirty pages are written and the cache is below the bound again. Safety sizes that are
// multiples of 256 included: SQLite reads such a number as "spilling off", after which nothing was written
// at all.
TEST(OrderedPageWritesTest, PagesAreWrittenAtBoundariesOnlyAndTheCacheStaysBounded) {
  for (const int64_t safety : {256, 512, 1001}) {
    SCOPED_TRACE(safety);
    test::TempEnv env;
    const std::string file = env.path("ordered.db3").string();
    TSQLiteDatabase db(file);
    makeRowTable(db);
    // Made before the transaction, as an import makes it: SQLite takes the on-off switch when a transaction
    // begins, so only there would a size it reads as "off" show.
    TOrderedPageWrites writes(db, safety);
    db.ExecSQL("BEGIN");
    for (int batch = 1; batch <= 8; ++batch) {
      const int written = cacheStatus(db, SQLITE_DBSTATUS_CACHE_WRITE);
      addRows(db, batch);
      addRows(db, batch + 100);
      addRows(db, batch + 200);
      EXPECT_EQ(cacheStatus(db, SQLITE_DBSTATUS_CACHE_WRITE), written) << "spilled between boundaries";
      EXPECT_GT(cacheStatus(db, SQLITE_DBSTATUS_CACHE_USED), kCacheBound);
      writes.boundary(kCacheBound);
      EXPECT_GT(cacheStatus(db, SQLITE_DBSTATUS_CACHE_WRITE), written);
      EXPECT_LE(cacheStatus(db, SQLITE_DBSTATUS_CACHE_USED), kCacheBound);
    }
    const std::string inside = db.GetTableString(kRowSum);
    writes.restore();
    EXPECT_NE(db.GetTableValue("PRAGMA cache_spill"), 0);
    db.ExecSQL("COMMIT");
    expectFileHolds(file, inside);
  }
}

// Pages written at boundaries belong to the transaction: its rollback leaves the file as it was. Once the
// spilling is restored, SQLite writes pages of a large transaction on its own again.
TEST(OrderedPageWritesTest, ARollbackUndoesWhatBoundariesWroteAndRestoringSpillsAgain) {
  test::TempEnv env;
  const std::string file = env.path("undo.db3").string();
  TSQLiteDatabase db(file);
  makeRowTable(db);
  addRows(db, 1);
  const std::string before = db.GetTableString(kRowSum);
  {
    TOrderedPageWrites writes(db, 1001);
    db.ExecSQL("BEGIN");
    for (int batch = 2; batch <= 6; ++batch) {
      addRows(db, batch);
      db.ExecSQL("UPDATE t SET v = lower(v) WHERE k % 5 = 0");
      writes.boundary(kCacheBound);
    }
    EXPECT_GT(cacheStatus(db, SQLITE_DBSTATUS_CACHE_WRITE), 0);
    db.ExecSQL("ROLLBACK");
  }
  EXPECT_EQ(db.GetTableString(kRowSum), before);
  expectFileHolds(file, before);

  db.ExecSQL("BEGIN");
  const int written = cacheStatus(db, SQLITE_DBSTATUS_CACHE_WRITE);
  for (int batch = 2; batch <= 6; ++batch)
    addRows(db, batch);
  EXPECT_GT(cacheStatus(db, SQLITE_DBSTATUS_CACHE_WRITE), written) << "no spilling after the scope";
  db.ExecSQL("COMMIT");
}

// A connection whose spilling is off keeps it off: its pages wait for the commit, and a boundary writes
// nothing.
TEST(OrderedPageWritesTest, SpillingThatIsOffStaysOff) {
  test::TempEnv env;
  TSQLiteDatabase db(env.path("off.db3").string());
  makeRowTable(db);
  db.ExecSQL("PRAGMA cache_spill=OFF");
  const int written = cacheStatus(db, SQLITE_DBSTATUS_CACHE_WRITE);
  {
    TOrderedPageWrites writes(db, 1001);
    db.ExecSQL("BEGIN");
    addRows(db, 1);
    addRows(db, 2);
    addRows(db, 3);
    writes.boundary(kCacheBound);
    EXPECT_EQ(cacheStatus(db, SQLITE_DBSTATUS_CACHE_WRITE), written);
    db.ExecSQL("COMMIT");
  }
  EXPECT_EQ(db.GetTableValue("PRAGMA cache_spill"), 0);
}

// A write that fails at a boundary is raised there, and the file keeps what it held before the transaction.
TEST(OrderedPageWritesTest, AWriteThatFailsAtABoundaryIsRaised) {
  test::TempEnv env;
  const std::string file = env.path("full.db3").string();
  TSQLiteDatabase db(file);
  makeRowTable(db);
  addRows(db, 1);
  const std::string before = db.GetTableString(kRowSum);
  const auto size = std::filesystem::file_size(file);

  bool raised = false;
  {
    // The file may grow by a page: the boundary's writes past it fail.
    test::ScopedFullDisk full(size + 4096);
    TOrderedPageWrites writes(db, 1001);
    db.ExecSQL("BEGIN");
    for (int batch = 2; batch <= 6; ++batch)
      addRows(db, batch);
    try {
      writes.boundary(kCacheBound);
    } catch (const ESQLiteException&) {
      raised = true;
    }
  }
  EXPECT_TRUE(raised);
  try {
    db.ExecSQL("ROLLBACK");
  } catch (const ESQLiteException&) {
    // After a failed write the connection rolls back when it next reads (the journal is still there).
  }
  EXPECT_EQ(db.GetTableString(kRowSum), before);
  expectFileHolds(file, before);
}

}  // namespace
}  // namespace hx

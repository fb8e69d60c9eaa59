#include "core/db/writecombine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "core/db/sqlitewrap.h"
#include "tests/support/fulldisk.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

const char* kFill =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
    "INSERT INTO t SELECT i, printf('%.*c', 200 + i % 300, char(65 + i % 26)) FROM n";
const char* kSum = "SELECT count(*) || ' ' || sum(k * length(v)) || ' ' || sum(unicode(v)) FROM t";

// The layer lies over the growth layer under every connection. Pages gathered in a run and not yet handed
// down are seen by everyone: by the writing connection reading back pages its small cache let go of in the
// middle of a transaction, by another connection after the commit, and after a rollback the file holds
// what it held before.
TEST(WriteCombiningTest, EveryoneSeesWhatWasWrittenAndARollbackLeavesTheFileAsItWas) {
  test::TempEnv env;
  const std::string file = env.path("runs.db3").string();
  TSQLiteDatabase db(file);
  ASSERT_TRUE(InstallWriteCombining());
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  ASSERT_NE(vfs, nullptr);
  EXPECT_STREQ(vfs->zName, "hxcombine");
  EXPECT_EQ(vfs->pAppData, sqlite3_vfs_find("hxgrow"));

  // A cache of a few pages: most of the transaction's pages go to the file (and the journal) before it ends.
  db.ExecSQL("PRAGMA cache_size=8");
  db.ExecSQL("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
  db.ExecSQL("CREATE INDEX tv ON t (v)");
  db.ExecSQL("BEGIN");
  db.ExecSQL(kFill);
  db.ExecSQL("UPDATE t SET v = lower(v) WHERE k % 7 = 0");
  const std::string inside = db.GetTableString(kSum);
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM t INDEXED BY tv WHERE v > ''"), 3000);
  db.ExecSQL("COMMIT");
  {
    TSQLiteDatabase other(file, SQLITE_OPEN_READONLY);
    EXPECT_EQ(other.GetTableString(kSum), inside);
    EXPECT_EQ(other.GetTableString("PRAGMA integrity_check"), "ok");
  }

  db.ExecSQL("BEGIN");
  db.ExecSQL("UPDATE t SET v = v || v");
  db.ExecSQL("DELETE FROM t WHERE k % 3 = 0");
  db.ExecSQL("ROLLBACK");
  EXPECT_EQ(db.GetTableString(kSum), inside);
  TSQLiteDatabase other(file, SQLITE_OPEN_READONLY);
  EXPECT_EQ(other.GetTableString(kSum), inside);
  EXPECT_EQ(other.GetTableString("PRAGMA integrity_check"), "ok");
}

// A database with a write-ahead log and no syncs: a checkpoint that a reader's older snapshot stops halfway
// copies pages into the file with no sync, truncation or lock change after them, and then tells other
// connections through the shared memory that the file holds them. The file control that ends the checkpoint
// hands the run down before that: a connection that comes later reads those pages from the file.
TEST(WriteCombiningTest, ACheckpointWithoutSyncsLeavesNothingGatheredForOthersToMiss) {
  test::TempEnv env;
  const std::string file = env.path("wal.db3").string();
  TSQLiteDatabase db(file);
  ASSERT_EQ(db.GetTableString("PRAGMA journal_mode=WAL"), "wal");
  db.ExecSQL("PRAGMA synchronous=OFF");
  db.ExecSQL("PRAGMA wal_autocheckpoint=0");
  db.ExecSQL("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
  db.ExecSQL(kFill);
  TSQLiteDatabase older(file, SQLITE_OPEN_READONLY);
  older.ExecSQL("BEGIN");
  const std::string before = older.GetTableString(kSum);
  // Only the first pages change: the last ones the checkpoint copies stay the file's alone.
  db.ExecSQL("UPDATE t SET v = v || 'x' WHERE k <= 3");
  const std::string written = db.GetTableString(kSum);
  db.ExecSQL("PRAGMA wal_checkpoint(PASSIVE)");
  TSQLiteDatabase later(file, SQLITE_OPEN_READONLY);
  EXPECT_EQ(later.GetTableString(kSum), written);
  EXPECT_EQ(later.GetTableString("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(older.GetTableString(kSum), before);
  older.ExecSQL("COMMIT");
}

// A write that fails when a run is handed down fails the commit that needed it: nothing is reported as
// stored that the file did not take, and the file keeps its rows of before.
TEST(WriteCombiningTest, AWriteThatFailsWhenItsRunIsHandedDownFailsTheCommit) {
  test::TempEnv env;
  const std::string file = env.path("full.db3").string();
  TSQLiteDatabase db(file);
  db.ExecSQL("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
  db.ExecSQL(kFill);
  const std::string before = db.GetTableString(kSum);
  const auto size = std::filesystem::file_size(file);

  bool failed = false;
  {
    // The file may not grow: the system refuses the first write past its end.
    test::ScopedFullDisk full(size + 4096);
    try {
      db.ExecSQL("BEGIN");
      // A few pages past the end: the last run, handed down only by the commit's sync.
      db.ExecSQL("INSERT INTO t SELECT k + 3000, v FROM t WHERE k <= 60");
      db.ExecSQL("COMMIT");
    } catch (const ESQLiteException&) {
      failed = true;
    }
  }
  EXPECT_TRUE(failed);
  if (db.InTransaction())
    db.ExecSQL("ROLLBACK");
  TSQLiteDatabase other(file, SQLITE_OPEN_READONLY);
  EXPECT_EQ(other.GetTableString(kSum), before);
}

}  // namespace
}  // namespace hx

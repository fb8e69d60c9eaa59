#include "core/db/importhash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/geodb.h"
#include "tests/support/doubles.h"
#include "tests/support/tempenv.h"

// The import's record hashes stay true without triggers: the program's own writes forget the records of the
// caches they change, and a write by anyone else makes the next import forget them all.

namespace hx {
namespace {

// Two caches with a listing, logs, tags and waypoints of two prefixes; a record hash for each cache (1, 2)
// and for each cache's waypoints of a prefix (3: GC1 PK, 4: GC1 01, 5: GC2 PK).
void fill(TSQLiteDatabase& db) {
  for (const char* sql : {
           "INSERT INTO geocache (id, name, dtupdate2) VALUES ('GC1', 'One', 1), ('GC2', 'Two', 1)",
           "INSERT INTO geolist (id, hint) VALUES ('GC1', 'h'), ('GC2', 'h')",
           "INSERT INTO geolog (id, finder) VALUES ('GC1', 'a'), ('GC2', 'b')",
           "INSERT INTO geotagcategory (key, value) VALUES (1, 'import')",
           "INSERT INTO geotagvalue (key, value) VALUES (1, 'pq.gpx')",
           "INSERT INTO geotag (id, ptrkat, ptrvalue) VALUES ('GC1', 1, 1), ('GC2', 1, 1)",
           "INSERT INTO waypoint (id, prefixid, name) VALUES ('GC1', 'PK', 'p'), ('GC1', '01', 's'), "
           "('GC2', 'PK', 'p')",
           "INSERT INTO importhash (hash, id, kind, prefix) VALUES (1, 'GC1', 0, NULL), (2, 'GC2', 0, NULL), "
           "(3, 'GC1', 1, 'PK'), (4, 'GC1', 1, '01'), (5, 'GC2', 1, 'PK')",
       })
    db.ExecSQL(sql);
}

std::vector<int64_t> hashes(TSQLiteDatabase& db) {
  std::vector<std::string> rows;
  db.GetTableStrings("SELECT hash FROM importhash WHERE hash<>0 ORDER BY hash", rows);  // 0: the stamp
  std::vector<int64_t> out;
  for (const std::string& r : rows)
    out.push_back(std::stoll(r));
  return out;
}

struct RecordingSink : IImportHashSink {
  std::vector<std::string> told;
  void forgetCache(std::string_view code) override { told.push_back("cache " + std::string(code)); }
  void forgetWaypoints(std::string_view code, std::string_view prefix) override {
    told.push_back("waypoints " + std::string(code) + " " + std::string(prefix));
  }
  void forgetAllCaches() override { told.push_back("all caches"); }
};

class ImportHashTest : public ::testing::Test {
 protected:
  std::string file() { return (env.root() / "home.db3").string(); }
  // The cache database's connection as the program opens it.
  std::unique_ptr<TSQLiteDatabase> open() {
    auto db = std::make_unique<TSQLiteDatabase>(file());
    UpgradeTable(*db);
    return db;
  }
  // A new file on the program's connection, its rows known true since a first import, filled.
  std::unique_ptr<TSQLiteDatabase> openFilled() {
    std::filesystem::remove(file());
    {
      TSQLiteDatabase create(file());
      CreateTable(create);
    }
    auto db = open();
    importFinds(*db);  // the first import: from here on the rows are known true
    fill(*db);
    return db;
  }
  // An import's start and end on the connection, nothing stored: the rows it finds.
  std::vector<int64_t> importFinds(TSQLiteDatabase& db) {
    TSavepointGuard sp(db, "importxml");
    RecordingSink sink;
    TImportHashKeeper::Of(db)->beginImport(sink);
    const std::vector<int64_t> found = hashes(db);
    TImportHashKeeper::Of(db)->endImport();
    sp.release();
    return found;
  }

  test::TempEnv env;
  test::RecordingImportServices ver;
  test::RecordingBusy busy;
  test::RecordingMessages messages;
};

TEST_F(ImportHashTest, WritesThroughTheConnectionForgetTheRecordsOfTheCachesTheyChange) {
  struct Case {
    const char* sql;
    std::vector<int64_t> left;
  };
  const std::vector<Case> cases = {
      {"UPDATE geocache SET name='x' WHERE id='GC1'", {2, 3, 4, 5}},
      {"UPDATE geocache SET dtupdate2=2 WHERE id='GC1'", {1, 2, 3, 4, 5}},  // the update time alone
      {"UPDATE geocache SET name=name", {1, 2, 3, 4, 5}},                   // nothing changed
      {"UPDATE geocache SET id='GC3' WHERE id='GC2'", {1, 3, 4, 5}},
      {"INSERT INTO geocache (id) VALUES ('GC1')", {2, 3, 4, 5}},
      {"INSERT INTO geolog (id) VALUES ('GC2')", {1, 3, 4, 5}},
      {"UPDATE geolist SET hint='x' WHERE id='GC2'", {1, 3, 4, 5}},
      {"DELETE FROM geotag WHERE id='GC1'", {2, 3, 4, 5}},
      {"DELETE FROM geocache", {3, 4, 5}},  // without WHERE, still row by row
      {"UPDATE waypoint SET name='x' WHERE id='GC1' AND prefixid='PK'", {1, 2, 4, 5}},
      {"UPDATE waypoint SET prefixid='01' WHERE id='GC1' AND prefixid='PK'", {1, 2, 5}},
      {"INSERT INTO waypoint (id) VALUES ('GC2')", {1, 2, 3, 4, 5}},  // no prefix: none noted
      {"UPDATE geotagcategory SET value='file'", {3, 4, 5}},          // renamed: every cache
      {"UPDATE geotagcategory SET flag=1", {1, 2, 3, 4, 5}},
      {"DELETE FROM geotagvalue", {3, 4, 5}},
      {"UPDATE metadata SET value='x'", {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    {
      TSQLiteDatabase db(":memory:");
      CreateTable(db);
      fill(db);
      db.ExecSQL(c.sql);
      EXPECT_EQ(hashes(db), c.left);
    }
    // Inside a transaction that is rolled back, the forgetting goes with the write.
    TSQLiteDatabase db(":memory:");
    CreateTable(db);
    fill(db);
    TSavepointGuard sp(db, "edit");
    db.ExecSQL(c.sql);
    sp.rollback();
    EXPECT_EQ(hashes(db), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  }
}

TEST_F(ImportHashTest, DuringAnImportTheForgettingGoesToItAndTheRowsWhenItSaysSo) {
  TSQLiteDatabase db(":memory:");
  CreateTable(db);
  TImportHashKeeper* keeper = TImportHashKeeper::Of(db);
  ASSERT_NE(keeper, nullptr);
  RecordingSink sink;
  keeper->beginImport(sink);  // the first import: from here on the rows are known true
  keeper->endImport();
  fill(db);
  TSavepointGuard sp(db, "importxml");
  keeper->beginImport(sink);
  db.ExecSQL("UPDATE geocache SET name='x' WHERE id='GC1'");
  db.ExecSQL("DELETE FROM waypoint WHERE id='GC1' AND prefixid='01'");
  db.ExecSQL("UPDATE geotagvalue SET value='other.gpx'");
  EXPECT_EQ(sink.told, (std::vector<std::string>{"cache GC1", "waypoints GC1 01", "all caches"}));
  EXPECT_EQ(hashes(db), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  keeper->deleteForgotten({"GC2"}, {{"GC1", "PK"}}, false);
  keeper->endImport();
  EXPECT_EQ(hashes(db), (std::vector<int64_t>{1, 4, 5}));
  sp.release();
  // After it, a write forgets at once again; the rows it changed are still what the connection tells.
  db.ExecSQL("UPDATE geolog SET finder='c' WHERE id='GC1'");
  EXPECT_EQ(hashes(db), (std::vector<int64_t>{4, 5}));
  EXPECT_EQ(db.LastChangedRows(), 1);
}

// A statement that inserts the rows of one cache into one table says so: the rows it inserts there are not
// read back, every other change is read as always.
TEST_F(ImportHashTest, InsertsDeclaredAsOneCachesForgetThatCacheAndNothingElseIsTakenOnTrust) {
  TSQLiteDatabase db(":memory:");
  CreateTable(db);
  TImportHashKeeper* keeper = TImportHashKeeper::Of(db);
  ASSERT_NE(keeper, nullptr);
  RecordingSink sink;
  keeper->beginImport(sink);
  keeper->endImport();
  fill(db);
  TSavepointGuard sp(db, "importxml");
  keeper->beginImport(sink);
  {
    const TOwnInserts logs(db, TCacheRows::Log, "GC7");
    // Not read back: a row of another code would pass for GC7's (the caller binds the code it declared).
    db.ExecSQL("INSERT INTO geolog (id, finder) VALUES ('GC6', 'a'), ('GC6', 'b')");
    db.ExecSQL("INSERT INTO geotag (id, ptrkat, ptrvalue) VALUES ('GC8', 1, 1)");  // another table: read
    db.ExecSQL("DELETE FROM geolog WHERE id='GC2'");                               // not an insert: read
    {
      const TOwnInserts tags(db, TCacheRows::Tag, "GC9");
      db.ExecSQL("INSERT INTO geotag (id, ptrkat, ptrvalue) VALUES ('GC9', 1, 1)");
    }
    db.ExecSQL("INSERT INTO geolog (id, finder) VALUES ('GC7', 'c')");  // the outer scope again
    {
      const TOwnInserts waypoints(db, "GC9", "PK");
      db.ExecSQL("INSERT INTO waypoint (id, prefixid) VALUES ('GC5', 'XX')");
      db.ExecSQL("INSERT INTO geolog (id, finder) VALUES ('GC4', 'e')");  // another table: read
    }
  }
  db.ExecSQL("INSERT INTO geolog (id, finder) VALUES ('GC1', 'd')");  // after it: read
  keeper->endImport();
  sp.release();
  EXPECT_EQ(sink.told,
            (std::vector<std::string>{"cache GC7", "cache GC7", "cache GC8", "cache GC2", "cache GC9",
                                      "cache GC7", "waypoints GC9 PK", "cache GC4", "cache GC1"}));
}

TEST_F(ImportHashTest, AWriteBySomeoneElseMakesTheNextImportForgetEveryRecord) {
  struct Case {
    const char* what;
    bool closed;    // the program's connection ended with close (else: the program ended without it)
    bool other;     // another connection writes while the program's is closed, or during its run
    bool reopened;  // the program opens the file again before its import
    bool kept;
  };
  const std::vector<Case> cases = {
      {"same run, nobody else", true, false, false, true},
      {"same run, another connection wrote", true, true, false, false},
      {"next run, nobody else", true, false, true, true},
      {"next run, another program wrote in between", true, true, true, false},
      {"next run after a crash", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = openFilled();
    // The program's own writes keep the rows true.
    db->ExecSQL("UPDATE geocache SET name='x' WHERE id='GC2'");
    ASSERT_EQ(importFinds(*db), (std::vector<int64_t>{1, 3, 4, 5}));
    if (c.reopened) {
      if (c.closed)
        TImportHashKeeper::Of(*db)->close();
      db.reset();
    }
    if (c.other) {
      TSQLiteDatabase other(file());
      other.ExecSQL("UPDATE geolog SET finder='z' WHERE id='GC1'");
    }
    if (c.reopened)
      db = open();
    const std::vector<int64_t> kept = {1, 3, 4, 5};
    EXPECT_EQ(importFinds(*db), c.kept ? kept : std::vector<int64_t>());
  }
}

TEST_F(ImportHashTest, TheStampIsWrittenOnlyWhenTheFileChangedAndARolledBackPurgeIsDoneAgain) {
  auto db = openFilled();
  TImportHashKeeper::Of(*db)->close();
  db.reset();
  const std::string stamped = test::ReadFileBytes(file());
  db = open();
  TImportHashKeeper::Of(*db)->close();
  db.reset();
  EXPECT_EQ(test::ReadFileBytes(file()), stamped);
  // Another program's write, and an import whose savepoint is rolled back: its forgetting goes back with it,
  // and the next import forgets again.
  {
    TSQLiteDatabase other(file());
    other.ExecSQL("UPDATE geocache SET name='y' WHERE id='GC1'");
  }
  db = open();
  {
    TSavepointGuard sp(*db, "importxml");
    RecordingSink sink;
    TImportHashKeeper::Of(*db)->beginImport(sink);
    EXPECT_TRUE(hashes(*db).empty());
    TImportHashKeeper::Of(*db)->endImport();
    sp.rollback();
  }
  EXPECT_FALSE(hashes(*db).empty());
  EXPECT_TRUE(importFinds(*db).empty());
}

// In a table too large for a pass over it after every statement, the forgotten rows go before the next
// import reads the rows, or when the connection ends; a rolled-back write's forgetting stays.
TEST_F(ImportHashTest, InALargeTableTheForgettingWaitsForTheNextImportOrTheEnd) {
  struct Restore {
    int64_t rows = TImportHashKeeper::ForgetAtOnceRows();
    ~Restore() { TImportHashKeeper::ForgetAtOnceRows() = rows; }
  } restore;
  TImportHashKeeper::ForgetAtOnceRows() = 2;  // the five rows of fill make a large table
  auto db = openFilled();
  db->ExecSQL("UPDATE geocache SET name='x' WHERE id='GC1'");
  db->ExecSQL("DELETE FROM waypoint WHERE id='GC1' AND prefixid='01'");
  EXPECT_EQ(hashes(*db), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  {
    TSavepointGuard sp(*db, "edit");
    db->ExecSQL("UPDATE geolog SET finder='c' WHERE id='GC2'");
    sp.rollback();
  }
  EXPECT_EQ(importFinds(*db), (std::vector<int64_t>{3, 5}));
  db->ExecSQL("UPDATE waypoint SET name='y' WHERE id='GC2' AND prefixid='PK'");
  EXPECT_EQ(hashes(*db), (std::vector<int64_t>{3, 5}));
  TImportHashKeeper::Of(*db)->close();
  db.reset();
  {
    TSQLiteDatabase plain(file());
    EXPECT_EQ(hashes(plain), (std::vector<int64_t>{3}));
  }
  db = open();
  EXPECT_EQ(importFinds(*db), (std::vector<int64_t>{3}));  // still known true
}

}  // namespace
}  // namespace hx

#include "core/geo/updatetimes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "core/util/dates.h"
#include "tests/core/geo/geo_fixture.h"

namespace hx::test {
namespace {

constexpr int kCaches = 75;  // more than two batches

std::string code(int i) {
  return "GC" + std::to_string(1000 + i);
}
std::string wptCode(int i) {
  return "PK" + std::to_string(1000 + i);
}

// A time of its own for each save: rows of one batch must not end with each other's.
TDateTime timeOf(int i, int round) {
  return EncodeDateTime(2024, 5, 1 + round, 8, 0, 0, 0) + i / 86400.0;
}

class UpdateTimeTest : public GeoTest {
 protected:
  void freshDatabase() {
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    CacheDB->SetOnQuery([this](TSQLiteDatabase&, const std::string& sql) {
      if (sql.rfind("Parameter:", 0) != 0)
        statements.push_back(sql);
    });
    for (int i = 0; i < kCaches; ++i) {
      TGeo g;
      g.SetID(code(i));
      g.SetName("cache " + std::to_string(i));
      g.SetLatNum(50 + i / 1000.0);
      g.SetLonNum(14);
      g.SetUpdated(timeOf(i, 0));
      g.Save();
      TWpt w;
      w.SetParentID(code(i));
      w.SetDefault();
      w.SetPrefixID("PK");
      w.SetName("parking");
      w.SetLatNum(50);
      w.SetLonNum(14);
      w.SetUpdated(timeOf(i, 0));
      w.Save();
    }
  }
  // An import's saves of a cache and its waypoint as loaded, with a new update time.
  static void saveCache(int i, TDateTime time, const std::string& name = "") {
    TGeo g;
    g.LoadByGCWithListKey(code(i));
    ASSERT_NE(g.Key(), 0);
    if (!name.empty())
      g.SetName(name);
    g.SetUpdated(time);
    g.Save(true);
  }
  static void loadWpt(TWpt& w, int i) {
    w.SetParentID(code(i));
    w.LoadByIDEx(wptCode(i), "parking");
  }
  static void saveWpt(int i, TDateTime time) {
    TWpt w;
    loadWpt(w, i);
    EXPECT_NE(w.Key(), 0);
    w.SetUpdated(time);
    w.Save(true);
  }
  // Statements since the last call that wrote update times alone.
  size_t takeTimeWrites() {
    size_t n = 0;
    for (const std::string& sql : statements)
      n += sql.rfind("UPDATE geocache SET dtupdate2=", 0) == 0 ||
           sql.rfind("UPDATE waypoint SET dtupdate2=", 0) == 0;
    statements.clear();
    return n;
  }
  std::string everyRow() {
    return storedBytes("SELECT * FROM geocache ORDER BY key") + "\n" +
           storedBytes("SELECT * FROM waypoint ORDER BY key") + "\n" +
           storedBytes("SELECT * FROM coord_index ORDER BY key") + "\n" +
           storedBytes("SELECT * FROM wpt_coord_index ORDER BY key");
  }
  // Runs work in a savepoint, with the update-time scope made before it as an import makes it, or without;
  // the scope is flushed before the release.
  std::string inSavepoint(bool scoped, const std::function<void()>& work) {
    std::optional<TUpdateTimeScope> scope;
    if (scoped)
      scope.emplace(db());
    TReleaseGuard savepoint(db(), "importxml");
    work();
    if (scope)
      scope->flush();
    savepoint.release();
    return everyRow();
  }
};

TEST_F(UpdateTimeTest, BatchedUpdateTimesLeaveWhatOneStatementPerRowLeaves) {
  // Unchanged rows amid the other writes that touch them: a changed column, a second save of a row, a
  // comment, a removal and a new row that may take a removed row's key, and loads of rows whose time is
  // pending.
  auto work = [] {
    for (int i = 0; i < kCaches; ++i) {
      saveCache(i, timeOf(i, 1));
      saveWpt(i, timeOf(i, 1));
    }
    // Rows 64 on are pending now; each write below that writes a table's pending rows comes after the
    // others of that table.
    TGeo g;  // a load sees the time its row is to get
    g.LoadByGCWithListKey(code(72));
    EXPECT_EQ(g.Updated(), timeOf(72, 1));
    g.Save(true);
    TWpt w;
    loadWpt(w, 73);
    EXPECT_EQ(w.Updated(), timeOf(73, 1));
    TWpt last;
    loadWpt(last, kCaches - 1);
    last.Remove();  // the highest key: the new row below takes it
    TWpt n;
    n.SetParentID(code(kCaches - 1));
    n.SetDefault();
    n.SetPrefixID("NW");
    n.SetUpdated(timeOf(kCaches - 1, 3));
    n.Save();
    saveWpt(68, timeOf(68, 2));
    TWpt c;
    loadWpt(c, 68);
    c.UpdateComment("seen");                 // another write of its update time
    saveCache(66, timeOf(66, 2));            // saved unchanged again, later
    saveCache(67, timeOf(67, 2), "new 67");  // a changed column
  };
  freshDatabase();
  const std::string before = everyRow();
  takeTimeWrites();
  const std::string oneByOne = inSavepoint(false, work);
  EXPECT_EQ(takeTimeWrites(), 2u * kCaches + 3);
  freshDatabase();
  takeTimeWrites();
  EXPECT_TRUE(inSavepoint(true, work) == oneByOne);  // every byte of every row (too long to print)
  EXPECT_LE(takeTimeWrites(), 12u);
  EXPECT_TRUE(oneByOne != before);
  // Every row got its own time: the oracle is the database itself.
  EXPECT_EQ(count("SELECT count(*) FROM geocache WHERE dtupdate2 > julianday('2024-05-02') - 2415018.5"),
            kCaches);
  EXPECT_EQ(count("SELECT count(DISTINCT dtupdate2) FROM geocache"), kCaches);
  EXPECT_EQ(count("SELECT count(*) FROM geocache WHERE name='new 67'"), 1);
  EXPECT_EQ(
      count("SELECT count(*) FROM waypoint WHERE prefixid='NW' AND dtupdate2 > julianday('2024-05-04') - "
            "2415018.5"),
      1);
}

TEST_F(UpdateTimeTest, RowsSavedAtOneTimeGetItInBatchesAsOneByOne) {
  // Saves within one millisecond share their time: the first batches hold one time, the last one mixes
  // that time with others.
  auto work = [] {
    for (int i = 0; i < kCaches; ++i) {
      const TDateTime t = i < 70 ? timeOf(0, 1) : timeOf(i, 1);
      saveCache(i, t);
      saveWpt(i, t);
    }
  };
  freshDatabase();
  const std::string oneByOne = inSavepoint(false, work);
  freshDatabase();
  EXPECT_TRUE(inSavepoint(true, work) == oneByOne);
  EXPECT_EQ(count("SELECT max(n) FROM (SELECT count(*) AS n FROM geocache GROUP BY dtupdate2)"), 70);
  EXPECT_EQ(count("SELECT count(DISTINCT dtupdate2) FROM waypoint"), 6);
}

TEST_F(UpdateTimeTest, ARolledBackSavepointKeepsNoBatchAndWritesNothingLater) {
  freshDatabase();
  const std::string before = everyRow();
  {
    TUpdateTimeScope scope(db());
    TReleaseGuard savepoint(db(), "importxml");
    for (int i = 0; i < kCaches; ++i)
      saveCache(i, timeOf(i, 1));
    // Two batches written, the rest pending.
    EXPECT_EQ(count("SELECT count(*) FROM geocache WHERE dtupdate2 > julianday('2024-05-02') - 2415018.5"),
              2 * static_cast<int64_t>(TUpdateTimeScope::kBatch));
    savepoint.rollback();
  }
  EXPECT_TRUE(everyRow() == before);
  EXPECT_FALSE(db().InTransaction());
}

TEST_F(UpdateTimeTest, AnInnerScopeWritesWhatTheOuterOneHeldBeforeItsOwnSavepoint) {
  freshDatabase();
  TUpdateTimeScope outer(db());
  TReleaseGuard file(db(), "importdir");
  saveCache(1, timeOf(1, 1));
  {
    TUpdateTimeScope inner(db());
    TReleaseGuard savepoint(db(), "importxml");
    saveCache(2, timeOf(2, 1));
    savepoint.rollback();
  }
  outer.flush();
  file.release();
  TGeo g;
  g.LoadByGC(code(1));
  EXPECT_EQ(g.Updated(), timeOf(1, 1));
  g.LoadByGC(code(2));
  EXPECT_EQ(g.Updated(), timeOf(2, 0));
}

}  // namespace
}  // namespace hx::test

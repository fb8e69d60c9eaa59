#include "core/geo/coordindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"

namespace hx::test {
namespace {

// Two databases of the program's schema: writes go to one directly and to the other through a scope; both
// trees must end with the same rows, byte for byte.
class CoordIndexTest : public ::testing::Test {
 protected:
  CoordIndexTest() : direct_(":memory:"), scoped_(":memory:") {
    CreateTable(direct_);
    CreateTable(scoped_);
    for (TSQLiteDatabase* db : {&direct_, &scoped_}) {
      db->ExecSQL("BEGIN");
      // Waypoints of caches 0..49, keys 1..200, for the removal by cache code.
      for (int key = 1; key <= 200; ++key) {
        db->AddParamInt(":key", key);
        db->AddParamText(":id", code(key % 50));
        db->ExecSQL("INSERT INTO waypoint (key, id) VALUES (:key, :id)");
      }
    }
  }

  static std::string code(int i) { return "GC" + std::to_string(100 + i); }

  // Every shadow row of both trees with its storage class.
  static std::string shadowRows(TSQLiteDatabase& db) {
    std::string out;
    for (const char* tree : {"coord_index", "wpt_coord_index"}) {
      const std::string t = tree;
      for (const std::string& sql :
           {"SELECT nodeno, typeof(data), hex(data) FROM " + t + "_node ORDER BY 1",
            "SELECT rowid, typeof(nodeno), nodeno FROM " + t + "_rowid ORDER BY 1",
            "SELECT nodeno, typeof(parentnode), parentnode FROM " + t + "_parent ORDER BY 1"}) {
        out += sql + "\n";
        for (auto tab = db.GetTable(sql); !tab->Eof(); tab->Next())
          out += tab->FieldAsString(0) + " " + tab->FieldAsString(1) + " " + tab->FieldAsString(2) + "\n";
      }
    }
    return out;
  }

  // "" when both hold the same rows, else the first line that differs, in each.
  static std::string difference(TSQLiteDatabase& a, TSQLiteDatabase& b) {
    const std::string x = shadowRows(a), y = shadowRows(b);
    size_t at = 0;
    while (at < x.size() && at < y.size() && x[at] == y[at])
      ++at;
    if (at == x.size() && at == y.size())
      return "";
    auto line = [at](const std::string& s) {
      const size_t start = s.rfind('\n', at == 0 ? 0 : at - 1);
      const size_t from = start == std::string::npos ? 0 : start + 1;
      return s.substr(from, std::min<size_t>(s.find('\n', from) - from, 120));
    };
    return line(x) + " | " + line(y);
  }

  static std::string checked(TSQLiteDatabase& db) {
    return db.GetTableString("SELECT rtreecheck('coord_index')") + "/" +
           db.GetTableString("SELECT rtreecheck('wpt_coord_index')");
  }

  // The same pseudo-random writes on a database: new rows, moved rows, removals, a cache's waypoints
  // removed by its code.
  static void writeSome(TSQLiteDatabase& db, uint32_t seed, int count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lat(45, 55), lon(5, 20);
    for (int i = 0; i < count; ++i) {
      const auto table = random() % 3 == 0 ? TCoordIndexTable::Waypoint : TCoordIndexTable::Cache;
      const int64_t key = 1 + static_cast<int64_t>(random() % 2000);
      const int what = static_cast<int>(random() % 20);
      if (what == 0) {
        TCoordIndexScope::Remove(db, table, key);
      } else if (what == 1) {
        TCoordIndexScope::RemoveWaypointsOf(db, code(static_cast<int>(random() % 50)));
      } else {
        const double x = lat(random), y = lon(random);
        TCoordIndexScope::Write(db, table, key, x, x + 0.00001, y, y + 0.00001);
      }
    }
  }

  TSQLiteDatabase direct_, scoped_;
};

TEST_F(CoordIndexTest, MirroredWritesLeaveTheRowsOfDirectOnes) {
  // Rows from before the scope: copied into the mirror, kept where nothing changes them.
  writeSome(direct_, 1, 400);
  writeSome(scoped_, 1, 400);
  {
    TCoordIndexScope scope(scoped_, 64);
    writeSome(direct_, 2, 1500);
    writeSome(scoped_, 2, 1500);
    ASSERT_TRUE(scope.mirroring());
    // A query naming a tree reads what the mirror holds; its own values stay bound to it.
    for (TSQLiteDatabase* db : {&direct_, &scoped_})
      db->AddParamInt(":k", 1000);
    EXPECT_EQ(scoped_.GetTableValue("SELECT count(*) FROM wpt_coord_index WHERE key > :k"),
              direct_.GetTableValue("SELECT count(*) FROM wpt_coord_index WHERE key > :k"));
    EXPECT_EQ(difference(scoped_, direct_), "");
    // Mirroring goes on after such a flush.
    writeSome(direct_, 3, 1500);
    writeSome(scoped_, 3, 1500);
    EXPECT_TRUE(scope.mirroring());
    scope.flush();
  }
  EXPECT_EQ(difference(scoped_, direct_), "");
  EXPECT_EQ(checked(scoped_), "ok/ok");
  // Without a scope, writes go to the file again.
  writeSome(direct_, 4, 200);
  writeSome(scoped_, 4, 200);
  EXPECT_EQ(difference(scoped_, direct_), "");
}

TEST_F(CoordIndexTest, RolledBackScopeLeavesTheTreesAsBefore) {
  writeSome(scoped_, 1, 400);
  const std::string before = shadowRows(scoped_);
  scoped_.ExecSQL("SAVEPOINT file");
  {
    TCoordIndexScope scope(scoped_, 64);
    writeSome(scoped_, 2, 1500);
    ASSERT_TRUE(scope.mirroring());
  }
  scoped_.ExecSQL("ROLLBACK TO file");
  EXPECT_EQ(shadowRows(scoped_), before);
}

TEST_F(CoordIndexTest, MirrorsOnlyWhenTheWritesPayForTheCopy) {
  writeSome(scoped_, 1, 3000);  // about 2000 rows
  TCoordIndexScope scope(scoped_, 64);
  writeSome(scoped_, 2, 150);
  EXPECT_FALSE(scope.mirroring());
  writeSome(scoped_, 3, 600);
  EXPECT_TRUE(scope.mirroring());
}

TEST_F(CoordIndexTest, ScopeExpectingManyWritesMirrorsAtItsFirstLook) {
  writeSome(direct_, 1, 3000);
  writeSome(scoped_, 1, 3000);
  {
    TCoordIndexScope scope(scoped_, 64);
    scope.expectWrites(1000);
    writeSome(direct_, 2, 100);
    writeSome(scoped_, 2, 100);
    EXPECT_TRUE(scope.mirroring());
    scope.finish();
  }
  EXPECT_EQ(difference(scoped_, direct_), "");
}

TEST_F(CoordIndexTest, InnerScopeWritesWhatTheOuterOneHolds) {
  TCoordIndexScope outer(scoped_, 64);
  writeSome(direct_, 1, 1000);
  writeSome(scoped_, 1, 1000);
  ASSERT_TRUE(outer.mirroring());
  {
    TCoordIndexScope inner(scoped_, 64);
    EXPECT_FALSE(outer.mirroring());
    EXPECT_EQ(difference(scoped_, direct_), "");
    writeSome(direct_, 2, 1000);
    writeSome(scoped_, 2, 1000);
    inner.flush();
  }
  EXPECT_EQ(difference(scoped_, direct_), "");
}

}  // namespace
}  // namespace hx::test

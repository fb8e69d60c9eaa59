#include "core/geo/storedids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/geo/geolog.h"
#include "core/geo/wpt.h"
#include "tests/core/geo/geo_fixture.h"

namespace hx::test {
namespace {

class StoredIdTest : public GeoTest {
 protected:
  void storeLog(const std::string& cache, const std::string& logid) {
    TGeoLog l;
    l.SetID(cache);
    l.SetLogID(logid);
    l.Setdate(45000);
    l.Setlogtype("Write note");
    l.Save();
  }
  // What the database itself answers: whether a row holds the text.
  bool held(const std::string& column, const std::string& value) {
    db().AddParamText(":v", value);
    return count("SELECT count(*) FROM geolog WHERE " + column + "=:v") > 0;
  }
};

TEST_F(StoredIdTest, AnswersNoOnlyWhereNoRowHoldsTheText) {
  const std::vector<std::string> probes = {"",
                                           "0",
                                           "100",
                                           "20",
                                           "30",
                                           "40",
                                           "4",
                                           "40 ",
                                           "5",
                                           "a",
                                           "z",
                                           "\xC3\xA9",
                                           "\xC3\xA9"
                                           "2",
                                           "\xC3",
                                           "GC1",
                                           "\xC3\xA9\xC3",
                                           "written-in",
                                           "GC9"};
  struct Case {
    const char* name;
    std::vector<std::string> stored;   // service log ids stored before the scope
    const char* blob;                  // a blob stored as well: nothing can be bounded then
    std::vector<std::string> skipped;  // probes that must be answered "no"
  };
  const std::vector<Case> cases = {
      {"none stored", {}, nullptr, {"0", "100", "20", "a", "\xC3\xA9"}},
      {"numbers as texts", {"20", "40"}, nullptr, {"100", "5", "a", "40 "}},
      // Bytes above 0x7F sort after ASCII, as SQLite orders them.
      {"beyond ASCII", {"a", "\xC3\xA9"}, nullptr, {"0", "20"}},
      {"a blob among them", {"20"}, "X'3230'", {}},
  };
  for (const Case& c : cases) {
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    CacheDB->SetOnQuery([this](TSQLiteDatabase&, const std::string& sql) {
      if (sql.rfind("Parameter:", 0) != 0)
        statements.push_back(sql);
    });
    for (const std::string& id : c.stored)
      storeLog("GC1", id);
    if (c.blob)
      db().ExecSQL(std::string("INSERT INTO geolog (id, gs_logid) VALUES ('GC2', ") + c.blob + ")");
    TStoredIdScope scope(db());
    storeLog("GC9", "");
    storeLog("GC9", "written-in");
    for (const std::string& p : probes) {
      const bool may = TStoredIdScope::MayHold(db(), TIdColumn::LogServiceId, p);
      const bool skipped = std::find(c.skipped.begin(), c.skipped.end(), p) != c.skipped.end();
      EXPECT_TRUE(may || !held("gs_logid", p)) << c.name << ": " << p;
      EXPECT_TRUE(!may || !skipped) << c.name << ": " << p;
      EXPECT_TRUE(TStoredIdScope::MayHold(db(), TIdColumn::LogCache, p) || !held("id", p))
          << c.name << ": " << p;
    }
    // A look-up answered "no" costs no statement, and the log written in the scope is found.
    TGeoLog l;
    takeStatements();
    EXPECT_TRUE(l.LoadIfModified("0001", 1));
    EXPECT_EQ(takeStatements(), c.blob ? 1u : 0u) << c.name;
    l.LoadByLogID("written-in");
    EXPECT_EQ(l.ID(), "GC9") << c.name;
  }
}

TEST_F(StoredIdTest, NestedScopesRenamesAndOtherConnectionsAreFollowed) {
  storeCache("GC1");
  TWpt w;
  w.SetParentID("GC1");
  w.SetPrefixID("PK");
  w.Save();
  auto found = [](const std::string& code) {
    TWpt x;
    x.SetParentID(code);
    x.LoadByID("PK" + code.substr(2));
    return x.Key() != 0;
  };
  TStoredIdScope outer(db());
  {
    TStoredIdScope inner(db());
    TWpt v;
    v.SetParentID("GC7");
    v.SetPrefixID("PK");
    v.Save();
  }
  // Written while the inner scope lived: the outer one learnt it too.
  EXPECT_TRUE(found("GC7"));
  EXPECT_FALSE(TStoredIdScope::MayHold(db(), TIdColumn::WaypointCache, "GC8"));
  // A scope of another connection answers nothing for this one.
  TSQLiteDatabase other(":memory:");
  EXPECT_TRUE(TStoredIdScope::MayHold(other, TIdColumn::WaypointCache, "GC8"));
  // A renamed cache takes its waypoints to a code the scope never saw written.
  TGeo g;
  g.LoadByGC("GC1");
  ASSERT_TRUE(g.ChangeID("GC8"));
  EXPECT_TRUE(found("GC8"));
}

// Every writer of a cache's code tells the scope, so that the load an import makes of each cache finds what
// was written in the scope; a code no row holds costs no query.
TEST_F(StoredIdTest, ACacheLoadFindsEveryCodeTheWritersStoredAndAsksNothingForOthers) {
  storeCache("GC5");
  TStoredIdScope scope(db());
  struct Case {
    const char* name;
    std::function<void()> write;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"inserted by a save", [&] { storeCache("GC1"); }, "GC1"},
      {"inserted with the basic fields",
       [] {
         TGeo g;
         g.SetID("GC2");
         g.UpdateBasicInfo();
       },
       "GC2"},
      {"a stored row's code changed by a save",
       [] {
         TGeo g;
         g.LoadByGC("GC5");
         g.SetID("GC3");
         g.Save();
       },
       "GC3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    TGeo g;
    g.LoadByGCWithListKey(c.code);
    EXPECT_NE(g.Key(), 0);
  }
  takeStatements();
  TGeo none;
  none.LoadByGCWithListKey("GC8");
  EXPECT_EQ(none.Key(), 0);
  EXPECT_EQ(none.ID(), "GC8");
  EXPECT_EQ(takeStatements(), 0u);
  // A rename is not followed code by code: every load asks again.
  TGeo renamed;
  renamed.LoadByGC("GC3");
  ASSERT_TRUE(renamed.ChangeID("GC9"));
  TGeo g;
  g.LoadByGCWithListKey("GC9");
  EXPECT_NE(g.Key(), 0);
}

TEST_F(StoredIdTest, ManyWrittenTextsAreAllHeldAndFewOthersSeemSo) {
  // Enough texts for the filter to grow several times; a "no" for any written one would skip a look-up that
  // finds a row.
  TStoredIdScope scope(db());
  constexpr int kWritten = 150000, kProbes = 100000;
  for (int i = 0; i < kWritten; ++i) {
    TStoredIdScope::Wrote(db(), TIdColumn::LogServiceId, "L" + std::to_string(i));
    TStoredIdScope::Wrote(db(), TIdColumn::WaypointCache, "GC" + std::to_string(i),
                          {"P" + std::to_string(i % 7)});
  }
  int missed = 0, seemHeld = 0;
  for (int i = 0; i < kWritten; ++i) {
    missed += !TStoredIdScope::MayHold(db(), TIdColumn::LogServiceId, "L" + std::to_string(i));
    missed += !TStoredIdScope::MayHold(db(), TIdColumn::WaypointCache, "GC" + std::to_string(i),
                                       "P" + std::to_string(i % 7));
  }
  EXPECT_EQ(missed, 0);
  for (int i = 0; i < kProbes; ++i) {
    seemHeld += TStoredIdScope::MayHold(db(), TIdColumn::LogServiceId, "M" + std::to_string(i));
    seemHeld += TStoredIdScope::MayHold(db(), TIdColumn::WaypointCache, "GC" + std::to_string(i),
                                        "Q" + std::to_string(i % 7));
  }
  // Each costs a needless look-up: well under one in a hundred.
  EXPECT_LT(seemHeld, 2 * kProbes / 100);
  // A column nothing was written to answers "no" throughout.
  EXPECT_FALSE(TStoredIdScope::MayHold(db(), TIdColumn::TagCache, "GC1"));
}

}  // namespace
}  // namespace hx::test

#include "core/geo/wpt.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/util/delphifmt.h"
#include "tests/core/geo/geo_fixture.h"

namespace hx::test {
namespace {

class WptTest : public GeoTest {
 protected:
  int64_t storeWpt(const std::string& parent, const std::string& prefix, const std::string& name = "w",
                   double lat = 50.5, double lon = 14.5, const std::string& type = "Final Location") {
    TWpt w;
    w.SetParentID(parent);
    w.SetDefault();
    w.SetPrefixID(prefix);
    w.SetName(name);
    w.SetWptType(type);
    w.SetLatNum(lat);
    w.SetLonNum(lon);
    w.Save();
    return w.Key();
  }
};

TEST_F(WptTest, SaveAndReloadKeepEveryField) {
  TWpt w;
  w.SetParentID("GC12AB");
  w.SetDefault();
  EXPECT_EQ(w.Name(), "Final");
  EXPECT_EQ(w.PrefixID(), "FI");
  EXPECT_TRUE(w.IsUserWaypoint());
  w.SetGUID("guid-1");
  w.SetLat("50.25");
  w.SetLon("-0.125");
  w.SetName("Parking");
  w.SetFlags(1 | 2 | 4 | 64);
  w.SetUpdated(EncodeDateTime(2024, 1, 2, 3, 4, 0, 0));
  w.SetPrefixID("PK");
  w.SetLookup("LK");
  w.SetWptType("Parking Area");
  w.SetDescription(" from the source ");
  w.Save();
  w.UpdateComment("note");

  TWpt r;
  r.LoadByKey(w.Key());
  EXPECT_EQ(r.Key(), w.Key());
  EXPECT_EQ(r.ParentID(), "GC12AB");
  EXPECT_EQ(r.GUID(), "guid-1");
  EXPECT_EQ(r.Lat(), "50.25");
  EXPECT_DOUBLE_EQ(static_cast<double>(r.LonNum()), -0.125);
  EXPECT_EQ(r.Name(), "Parking");
  EXPECT_EQ(r.Flags(), 1 | 2 | 4 | 64);
  EXPECT_FALSE(r.IsUserWaypoint());
  EXPECT_TRUE(r.IsWebWaypoint());
  EXPECT_TRUE(r.IsVisitedWaypoint());
  EXPECT_EQ(r.PrefixID(), "PK");
  EXPECT_EQ(r.Lookup(), "LK");
  EXPECT_EQ(r.WptType(), "Parking Area");
  EXPECT_EQ(r.TypeID(), "P");
  EXPECT_EQ(r.Description(), " from the source ");
  EXPECT_EQ(r.Comment(), "note");
  EXPECT_NEAR(r.Updated(), EncodeDateTime(2024, 3, 15, 10, 30, 0, 0), 1e-6);  // set by UpdateComment
  EXPECT_EQ(r.ID(), "PK12AB");
}

TEST_F(WptTest, SaveStoresTheIndexedColumnsAsAWholeUpdateWould) {
  // The parent code and the day of the update are written only when one would change; the row must end as
  // one UPDATE of every column leaves it.
  TWpt w;
  w.LoadByKey(storeWpt("GC12AB", "PK"));
  auto row = [&] {
    db().AddParamInt(":k", w.Key());
    return db().GetTableString(
        "SELECT id||'|'||typeof(dtupdate)||dtupdate||'|'||name||'|'||typeof(id) FROM waypoint WHERE key=:k");
  };
  struct Step {
    std::function<void()> change;
    const char* expected;
  };
  const Step steps[] = {
      {[&] { w.SetUpdated(EncodeDateTime(2024, 3, 15, 8, 0, 0, 0)); }, "GC12AB|integer20240315|w|text"},
      {[&] { w.SetName("Only the name"); }, "GC12AB|integer20240315|Only the name|text"},
      {[&] { w.SetUpdated(EncodeDateTime(2024, 3, 15, 9, 0, 0, 0)); },
       "GC12AB|integer20240315|Only the name|text"},
      {[&] { w.SetUpdated(EncodeDate(2024, 3, 16)); }, "GC12AB|integer20240316|Only the name|text"},
      {[&] { w.SetParentID("GC12AC"); }, "GC12AC|integer20240316|Only the name|text"},
      // A stored value of another type that reads alike is replaced.
      {[&] { db().ExecSQL("UPDATE waypoint SET id=CAST(X'474331324143' AS BLOB), dtupdate='20240316'"); },
       "GC12AC|integer20240316|Only the name|text"},
  };
  for (const Step& step : steps) {
    step.change();
    w.Save();
    EXPECT_EQ(row(), step.expected);
  }
}

// As for a cache: a waypoint saved as loaded compares its indexed columns with what it read.
TEST_F(WptTest, SavingARowAsLoadedStoresEachChangeOfAnIndexedColumn) {
  const int64_t key = storeWpt("GC12AB", "PK");
  {
    TWpt w;
    w.LoadByKey(key);
    w.SetUpdated(EncodeDate(2024, 3, 15));
    w.Save();
  }
  auto row = [&] {
    db().AddParamInt(":k", key);
    return db().GetTableString(
        "SELECT id||'|'||typeof(id)||'|'||typeof(dtupdate)||dtupdate||'|'||name FROM waypoint WHERE key=:k");
  };
  struct Step {
    std::string storedBefore;
    std::function<void(TWpt&)> change;
    const char* expected;
  };
  const Step steps[] = {
      {"", [](TWpt& w) { w.SetName("n"); }, "GC12AB|text|integer20240315|n"},
      {"", [](TWpt& w) { w.SetParentID("GC12AC"); }, "GC12AC|text|integer20240315|n"},
      {"", [](TWpt& w) { w.SetUpdated(EncodeDate(2024, 3, 16)); }, "GC12AC|text|integer20240316|n"},
      {"UPDATE waypoint SET dtupdate='20240316', dtupdate2=0", [](TWpt&) {}, "GC12AC|text|integer20240316|n"},
      {"UPDATE waypoint SET id=CAST(X'474331324143' AS BLOB)", [](TWpt&) {}, "GC12AC|text|integer20240316|n"},
  };
  for (const Step& step : steps) {
    if (!step.storedBefore.empty())
      db().ExecSQL(step.storedBefore);
    TSavepointGuard savepoint(db(), "step");
    TWpt w;
    w.LoadByKey(key);
    step.change(w);
    w.Save(true);
    savepoint.release();
    EXPECT_EQ(row(), step.expected) << step.expected;
  }
}

TEST_F(WptTest, AnImportsSaveOfARowFoundByCodeStoresWhatAWholeUpdateStores) {
  // The import finds a waypoint by code (by prefix, or by name when it has none) and, when nothing but the
  // update time changed, writes only that. Each step must leave the rows as loading plainly and saving whole
  // do.
  int64_t keys[] = {storeWpt("GC12AB", "PK", "Parking"), storeWpt("GC12AB", "", "Stage")};
  {
    TWpt w;
    w.LoadByKey(keys[0]);
    w.SetGUID("guid-1");
    w.SetLookup("LK");
    w.SetDescription("cmt");
    w.SetFlags(1 | 2);
    w.SetUpdated(EncodeDate(2024, 3, 1));
    w.Save();
  }
  db().ExecSQL("CREATE TABLE base AS SELECT * FROM waypoint");
  auto rowBytes = [&] { return storedBytes("SELECT * FROM waypoint ORDER BY key"); };
  struct Step {
    std::string storedBefore;  // written behind the record's back before it loads
    std::function<void(TWpt&)> change;
  };
  const Step steps[] = {
      {"", [](TWpt&) {}},
      {"", [](TWpt& w) { w.SetGUID("other"); }},
      {"", [](TWpt& w) { w.SetLat("50.2"); }},
      {"", [](TWpt& w) { w.SetLon("14.7"); }},
      {"", [](TWpt& w) { w.SetName("N"); }},
      {"", [](TWpt& w) { w.SetPrefixID("P2"); }},
      {"", [](TWpt& w) { w.SetLookup("L2"); }},
      {"", [](TWpt& w) { w.SetWptType("Parking Area"); }},
      {"", [](TWpt& w) { w.SetDescription("other"); }},
      {"", [](TWpt& w) { w.SetFlags(w.Flags() ^ 4); }},
      {"", [](TWpt& w) { w.SetParentID("GC12AC"); }},
      // Stored forms the record reads as the same value: the save must store its own.
      {"UPDATE waypoint SET lookup=NULL", [](TWpt& w) { w.SetLookup(""); }},
      {"UPDATE waypoint SET cmt=CAST(cmt AS BLOB)", [](TWpt&) {}},
      {"UPDATE waypoint SET flag=flag+0.5", [](TWpt&) {}},
      {"UPDATE waypoint SET flag='1x'", [](TWpt&) {}},
  };
  const TDateTime now = EncodeDateTime(2024, 3, 15, 10, 11, 12, 0);
  int wholeUpdates = 0;
  db().SetOnQuery([&](TSQLiteDatabase&, const std::string& sql) {
    wholeUpdates += sql.rfind("UPDATE waypoint SET guid=:guid", 0) == 0;
  });
  for (const Step& step : steps)
    for (int64_t key : keys) {
      std::string rows[2];
      for (int import = 0; import < 2; ++import) {
        db().ExecSQL("DELETE FROM waypoint");
        db().ExecSQL("INSERT INTO waypoint SELECT * FROM base");
        if (!step.storedBefore.empty())
          db().ExecSQL(step.storedBefore);
        TSavepointGuard savepoint(db(), "step");
        TWpt w;
        w.LoadByKey(key);
        if (import) {
          const std::string code = w.ID(), name = w.Name();
          w.clear();
          w.SetParentID("GC");
          w.LoadByIDEx(code, name);
          ASSERT_EQ(w.Key(), key);
        }
        step.change(w);
        w.SetUpdated(now);
        w.Save(import != 0);
        savepoint.release();
        rows[import] = rowBytes();
      }
      EXPECT_EQ(rows[1], rows[0]) << step.storedBefore << " key " << key;
    }
  db().SetOnQuery(nullptr);
  // Only the unchanged rows and those changed in an indexed column alone are saved without the whole update.
  EXPECT_EQ(wholeUpdates, 2 * 2 * static_cast<int>(std::size(steps)) - 2 * 2);
}

TEST_F(WptTest, CodesAndLookUpByCode) {
  storeWpt("OC1234", "S1", "stage");
  storeWpt("OC1234", "", "noprefix");
  struct Case {
    const char* parent;
    const char* prefix;
    const char* id;
  };
  for (const Case& c : {Case{"GC12AB", "FI", "FI12AB"}, Case{"GC12AB", "", "GC12AB"}, Case{"GC", "FI", "GC"},
                        Case{"GC12AB", "F", "GC12AB"}}) {
    TWpt w;
    w.SetParentID(c.parent);
    w.SetPrefixID(c.prefix);
    EXPECT_EQ(w.ID(), c.id) << c.parent << "/" << c.prefix;
  }
  // The family comes from the parent code the object held before.
  TWpt w;
  w.SetParentID("OC9999");
  w.LoadByID("S11234");
  EXPECT_EQ(w.Name(), "stage");
  TWpt gc;
  gc.LoadByID("S11234");  // no parent held: GC family, nothing found
  EXPECT_EQ(gc.Key(), 0);
  TWpt ex;
  ex.SetParentID("OC");
  ex.LoadByIDEx("XB1234", "noprefix");
  EXPECT_EQ(ex.Name(), "noprefix");
  TWpt shortCode;
  shortCode.LoadByID("S1");
  EXPECT_EQ(shortCode.Key(), 0);
}

TEST_F(WptTest, FinalNeedsAFinalTypeAtItsStartAndAPosition) {
  struct Case {
    const char* type;
    double lat;
    bool final;
  };
  for (const Case& c : {Case{"Final Location", 50, true}, Case{"final", 0.001, true},
                        Case{"Final Location", 0, false}, Case{"Not final", 50, false}}) {
    TWpt w;
    w.SetWptType(c.type);
    w.SetLatNum(c.lat);
    EXPECT_EQ(w.IsFinal(), c.final) << c.type << " " << c.lat;
  }
}

TEST_F(WptTest, TheIndexRowFollowsTheCoordinates) {
  int64_t key = storeWpt("GC1", "P1");
  EXPECT_EQ(count("SELECT count(*) FROM wpt_coord_index WHERE key=" + std::to_string(key)), 1);
  TWpt w;
  w.LoadByKey(key);
  db().ExecSQL("DELETE FROM wpt_coord_index");
  w.Save();  // unchanged since loading
  EXPECT_EQ(count("SELECT count(*) FROM wpt_coord_index"), 0);
  w.SetLatNum(51);
  w.Save();
  db().ExecSQL("DELETE FROM wpt_coord_index");
  w.Save();  // the load-time copy stays: every later save writes the row again
  EXPECT_EQ(count("SELECT count(*) FROM wpt_coord_index WHERE minX>50.99"), 1);

  // Reused through clear for a new waypoint at the same position: the new row gets its index row.
  w.clear();
  w.SetParentID("GC1");
  w.SetLatNum(50.5);
  w.SetLonNum(14.5);
  w.Save();
  EXPECT_EQ(count("SELECT count(*) FROM wpt_coord_index WHERE key=" + std::to_string(w.Key())), 1);

  w.Remove();
  EXPECT_EQ(count("SELECT count(*) FROM waypoint WHERE key=" + std::to_string(w.Key())), 0);
  EXPECT_EQ(count("SELECT count(*) FROM wpt_coord_index WHERE key=" + std::to_string(w.Key())), 0);
}

TEST_F(WptTest, RemoveWaypointsTakesTheIndexRowsAlong) {
  storeCache("GC1");
  storeWpt("GC1", "P1");
  storeWpt("GC1", "P2");
  int64_t other = storeWpt("GC2", "P1");
  TGeo g;
  g.LoadByGC("GC1");
  g.RemoveWaypoints();
  EXPECT_EQ(count("SELECT count(*) FROM waypoint"), 1);
  EXPECT_EQ(count("SELECT key FROM wpt_coord_index"), other);
  EXPECT_EQ(g.Waypoints().Count(), 0);
}

TEST_F(WptTest, AWaypointLoadedAloneOwnsTheCacheItLoads) {
  int64_t key = storeCache("GC1");
  db().ExecSQL("UPDATE geocache SET name='The Cache'");
  int64_t wkey = storeWpt("GC1", "P1", "Stage");
  auto w = std::make_unique<TWpt>();
  w->LoadByKey(wkey);
  EXPECT_EQ(w->ParentKey(), key);
  EXPECT_EQ(w->FullName(), "Stage (The Cache)");
  EXPECT_EQ(w->ParentGeo()->Key(), key);
  EXPECT_EQ(w->url(), "http://coord.info/GC1");
  w->SetGUID("abc");
  EXPECT_EQ(w->url(), "https://www.geocaching.com/seek/wpt.aspx?WID=abc");
  w.reset();  // frees the owned cache (checked by the sanitizer build)

  TWpt orphan;
  orphan.SetParentID("GC404");
  orphan.SetName("x");
  EXPECT_EQ(orphan.ParentKey(), 0);
  EXPECT_EQ(orphan.FullName(), "x ()");
}

TEST_F(WptTest, FreeingAListedWaypointTakesItOutOfItsCachesList) {
  storeCache("GC1");
  storeWpt("GC1", "P1");
  storeWpt("GC1", "P2");
  storeWpt("GC1", "P3");
  auto g = std::make_unique<TGeo>();
  g->LoadByGC("GC1");
  ASSERT_EQ(g->Waypoints().Count(), 3);
  TWpt* second = g->Waypoints()[1];
  EXPECT_EQ(second->ParentGeo(), g.get());
  delete second;
  ASSERT_EQ(g->Waypoints().Count(), 2);
  EXPECT_EQ(g->Waypoints()[1]->PrefixID(), "P3");

  // Replacing an item frees the old one once.
  auto fresh = std::make_unique<TWpt>();
  fresh->SetName("fresh");
  g->Waypoints().SetItems(0, std::move(fresh));
  EXPECT_EQ(g->Waypoints()[0]->Name(), "fresh");

  // A waypoint taken out of the list outlives its cache without reaching it afterwards.
  std::unique_ptr<TWpt> taken = g->Waypoints().Extract(1);
  g.reset();  // frees the remaining waypoint once
  EXPECT_FALSE(taken->HasParent());
  taken.reset();
}

TEST_F(WptTest, ClearingACacheFreesItsWaypointsOnce) {
  storeCache("GC1");
  storeWpt("GC1", "P1");
  TGeo g;
  g.LoadByGC("GC1");
  g.Waypoints();
  g.clear();
  EXPECT_EQ(g.Waypoints().Count(), 0);  // the cleared record has no code
  TWptList copy;
  g.LoadByGC("GC1");
  copy.Assign(g.Waypoints());
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_FALSE(copy[0]->HasParent());
}

}  // namespace
}  // namespace hx::test

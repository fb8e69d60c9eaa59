#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>

#include "core/base/appstate.h"
#include "core/db/dbcountry.h"
#include "core/db/murmurhash2.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/geolog.h"
#include "core/util/delphifmt.h"
#include "tests/core/geo/geo_fixture.h"

namespace hx::test {
namespace {

class GeoSaveTest : public GeoTest {
 protected:
  // Rows of every table that hang on the code, and index rows that hang on nothing.
  int64_t rowsOf(const std::string& code) {
    int64_t n = 0;
    for (const char* t : {"geocache", "geolist", "geolog", "geotag", "waypoint"}) {
      db().AddParamText(":id", code);
      n += db().GetTableValue(std::string("SELECT count(*) FROM ") + t + " WHERE id=:id");
    }
    return n;
  }
  // The indexed columns of a cache row with their storage classes, and its name.
  std::string indexedRow(int64_t key) {
    db().AddParamInt(":k", key);
    return db().GetTableString(
        "SELECT id||'|'||typeof(id)||'|'||cachetype||'|'||cachesize||'|'||typeof(dthidden)||dthidden||'|'||"
        "typeof(dtupdate)||dtupdate||'|'||name FROM geocache WHERE key=:k");
  }
  // Sets the indexed columns of the cache through a record and saves it.
  void setIndexed(TGeo& g, const std::string& name) {
    g.SetCacheType("Multi-cache");
    g.SetSize("Small");
    g.SetHidden(EncodeDate(2020, 5, 6));
    g.SetUpdated(EncodeDate(2024, 3, 15));
    g.SetName(name);
    g.Save();
  }
  int64_t strayIndexRows() {
    return count("SELECT count(*) FROM coord_index WHERE key NOT IN (SELECT key FROM geocache)") +
           count("SELECT count(*) FROM wpt_coord_index WHERE key NOT IN (SELECT key FROM waypoint)");
  }
  // A cache with a listing, two logs, a tag and two waypoints.
  int64_t fullCache(const std::string& code) {
    int64_t key = storeCache(code);
    TGeo g;
    g.LoadByKey(key);
    g.UpdateListing("long", "short", "hint", 1, 1);
    g.TagAdd("cat", "val");
    for (int i = 0; i < 2; ++i) {
      TGeoLog* l = g.AddLog();
      l->SetDefault();
      l->Settext("log " + std::to_string(i));
      l->Save();
      TWpt w;
      w.SetParentID(code);
      w.SetDefault();
      w.SetPrefixID("P" + std::to_string(i));
      w.SetLatNum(50 + i);
      w.SetLonNum(14);
      w.Save();
    }
    return key;
  }
};

TEST_F(GeoSaveTest, UpdateListingWritesOnlyWhenTheHashChanges) {
  int64_t key = storeCache("GC1");
  TGeo g;
  g.LoadByKey(key);
  EXPECT_TRUE(g.UpdateListing("long", "short", "hint", 1, 0));
  EXPECT_EQ(g.ListingHash(), MurmurHash2("shortlonghint"));
  EXPECT_EQ(count("SELECT hash FROM geolist"), MurmurHash2("shortlonghint"));

  TGeo again;  // a fresh record, as an import of the same file sees it
  again.LoadByKey(key);
  takeStatements();
  EXPECT_FALSE(again.UpdateListing("long", "short", "hint", 1, 0));
  EXPECT_EQ(takeStatements(), 1u);  // the key look-up only

  // A partial update resets the stored hash, so the full texts are written again.
  again.UpdateShortListing("other", 1);
  EXPECT_EQ(count("SELECT hash FROM geolist"), 0);
  EXPECT_TRUE(again.UpdateListing("long", "short", "hint", 1, 0));
  EXPECT_EQ(again.ShortDescription(), "short");
  EXPECT_EQ(count("SELECT count(*) FROM geolist"), 1);
}

TEST_F(GeoSaveTest, SaveStoresTheIndexedColumnsAsAWholeUpdateWould) {
  // Indexed columns are written only when one of them would change; the row must end as one UPDATE of every
  // column leaves it, whichever single column changed.
  int64_t key = storeCache("GC1AB");
  auto row = [&] { return indexedRow(key); };
  TGeo g;
  g.LoadByKey(key);
  setIndexed(g, g.Name());
  EXPECT_EQ(row(), "GC1AB|text|Multi-cache|Small|integer20200506|integer20240315|" + g.Name());
  struct Step {
    std::function<void()> change;
    const char* expected;
  };
  const Step steps[] = {
      {[&] { g.SetName("Only the name"); },
       "GC1AB|text|Multi-cache|Small|integer20200506|integer20240315|Only the name"},
      {[&] { g.SetCacheType("Letterbox Hybrid"); },
       "GC1AB|text|Letterbox Hybrid|Small|integer20200506|integer20240315|Only the name"},
      {[&] { g.SetSize("Large"); },
       "GC1AB|text|Letterbox Hybrid|Large|integer20200506|integer20240315|Only the name"},
      {[&] { g.SetHidden(EncodeDate(2019, 1, 2)); },
       "GC1AB|text|Letterbox Hybrid|Large|integer20190102|integer20240315|Only the name"},
      {[&] { g.SetUpdated(EncodeDate(2024, 3, 16)); },
       "GC1AB|text|Letterbox Hybrid|Large|integer20190102|integer20240316|Only the name"},
      // A stored value of another type that reads alike is replaced.
      {[&] { db().ExecSQL("UPDATE geocache SET id=CAST(X'4743314142' AS BLOB), dthidden='20190102x'"); },
       "GC1AB|text|Letterbox Hybrid|Large|integer20190102|integer20240316|Only the name"},
  };
  for (const Step& step : steps) {
    step.change();
    g.Save();
    EXPECT_EQ(row(), step.expected);
  }
  db().AddParamInt(":k", key);
  EXPECT_EQ(db().GetTableString("SELECT typeof(id) FROM geocache WHERE key=:k"), "text");
}

// A record that loaded its row in the transaction it saves in compares the indexed columns with what it read
// instead of asking the database; each single change, and each stored value of another type that reads alike,
// must still reach the row.
TEST_F(GeoSaveTest, SavingARowAsLoadedStoresEachChangeOfAnIndexedColumn) {
  int64_t key = storeCache("GC1AB");
  auto row = [&] { return indexedRow(key); };
  {
    TGeo g;
    g.LoadByKey(key);
    setIndexed(g, "N");
  }
  struct Step {
    std::string storedBefore;  // written behind the record's back before it loads
    std::function<void(TGeo&)> change;
    const char* expected;
  };
  const Step steps[] = {
      {"", [](TGeo&) {}, "GC1AB|text|Multi-cache|Small|integer20200506|integer20240315|N"},
      {"", [](TGeo& g) { g.SetName("M"); }, "GC1AB|text|Multi-cache|Small|integer20200506|integer20240315|M"},
      {"", [](TGeo& g) { g.SetCacheType("Letterbox Hybrid"); },
       "GC1AB|text|Letterbox Hybrid|Small|integer20200506|integer20240315|M"},
      {"", [](TGeo& g) { g.SetSize("Large"); },
       "GC1AB|text|Letterbox Hybrid|Large|integer20200506|integer20240315|M"},
      {"", [](TGeo& g) { g.SetHidden(EncodeDate(2019, 1, 2)); },
       "GC1AB|text|Letterbox Hybrid|Large|integer20190102|integer20240315|M"},
      {"", [](TGeo& g) { g.SetUpdated(EncodeDate(2024, 3, 16)); },
       "GC1AB|text|Letterbox Hybrid|Large|integer20190102|integer20240316|M"},
      {"", [](TGeo& g) { g.SetID("GC1AC"); },
       "GC1AC|text|Letterbox Hybrid|Large|integer20190102|integer20240316|M"},
      {"UPDATE geocache SET dthidden='20190102', dtupdate=20240316.0", [](TGeo&) {},
       "GC1AC|text|Letterbox Hybrid|Large|integer20190102|integer20240316|M"},
      {"UPDATE geocache SET id=CAST(X'4743314143' AS BLOB)", [](TGeo&) {},
       "GC1AC|text|Letterbox Hybrid|Large|integer20190102|integer20240316|M"},
  };
  int indexedUpdates = 0;
  db().SetOnQuery([&](TSQLiteDatabase&, const std::string& sql) {
    indexedUpdates += sql.rfind("UPDATE geocache SET id=", 0) == 0;
  });
  for (const Step& step : steps) {
    if (!step.storedBefore.empty())
      db().ExecSQL(step.storedBefore);
    TSavepointGuard savepoint(db(), "step");
    TGeo g;
    g.LoadByKey(key);
    step.change(g);
    g.Save(true);
    savepoint.release();
    EXPECT_EQ(row(), step.expected) << step.expected;
  }
  db().SetOnQuery(nullptr);
  // The first two steps change no indexed column and ask nothing; every other step must write.
  EXPECT_EQ(indexedUpdates, static_cast<int>(std::size(steps)) - 2);
}

TEST_F(GeoSaveTest, AnImportsSaveOfALoadedRowStoresWhatAWholeUpdateStores) {
  // The import loads a row with its listing key and saves it with only the update time moved when nothing
  // else changed. Each step must leave the row as loading it plainly and saving it whole does.
  int64_t key = storeCache("GC1AB");
  {
    TGeo g;
    g.LoadByKey(key);
    g.SetGUID("0d1c2b3a-aaaa-bbbb-cccc-0123456789ab");
    g.SetAuthor("Owner");
    g.SetCountry("Czechia");
    g.SetState("Kraj");
    g.SetCacheID("123");
    g.SetOwnerID("456");
    g.SetLastFound(EncodeDate(2024, 1, 2));
    g.SetCacheStatus(1);
    g.userstatus = 3;
    setIndexed(g, "N");
  }
  db().ExecSQL("CREATE TABLE base AS SELECT * FROM geocache");
  auto rowBytes = [&] { return storedBytes("SELECT * FROM geocache"); };
  struct Step {
    std::string storedBefore;  // written behind the record's back before it loads
    std::function<void(TGeo&)> change;
  };
  const Step steps[] = {
      {"", [](TGeo&) {}},
      {"", [](TGeo& g) { g.SetGUID("other"); }},
      {"", [](TGeo& g) { g.SetLat("50.2"); }},
      {"", [](TGeo& g) { g.SetLon("14.7"); }},
      {"", [](TGeo& g) { g.SetName("M"); }},
      {"", [](TGeo& g) { g.SetAuthor("Other"); }},
      {"", [](TGeo& g) { g.SetDifficulty("3.5"); }},
      {"", [](TGeo& g) { g.SetTerrain("2"); }},
      {"", [](TGeo& g) { g.SetCountry("Slovakia"); }},
      {"", [](TGeo& g) { g.SetState("Other"); }},
      {"", [](TGeo& g) { g.SetCacheID("124"); }},
      {"", [](TGeo& g) { g.SetOwnerID("457"); }},
      {"", [](TGeo& g) { g.SetLastFound(EncodeDate(2024, 1, 3)); }},
      {"", [](TGeo& g) { g.SetCacheStatus(2); }},
      {"", [](TGeo& g) { g.userstatus = 4; }},
      {"", [](TGeo& g) { g.SetCacheType("Letterbox Hybrid"); }},
      // Stored forms the record reads as the same value: the save must store its own.
      {"UPDATE geocache SET guid=guid||' ', author=' '||author", [](TGeo&) {}},
      {"UPDATE geocache SET country=NULL", [](TGeo& g) { g.SetCountry(""); }},
      {"UPDATE geocache SET dtlast='x20240102'", [](TGeo&) {}},
      {"UPDATE geocache SET cachestatus='1x', userstatus=3.5", [](TGeo&) {}},
      {"UPDATE geocache SET name=CAST('N' AS BLOB)", [](TGeo&) {}},
  };
  const TDateTime now = EncodeDateTime(2024, 3, 15, 10, 11, 12, 0);
  int wholeUpdates = 0;
  db().SetOnQuery([&](TSQLiteDatabase&, const std::string& sql) {
    wholeUpdates += sql.rfind("UPDATE geocache SET guid=:guid", 0) == 0;
  });
  for (const Step& step : steps) {
    std::string rows[2];
    for (int import = 0; import < 2; ++import) {
      db().ExecSQL("DELETE FROM geocache");
      db().ExecSQL("INSERT INTO geocache SELECT * FROM base");
      if (!step.storedBefore.empty())
        db().ExecSQL(step.storedBefore);
      TSavepointGuard savepoint(db(), "step");
      TGeo g;
      if (import)
        g.LoadByGCWithListKey("GC1AB");
      else
        g.LoadByKey(key);
      step.change(g);
      g.SetUpdated(now);
      g.Save(import != 0);
      savepoint.release();
      rows[import] = rowBytes();
    }
    EXPECT_EQ(rows[1], rows[0]) << step.storedBefore;
  }
  db().SetOnQuery(nullptr);
  // Only the unchanged row and the one changed in an indexed column alone are saved without the whole update.
  EXPECT_EQ(wholeUpdates, 2 * static_cast<int>(std::size(steps)) - 2);
}

TEST_F(GeoSaveTest, ANewRowIsStoredAsSavingOverAnExistingRowStoresIt) {
  // A new cache, listing or waypoint is written in one INSERT; every column (value and type) and the index
  // row must be as the UPDATE path leaves them on a row that held only the code.
  auto columns = [&](const std::string& table, int64_t key) {
    std::vector<std::string> names;
    db().GetTableStrings("SELECT name FROM pragma_table_info('" + table + "') WHERE name<>'key'", names);
    std::string list;
    for (const std::string& n : names)
      list += (list.empty() ? "" : "||'|'||") + ("typeof(" + n + ")||':'||quote(" + n + ")");
    db().AddParamInt(":k", key);
    std::string row = db().GetTableString("SELECT " + list + " FROM " + table + " WHERE key=:k");
    if (table == "geolist")
      return row;
    db().AddParamInt(":k", key);
    std::string index = db().GetTableString(
        "SELECT minX||','||maxX||','||minY||','||maxY FROM " +
        std::string(table == "geocache" ? "coord_index" : "wpt_coord_index") + " WHERE key=:k");
    return row + " @" + index;
  };
  auto fillCache = [](TGeo& g) {
    g.SetID("GC1AB");
    g.SetDefault();
    g.SetGUID("guid");
    g.SetName("Name");
    g.SetAuthor("Owner");
    g.SetCacheType("Multi-cache");
    g.SetSize("Small");
    g.SetDifficulty("2.5");
    g.SetTerrain("3");
    g.SetLat("50.125");
    g.SetLon("-14.5");
    g.SetCacheStatus(1);
    g.SetHidden(EncodeDate(2020, 5, 6));
    g.SetUpdated(EncodeDateTime(2024, 3, 15, 10, 30, 0, 0));
    g.SetCacheID("1234");
    g.SetOwnerID("99");
  };
  auto fillWpt = [](TWpt& w) {
    w.SetParentID("GC1AB");
    w.SetDefault();
    w.SetGUID("g");
    w.SetLat("50.25");
    w.SetLon("14.75");
    w.SetName("Parking");
    w.SetFlags(5);
    w.SetUpdated(EncodeDateTime(2024, 1, 2, 3, 4, 0, 0));
    w.SetPrefixID("PK");
    w.SetLookup("LK");
    w.SetWptType("Parking Area");
    w.SetDescription("cmt");
  };
  TGeo fresh;
  fillCache(fresh);
  fresh.Save();
  fresh.UpdateListing("long", "short", "hint", 1, 0);
  TWpt freshWpt;
  fillWpt(freshWpt);
  freshWpt.Save();
  const std::string newCache = columns("geocache", fresh.Key()), newWpt = columns("waypoint", freshWpt.Key());
  const std::string newListing = columns("geolist", fresh.ListKey());
  db().ExecSQL("DELETE FROM geolist");
  db().ExecSQL("DELETE FROM geocache");
  db().ExecSQL("DELETE FROM waypoint");
  db().ExecSQL("DELETE FROM coord_index");
  db().ExecSQL("DELETE FROM wpt_coord_index");

  db().ExecSQL("INSERT INTO geocache (id) VALUES ('GC1AB')");
  TGeo over;
  over.LoadByGC("GC1AB");
  fillCache(over);
  over.Save();
  db().ExecSQL("INSERT INTO geolist (id) VALUES ('GC1AB')");
  over.UpdateListing("long", "short", "hint", 1, 0);
  db().ExecSQL("INSERT INTO waypoint (id, prefixid) VALUES ('GC1AB', 'PK')");
  TWpt overWpt;
  overWpt.LoadByKey(db().LastInsertRowID());
  fillWpt(overWpt);
  overWpt.Save();
  EXPECT_EQ(newCache, columns("geocache", over.Key()));
  EXPECT_EQ(newWpt, columns("waypoint", overWpt.Key()));
  EXPECT_EQ(newListing, columns("geolist", over.ListKey()));
  EXPECT_NE(newCache.find("integer:20200506"), std::string::npos);
}

TEST_F(GeoSaveTest, UpdateListingOfEmptyTextsOnlyCreatesTheRow) {
  TGeo g;
  g.LoadByKey(storeCache("GC1"));
  EXPECT_TRUE(g.UpdateListing("", "", "", 1, 1));
  EXPECT_FALSE(g.UpdateListing("", "", "", 1, 1));
  EXPECT_TRUE(g.HaveListing());
}

// The listing removed is written again in full, also with the texts it had: nothing of it is left to compare.
TEST_F(GeoSaveTest, AListingRemovedAndStoredAgainKeepsItsTexts) {
  TGeo g;
  g.LoadByKey(storeCache("GC1"));
  g.UpdateListing("long", "short", "hint", 1, 1);
  g.RemoveListing();
  EXPECT_TRUE(g.UpdateListing("long", "short", "hint", 1, 1));
  TGeo r;
  r.LoadByKey(g.Key());
  EXPECT_EQ(r.LongDescription(), "long");
  EXPECT_EQ(r.ShortDescription(), "short");
  EXPECT_EQ(r.Hint(), "hint");
  EXPECT_EQ(r.ListingHash(), MurmurHash2("shortlonghint"));
}

// A record that found no listing row asks again before it makes one: another record of the same cache may
// have written it since, and a second row under one code would hide one of them.
TEST_F(GeoSaveTest, AListingWrittenByAnotherRecordIsUpdatedNotDoubled) {
  const int64_t key = storeCache("GC1");
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "UpdateListing" : "UpdateLongListing");
    db().ExecSQL("DELETE FROM geolist");
    TGeo a, b;
    a.LoadByKey(key);
    b.LoadByKey(key);
    EXPECT_FALSE(a.HaveListing());
    b.UpdateListing("long b", "short b", "hint b", 1, 1);
    if (whole)
      EXPECT_TRUE(a.UpdateListing("long a", "short a", "hint a", 1, 1));
    else
      a.UpdateLongListing("long a", 1);
    EXPECT_EQ(db().GetTableValue("SELECT count(*) FROM geolist WHERE id='GC1'"), 1);
    TGeo r;
    r.LoadByKey(key);
    EXPECT_EQ(r.LongDescription(), "long a");
  }
}

// A listing whose write failed is not taken for stored: the same texts given again are written, for a new
// listing row as for an existing one.
TEST_F(GeoSaveTest, AListingWhoseWriteFailedIsWrittenWhenGivenAgain) {
  for (const char* event : {"INSERT", "UPDATE"}) {
    SCOPED_TRACE(event);
    db().ExecSQL("DELETE FROM geocache");
    db().ExecSQL("DELETE FROM geolist");
    TGeo g;
    g.LoadByKey(storeCache("GC1"));
    if (std::string(event) == "UPDATE")
      g.UpdateListing("old", "", "", 1, 1);
    db().ExecSQL(std::string("CREATE TRIGGER fail BEFORE ") + event +
                 " ON geolist BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(g.UpdateListing("long", "short", "hint", 1, 1), ESQLiteException);
    db().ExecSQL("DROP TRIGGER fail");
    EXPECT_TRUE(g.UpdateListing("long", "short", "hint", 1, 1));
    TGeo r;
    r.LoadByKey(g.Key());
    EXPECT_EQ(r.LongDescription(), "long");
    EXPECT_EQ(r.Hint(), "hint");
    EXPECT_EQ(count("SELECT count(*) FROM geolist"), 1);
  }
}

TEST_F(GeoSaveTest, HaveListingOfWaymarksWantsAnHtmlLongDescription) {
  TGeo g;
  g.LoadByKey(storeCache("WM1234"));
  EXPECT_FALSE(g.HaveListing());
  g.UpdateListing("plain", "", "", 0, 0);
  EXPECT_FALSE(g.HaveListing());
  g.UpdateLongListing("html", 1);
  EXPECT_TRUE(g.HaveListing());
}

TEST_F(GeoSaveTest, FoundAndNoteUpdatesWriteTheirColumnsOnlyForStoredCaches) {
  TGeo g;
  g.LoadByKey(storeCache("GC1"));
  g.UpdateFound(EncodeDateTime(2024, 2, 3, 21, 5, 40, 0));
  EXPECT_EQ(count("SELECT dtfound FROM geocache"), 20240203);
  EXPECT_EQ(count("SELECT dtfoundtime FROM geocache"), 2105);
  g.UpdateFoundDate(EncodeDateTime(2024, 2, 4, 8, 0, 0, 0));
  EXPECT_EQ(g.Found(), EncodeDate(2024, 2, 4));
  EXPECT_EQ(count("SELECT dtfound FROM geocache"), 20240204);
  EXPECT_EQ(count("SELECT dtfoundtime FROM geocache"), 2105);
  g.UpdateLastFound(EncodeDateTime(2024, 2, 5, 8, 0, 0, 0));
  EXPECT_EQ(count("SELECT dtlast FROM geocache"), 20240205);
  g.UpdateComment("note");
  EXPECT_EQ(db().GetTableString("SELECT comment FROM geocache"), "note");

  TGeo unsaved;
  unsaved.SetID("GC1");
  takeStatements();
  unsaved.UpdateFound(EncodeDate(2020, 1, 1));
  unsaved.UpdateComment("x");
  EXPECT_EQ(takeStatements(), 0u);
  EXPECT_EQ(unsaved.Found(), EncodeDate(2020, 1, 1));
  EXPECT_EQ(unsaved.Comment(), "x");
}

// A new row given its logs' latest find stores what inserting it and then moving the date as a find does.
TEST_F(GeoSaveTest, ANewRowTakesItsLogsFindAsTheFindsOwnUpdateWould) {
  const struct {
    TDateTime own;
    int64_t logsFound;
  } cases[] = {{0, 20240305}, {EncodeDate(2023, 1, 1), 20240305}, {EncodeDate(2024, 6, 1), 20240305}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logsFound);
    SCOPED_TRACE(c.own);
    for (const char* code : {"GC1", "GC2"}) {
      TGeo g;
      g.SetDefault();
      g.SetID(code);
      g.SetLastFound(c.own);
      if (std::string(code) == "GC1") {
        g.Save(false, c.logsFound);
      } else {
        g.Save();
        if (c.logsFound != 0)
          TGeoLog::StoreFoundDate(code, c.logsFound);
      }
    }
    EXPECT_EQ(db().GetTableString("SELECT typeof(dtlast) || ':' || dtlast FROM geocache WHERE id='GC1'"),
              db().GetTableString("SELECT typeof(dtlast) || ':' || dtlast FROM geocache WHERE id='GC2'"));
    db().ExecSQL("DELETE FROM geocache");
  }
}

TEST_F(GeoSaveTest, ChangeIdMovesEveryRowToTheNewCode) {
  int64_t key = fullCache("GC1");
  TGeo g;
  g.LoadByKey(key);
  EXPECT_EQ(g.Waypoints().Count(), 2);
  EXPECT_TRUE(g.ChangeID("GC2"));
  EXPECT_EQ(g.ID(), "GC2");
  EXPECT_EQ(rowsOf("GC1"), 0);
  EXPECT_EQ(rowsOf("GC2"), 1 + 1 + 2 + 1 + 2);
  EXPECT_EQ(listing.named("DbImgClearID"), (std::vector<std::string>{"DbImgClearID(GC1)"}));
  // The parts are read again under the new code.
  EXPECT_EQ(g.Waypoints().Count(), 2);
  EXPECT_EQ(g.Waypoints()[0]->ParentID(), "GC2");
  EXPECT_FALSE(db().InTransaction());
}

TEST_F(GeoSaveTest, ChangeIdWithoutAnImageCacheStillRenames) {
  int64_t key = fullCache("GC1");
  ScopedService<IListingServices> none(nullptr);
  TGeo g;
  g.LoadByKey(key);
  EXPECT_TRUE(g.ChangeID("GC2"));
  EXPECT_EQ(rowsOf("GC1"), 0);
  EXPECT_EQ(rowsOf("GC2"), 7);
}

TEST_F(GeoSaveTest, ChangeIdRefusesAnEmptyOrTakenCode) {
  int64_t key = fullCache("GC1");
  fullCache("GC2");
  TGeo g;
  g.LoadByKey(key);
  EXPECT_FALSE(g.ChangeID(""));
  EXPECT_FALSE(g.ChangeID("GC2"));  // would merge two caches
  EXPECT_EQ(g.ID(), "GC1");
  EXPECT_EQ(rowsOf("GC1"), 7);
  EXPECT_EQ(rowsOf("GC2"), 7);
}

TEST_F(GeoSaveTest, ChangeIdFailingHalfWayRenamesNothing) {
  int64_t key = fullCache("GC1");
  // The last of the renames fails.
  db().ExecSQL(
      "CREATE TRIGGER nowpt BEFORE UPDATE OF id ON waypoint BEGIN SELECT RAISE(ABORT, 'refused'); END");
  TGeo g;
  g.LoadByKey(key);
  db().Start("outer");
  EXPECT_THROW(g.ChangeID("GC2"), ESQLiteException);
  EXPECT_EQ(g.ID(), "GC1");
  EXPECT_EQ(rowsOf("GC2"), 0);
  EXPECT_EQ(rowsOf("GC1"), 7);
  // The caller's own transaction is still open and usable; the rename's savepoint is gone.
  EXPECT_TRUE(db().InTransaction());
  db().Commit("outer");
  EXPECT_FALSE(db().InTransaction());
}

TEST_F(GeoSaveTest, RemoveLeavesNoRowInAnyTable) {
  int64_t key = fullCache("GC1");
  int64_t other = fullCache("GC9");
  mainWindow.listed.insert("GC1");
  TGeo g;
  g.LoadByKey(key);
  g.Remove();
  EXPECT_EQ(rowsOf("GC1"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM coord_index WHERE key=" + std::to_string(key)), 0);
  EXPECT_EQ(strayIndexRows(), 0);
  EXPECT_TRUE(mainWindow.named("DeleteNode") == std::vector<std::string>{"DeleteNode(GC1)"});
  EXPECT_EQ(g.Key(), key);  // the object keeps its fields
  EXPECT_EQ(rowsOf("GC9"), 7);
  EXPECT_EQ(count("SELECT count(*) FROM coord_index WHERE key=" + std::to_string(other)), 1);
  EXPECT_EQ(count("SELECT count(*) FROM wpt_coord_index"), 2);

  // A record carrying only the code removes the cache's row as well.
  TGeo byCode;
  byCode.SetID("GC9");
  byCode.Remove();
  EXPECT_EQ(rowsOf("GC9"), 0);
  EXPECT_EQ(strayIndexRows(), 0);
}

// Records read before another database was opened must not write that database's rows of their old keys:
// the same keys name other caches there.
TEST_F(GeoSaveTest, RecordsOfAnotherDatabaseWriteNothingInTheOneNowOpen) {
  const int64_t key = fullCache("GC1");
  TGeo g;
  g.LoadByKey(key);
  g.Waypoints();
  g.Logs();
  ASSERT_EQ(g.Waypoints().Count(), 2);
  ASSERT_EQ(g.Logs().Count(), 2);
  TWpt w;
  w.LoadByKey(g.Waypoints()[0]->Key());
  TGeoLog log;
  log.assign(*g.Logs()[0]);

  auto first = std::move(CacheDB);
  CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
  CreateTable(*CacheDB);
  ASSERT_EQ(fullCache("GC7"), key);  // the same keys, another cache
  const std::string before = storedBytes("SELECT * FROM geocache") + storedBytes("SELECT * FROM geolist") +
                             storedBytes("SELECT * FROM waypoint") + storedBytes("SELECT * FROM geolog");

  g.SetName("renamed");
  w.SetName("renamed");
  log.Settext("changed");
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"Save", [&] { g.Save(); }},
      {"UpdateBasicInfo", [&] { g.UpdateBasicInfo(); }},
      {"UpdateListing", [&] { g.UpdateListing("l", "s", "h", 1, 1); }},
      {"UpdateLongListing", [&] { g.UpdateLongListing("l", 1); }},
      {"UpdateFound", [&] { g.UpdateFound(EncodeDate(2024, 1, 1)); }},
      {"UpdateFoundDate", [&] { g.UpdateFoundDate(EncodeDate(2024, 1, 1)); }},
      {"UpdateLastFound", [&] { g.UpdateLastFound(EncodeDate(2024, 1, 1)); }},
      {"UpdateComment", [&] { g.UpdateComment("note"); }},
      {"Remove", [&] { g.Remove(); }},
      {"TWpt::Save", [&] { w.Save(); }},
      {"TWpt::UpdateComment", [&] { w.UpdateComment("note"); }},
      {"TWpt::Remove", [&] { w.Remove(); }},
      {"TGeoLog::Save", [&] { log.Save(); }},
      {"TGeoLog::Remove", [&] { log.Remove(); }},
  };
  for (const auto& [name, write] : writes)
    EXPECT_THROW(write(), EForeignRecord) << name;
  EXPECT_EQ(storedBytes("SELECT * FROM geocache") + storedBytes("SELECT * FROM geolist") +
                storedBytes("SELECT * FROM waypoint") + storedBytes("SELECT * FROM geolog"),
            before);

  // Read again from the database now open, the record writes there; a key given by hand belongs to it too.
  g.LoadByKey(key);
  EXPECT_EQ(g.ID(), "GC7");
  g.UpdateComment("note");
  TGeo byHand;
  byHand.LoadByKey(key);
  CacheDB = std::move(first);
  byHand.SetKey(key);
  byHand.UpdateComment("first again");
  EXPECT_EQ(db().GetTableString("SELECT comment FROM geocache WHERE key=" + std::to_string(key)),
            "first again");

  // A database file opened again is the same database: its records write there as before.
  test::TempEnv files;
  const std::string a = (files.root() / "a.db3").string(), b = (files.root() / "b.db3").string();
  for (const std::string& f : {b, a}) {
    CacheDB = std::make_unique<TSQLiteDatabase>(f);
    CreateTable(*CacheDB);
    storeCache(f == a ? "GC1" : "GC2");
  }
  TGeo fromA;
  fromA.LoadByGC("GC1");
  CacheDB = std::make_unique<TSQLiteDatabase>(b);
  EXPECT_THROW(fromA.UpdateComment("in b"), EForeignRecord);
  CacheDB = std::make_unique<TSQLiteDatabase>(a);
  fromA.UpdateComment("in a");
  EXPECT_EQ(db().GetTableString("SELECT comment FROM geocache WHERE id='GC1'"), "in a");
}

// A row read from another connection's table (a database a script opened itself) belongs to that database:
// its keys write nothing in the open cache database, where they name other rows.
TEST_F(GeoSaveTest, RowsReadFromAnotherDatabasesTableWriteNothingInTheOpenOne) {
  const int64_t key = fullCache("GC1");
  const std::string before = storedBytes("SELECT * FROM geocache") + storedBytes("SELECT * FROM waypoint") +
                             storedBytes("SELECT * FROM geolog");
  auto other = std::make_unique<TSQLiteDatabase>(":memory:");
  CreateTable(*other);
  std::swap(CacheDB, other);
  const int64_t otherKey = fullCache("GC7");  // the same keys, another cache
  std::swap(CacheDB, other);
  ASSERT_EQ(otherKey, key);

  TGeo g;
  TWpt w;
  TGeoLog log;
  {
    auto caches = other->GetTable("SELECT * FROM geocache");
    g.LoadCurrent(*caches);
    auto wpts = other->GetTable("SELECT * FROM waypoint");
    w.LoadCurrent(*wpts);
    auto logs = other->GetTable("SELECT * FROM geolog");
    log.LoadCurrent(*logs);
  }
  ASSERT_EQ(g.ID(), "GC7");
  g.SetName("changed");
  w.SetName("changed");
  log.Settext("changed");
  EXPECT_THROW(g.Save(), EForeignRecord);
  EXPECT_THROW(w.Save(), EForeignRecord);
  EXPECT_THROW(log.Save(), EForeignRecord);
  EXPECT_EQ(storedBytes("SELECT * FROM geocache") + storedBytes("SELECT * FROM waypoint") +
                storedBytes("SELECT * FROM geolog"),
            before);
}

TEST_F(GeoSaveTest, FindNearFindsEveryCacheWithinTheRadius) {
  // At 60 degrees north a degree of longitude is about 55.8 km: a cache 1.5 km due east lies 0.024 degrees
  // away, beyond a box that is only 1.8 km / 112 km wide.
  int64_t centre = storeCache("GC1", "60", "10");
  storeCache("GC2", "60", "10.024");                     // 1.34 km east
  storeCache("GC3", "60.0135", "10");                    // 1.50 km north
  storeCache("GC4", "60", "10.04");                      // 2.2 km east: too far
  storeCache("GC5", "60.001", "10.001", "Event Cache");  // events are skipped
  storeCache("GC6", "60.002", "10.001");                 // archived below
  storeCache("GC7", "0", "0");                           // no position
  db().ExecSQL("UPDATE geocache SET cachestatus=2 WHERE id='GC6'");
  TGeo g;
  g.LoadByKey(centre);
  ASSERT_EQ(g.FindNear(1800), 2);
  EXPECT_EQ(g.NearGeo()[0]->ID(), "GC2");  // sorted by distance
  EXPECT_EQ(g.NearGeo()[1]->ID(), "GC3");
  EXPECT_NEAR(static_cast<double>(g.NearGeo()[0]->SortDistance()), 1.34, 0.01);

  takeStatements();
  EXPECT_EQ(g.FindNear(1800), 2);  // the same distance: no query
  EXPECT_EQ(takeStatements(), 0u);
  EXPECT_EQ(g.FindNear(3000), 3);
}

TEST_F(GeoSaveTest, FindNearLooksAcrossTheDateLine) {
  int64_t centre = storeCache("GC1", "0", "179.999");
  storeCache("GC2", "0", "-179.999");  // 220 m away, on the other side
  TGeo g;
  g.LoadByKey(centre);
  EXPECT_EQ(g.FindNear(500), 1);
}

TEST_F(GeoSaveTest, CountryStateNormalisesNamesAndMovesStatesGivenAsCountry) {
  CountryDBCreate();
  env_.writeFile(
      "countryid.txt",
      "1|Czechia|10|Jihomoravsk\xC3\xBD kraj\n1|Czechia|11|Kraj Vyso\xC4\x8Dina\n2|Austria|20|Tirol\n");
  env_.writeFile("data/iso3166.tab", "CZ\tCzechia\nAT\tAustria\n");
  CountryLoad(env_.root() / "countryid.txt");
  CountryNameLoad(env_.root() / "data");
  struct Case {
    const char* code;
    const char* country;
    const char* state;
    const char* wantCountry;
    const char* wantState;
  };
  const Case cases[] = {
      {"GC1", "Jihomoravsky kraj, Czech Republic", "", "Czechia", "Jihomoravsk\xC3\xBD kraj"},
      {"GC1", "Nowhere, Czech Republic", "", "Czechia", ""},
      {"GC1", "AT", "Tirol (West)", "Austria", "Tirol"},
      {"GC1", "Czech Republic", "Vysocina", "Czechia", "Kraj Vyso\xC4\x8Dina"},
      {"GC1", "Tirol", "", "Austria", "Tirol"},  // a state given as the country
      {"OC1", "Tirol", "", "Austria", "Tirol"},
      {"TB1", "Tirol", "Unknownland", "Tirol", "Unknownland"},  // other families are not checked
  };
  for (const Case& c : cases) {
    TGeo g;
    g.SetID(c.code);
    g.CountryState(c.country, c.state);
    EXPECT_EQ(g.Country(), c.wantCountry) << c.country;
    EXPECT_EQ(g.State(), c.wantState) << c.country;
  }
  CountryDBFree();
}

TEST_F(GeoSaveTest, SetAuthorKeepsAKnownAuthorAgainstOptedOutNames) {
  TGeo g;
  g.SetAuthor("opted-out user");
  EXPECT_EQ(g.Author(), "opted-out user");
  g.SetAuthor("Real Name");
  g.SetAuthor("opted-out user");
  EXPECT_EQ(g.Author(), "Real Name");
  g.SetAuthor("team MyName and friends");
  EXPECT_TRUE(g.IsOwner());
  g.SetAuthor("Stranger");
  EXPECT_FALSE(g.IsOwner());
}

TEST_F(GeoSaveTest, CoordinateSettersKeepTextAndNumberTogether) {
  TGeo g;
  g.SetLatNum(50.0812345);
  EXPECT_EQ(g.Lat(), "50.0812345");
  g.SetLon("14,25");  // the locale's form, with "," as decimal separator
  EXPECT_EQ(g.LonNum(), 0);
  {
    ScopedFormatSettings german(GermanFormatSettings());
    g.SetLon("14,25");
    EXPECT_DOUBLE_EQ(static_cast<double>(g.LonNum()), 14.25);
    g.SetLatNum(0.5);
    EXPECT_EQ(g.Lat(), "0.5");
  }
  g.SetLat("north");
  EXPECT_EQ(g.LatNum(), 0);
}

TEST_F(GeoSaveTest, AttachmentPathsComeOnlyFromValidCodes) {
  DataDir() = (env_.root() / "data").string();
  TGeo g;
  g.SetID("GC12AB");
  EXPECT_EQ(g.AttachmentDir(), (env_.root() / "data" / "attach" / "B" / "GC12AB").string());
  EXPECT_EQ(g.RTFAttachmentFile(),
            (env_.root() / "data" / "attach" / "B" / "GC12AB" / "GC12AB.rtf").string());
  EXPECT_FALSE(g.HaveAttachment());
  for (const char* bad : {"", "G/../../x", "..", "GC 1"}) {
    TGeo b;
    b.SetID(bad);
    EXPECT_EQ(b.AttachmentDir(), "") << bad;
    EXPECT_EQ(b.RTFAttachmentFile(), "") << bad;
    EXPECT_FALSE(b.HaveAttachment()) << bad;
    b.OpenRTFAttachment();
  }
  EXPECT_FALSE(std::filesystem::exists(env_.root() / "data" / "attach"));
  // An empty attachment folder is tidied away when asked about.
  std::filesystem::create_directories(g.AttachmentDir());
  EXPECT_FALSE(g.HaveAttachment());
  EXPECT_FALSE(std::filesystem::exists(g.AttachmentDir()));
}

}  // namespace
}  // namespace hx::test

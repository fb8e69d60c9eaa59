#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/geo/wpt.h"
#include "model/filtermask.h"
#include "model/geofilter.h"
#include "tests/model/filter_fixture.h"

namespace hx::test {
namespace {

class FilterSqlTest : public FilterDbTest {
 protected:
  // Codes of the rows the pre-selection lets through, by the parameter form.
  std::set<std::string> preselected(const TGeoFilter& f) {
    TFilterQuery q = f.SelectByFilterQuery();
    q.Bind(db());
    std::set<std::string> out;
    for (auto tab = db().GetTable("SELECT id FROM geocache" + q.where); !tab->Eof(); tab->Next())
      out.insert(tab->FieldAsString(0));
    return out;
  }
  // The same by the text form.
  std::set<std::string> preselectedText(const TGeoFilter& f) {
    std::set<std::string> out;
    for (auto tab = db().GetTable("SELECT id FROM geocache" + f.SelectByFilter()); !tab->Eof(); tab->Next())
      out.insert(tab->FieldAsString(0));
    return out;
  }
  // Codes of the caches the whole pass (pre-selection, bulk fetch, exact test) lets through.
  std::set<std::string> passedByDatabase(TGeoFilter& f) {
    std::set<std::string> out;
    f.FilterDatabase(db(), [&](TGeo& g) { out.insert(g.ID()); });
    return out;
  }
  // Codes of the caches the list fill takes: the passing query's rows, each through its row test.
  std::set<std::string> filledByQuery(TGeoFilter& f) {
    TFilterQuery q = f.PassingQuery(db());
    q.Bind(db());
    std::set<std::string> out;
    for (auto tab = db().GetTable("SELECT * FROM geocache" + q.where); !tab->Eof(); tab->Next()) {
      TGeo g;
      g.LoadCurrent(*tab);
      if (!q.rowTest || q.rowTest(g))
        out.insert(g.ID());
    }
    return out;
  }
};

TEST_F(FilterSqlTest, TextForm) {
  TGeoFilter f;
  f.LoadDefault();
  EXPECT_EQ(f.SelectByFilter(), "");
  f.SetIsFound(1);
  EXPECT_EQ(f.SelectByFilter(), " WHERE  (geocache.dtfound > 0)");
  f.SetIsFound(2);
  f.SetInCountry(1);
  f.SetCountry("Cote d'Ivoire");
  EXPECT_EQ(f.SelectByFilter(), " WHERE  (IFNULL(CAST(geocache.country AS TEXT),'') = 'Cote d''Ivoire')");
  f.SetInCountry(2);
  f.TagHave() = {"it's=>3", "plain=yes"};
  EXPECT_EQ(
      f.SelectByFilter(),
      " WHERE (geocache.id IN (SELECT geotag.id FROM geotag, geotagcategory, geotagvalue"
      " WHERE (geotag.ptrkat=geotagcategory.key) AND (geotag.ptrvalue=geotagvalue.key) AND"
      " ((geotagcategory.value = 'it''s' COLLATE NOCASE) OR ((geotagcategory.value = 'plain')"
      " AND (trim(geotagvalue.value, char(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,"
      "26,27,28,29,30,31,32)) = 'yes' COLLATE NOCASE)))))");
}

TEST_F(FilterSqlTest, BothFormsAgreeAndRunWithHostileTexts) {
  insertCache({.id = "GC1", .country = "Cote d'Ivoire"});
  insertTag("GC1", "it's", "x'); DROP TABLE geocache; --");
  insertCache({.id = "GC2", .country = "Other"});
  TGeoFilter f;
  f.LoadDefault();
  f.SetInCountry(1);
  f.SetCountry("Cote d'Ivoire");
  f.TagHave() = {"it's=x'); DROP TABLE geocache; --"};
  EXPECT_EQ(preselected(f), (std::set<std::string>{"GC1"}));
  EXPECT_EQ(preselectedText(f), (std::set<std::string>{"GC1"}));
  EXPECT_EQ(db().GetTableValue("SELECT count(*) FROM geocache"), 2);
}

// A NUL would end the statement's text where it stands: the text form spells it out. A byte that is not
// UTF-8 before the apostrophe does not hide it.
TEST_F(FilterSqlTest, BothFormsAgreeOnTextsWithANulInThem) {
  const std::string country("Cote\0d\xC0'Ivoire", 14);
  insertCache({.id = "GC1", .country = country});
  insertCache({.id = "GC2", .country = "Cote"});
  insertTag("GC2", "it's", std::string("a\0b", 3));
  TGeoFilter f;
  f.LoadDefault();
  f.SetInCountry(1);
  f.SetCountry(country);
  EXPECT_EQ(preselected(f), (std::set<std::string>{"GC1"}));
  EXPECT_EQ(preselectedText(f), (std::set<std::string>{"GC1"}));
  f.SetInCountry(2);
  f.TagHave() = {std::string("it's=A\0B", 9)};
  EXPECT_EQ(preselected(f), (std::set<std::string>{"GC2"}));
  EXPECT_EQ(preselectedText(f), (std::set<std::string>{"GC2"}));
}

// A country or state stored as a BLOB (as a script's SQL may leave it) reads as its text in the record, so
// the pre-selection in both forms and the list fill keep the cache the exact test accepts.
TEST_F(FilterSqlTest, CountryAndStateStoredAsBlobArePreselectedAsTheirText) {
  insertCache({.id = "GC1", .country = "Czechia", .state = "Praha"});
  insertCache({.id = "GC2", .country = "Austria", .state = "Wien"});
  db().ExecSQL("UPDATE geocache SET country=CAST(country AS BLOB), state=CAST(state AS BLOB)");
  for (int byState = 0; byState < 2; ++byState) {
    SCOPED_TRACE(byState);
    TGeoFilter f;
    f.LoadDefault();
    if (byState) {
      f.SetInCountryState(1);
      f.SetCountryState("Praha");
    } else {
      f.SetInCountry(1);
      f.SetCountry("Czechia");
    }
    ASSERT_TRUE(f.FilterGeo(*load("GC1")));
    ASSERT_FALSE(f.FilterGeo(*load("GC2")));
    EXPECT_EQ(preselected(f), (std::set<std::string>{"GC1"}));
    EXPECT_EQ(preselectedText(f), (std::set<std::string>{"GC1"}));
    std::set<std::string> filled;
    TFilterQuery q = f.PassingQuery(db());
    q.Bind(db());
    for (auto tab = db().GetTable("SELECT * FROM geocache" + q.where); !tab->Eof(); tab->Next()) {
      TGeo g;
      g.LoadCurrent(*tab);
      if (q.rowTest(g))
        filled.insert(g.ID());
    }
    EXPECT_EQ(filled, (std::set<std::string>{"GC1"}));
  }
}

TEST_F(FilterSqlTest, DistanceBoxesAtTheEdgesOfTheMap) {
  struct Row {
    const char* name;
    TRefPoint ref;
    double lat, lon;
    double km;
  };
  const Row rows[] = {
      {"unset reference point", {0, 0, 0}, 0.1, 0.1, 20},
      {"across 180 degrees", {10, 179.95, 0}, 10, -179.95, 20},
      {"across -180 degrees", {-10, -179.99, 0}, -10.05, 179.99, 20},
      {"north pole", {90, 0, 0}, 89.9, 120, 20},
      {"near the pole, far in longitude", {88.95, 10, 0}, 88.95, 40, 70},
      {"far north, wide in longitude", {80, 10, 0}, 80.3, 14, 90},
      {"zero radius, cache on the point", {50, 14, 71.7}, 50, 14, 0},
  };
  int n = 0;
  for (const Row& r : rows) {
    std::string code = "GC" + std::to_string(++n);
    insertCache({.id = code, .lat = r.lat, .lon = r.lon});
    MainRefPoint() = r.ref;
    TGeoFilter f;
    f.LoadDefault();
    f.SetDistance(1);
    f.SetDistanceValue(r.km);
    auto geo = load(code);
    ASSERT_TRUE(f.FilterGeo(*geo)) << r.name;
    EXPECT_EQ(preselected(f).count(code), 1u) << r.name;
    EXPECT_EQ(preselectedText(f).count(code), 1u) << r.name;
  }
}

// Tag conditions that must all hold, one on a value stored with an outer blank and one on a category written
// in another letter case: the pass keeps what the record test keeps. (SQLite 3.40 searched the categories'
// index by its own collation for two names joined by OR, and the pass lost "rating" for "Rating".)
TEST_F(FilterSqlTest, PassKeepsTagSetsTheRecordTestAccepts) {
  insertCache({.id = "GC1"});
  insertTag("GC1", "rating", "x'y");
  insertTag("GC1", "it's", " 5 stars");
  insertCache({.id = "GC2"});
  insertTag("GC2", "it's", " 5 stars");
  insertTag("GC2", "rating", "\xC3\x84hre");
  insertCache({.id = "GC3"});
  insertTag("GC3", "it's", " 5 stars");
  TGeoFilter f;
  f.LoadDefault();
  f.TagHave() = {"it's=5 stars", "Rating="};
  std::set<std::string> exact;
  for (const char* code : {"GC1", "GC2", "GC3"})
    if (f.FilterGeo(*load(code)))
      exact.insert(code);
  EXPECT_EQ(exact, (std::set<std::string>{"GC1", "GC2"}));
  EXPECT_EQ(preselected(f), (std::set<std::string>{"GC1", "GC2", "GC3"}));
  EXPECT_EQ(passedByDatabase(f), exact);
}

// A stored status beyond the range of an Integer: the record keeps its low 32 bits (2^32 + 2 is archived,
// 2^32 - 1 is -1 and so neither archived nor disabled), and the pass and the list fill keep what the record
// test keeps for every setting of the two status criteria.
TEST_F(FilterSqlTest, PassReadsTheStatusAsTheRecordDoes) {
  const std::pair<const char*, const char*> stored[] = {
      {"GC1", "4294967298"}, {"GC2", "4294967295"}, {"GC3", "-4294967294"},        {"GC4", "4294967297"},
      {"GC5", "2"},          {"GC6", "0"},          {"GC7", "9223372036854775807"}};
  for (const auto& [code, status] : stored) {
    insertCache({.id = code});
    db().ExecSQL(std::string("UPDATE geocache SET cachestatus=") + status + " WHERE id='" + code + "'");
  }
  for (int archived : {0, 1, 2})
    for (int disabled : {0, 1, 2}) {
      TGeoFilter f;
      f.LoadDefault();
      f.SetArchived(archived);
      f.SetDisabled(disabled);
      std::set<std::string> exact;
      for (const auto& [code, status] : stored)
        if (f.FilterGeo(*load(code)))
          exact.insert(code);
      EXPECT_EQ(passedByDatabase(f), exact) << "archived " << archived << ", disabled " << disabled;
      EXPECT_EQ(filledByQuery(f), exact) << "archived " << archived << ", disabled " << disabled;
    }
}

// A code stored with blanks around it: the record trims it and finds its tags, waypoints and listing by the
// trimmed code, so the pass does too, whether an index of positions drives it (a distance) or not.
TEST_F(FilterSqlTest, PassFindsTheTagsTheRecordFinds) {
  insertCache({.id = "GC1"});
  insertTag("GC1", "rating", "4 stars");
  insertWpt("GC1", "Final Location", 50.2, 14.5, 0);
  db().ExecSQL("INSERT INTO geolist (id) VALUES ('GC1')");
  db().ExecSQL("UPDATE geocache SET id=' GC1\t' WHERE id='GC1'");
  for (int distance : {1, 2}) {
    TGeoFilter f;
    f.LoadDefault();
    f.TagHave() = {"rating=4*"};
    f.SetHaveFinal(1);
    f.SetHaveListing(1);
    f.SetDistance(distance);
    f.SetDistanceValue(100);
    std::unique_ptr<TGeo> g = std::make_unique<TGeo>();
    g->LoadByKey(db().GetTableValue("SELECT key FROM geocache"));
    ASSERT_TRUE(f.FilterGeo(*g));
    EXPECT_EQ(passedByDatabase(f), std::set<std::string>{"GC1"}) << "distance " << distance;
    EXPECT_EQ(filledByQuery(f), std::set<std::string>{"GC1"}) << "distance " << distance;
  }
}

// Found dates no import writes, as the record reads them: eight characters that make no date are today (a
// minus sign among them included), fewer are no date.
TEST_F(FilterSqlTest, PassReadsTheFoundDateAsTheRecordDoes) {
  const std::pair<const char*, const char*> stored[] = {
      {"GC1", "-1234567"}, {"GC2", "-5"}, {"GC3", "2024011"},  {"GC4", "20241301"},
      {"GC5", "20240105"}, {"GC6", "0"},  {"GC7", "-12345678"}};
  for (const auto& [code, found] : stored) {
    insertCache({.id = code});
    db().ExecSQL(std::string("UPDATE geocache SET dtfound=") + found + " WHERE id='" + code + "'");
  }
  for (int isFound : {0, 1}) {
    TGeoFilter f;
    f.LoadDefault();
    f.SetIsFound(isFound);
    std::set<std::string> exact;
    for (const auto& [code, found] : stored)
      if (f.FilterGeo(*load(code)))
        exact.insert(code);
    const std::set<std::string> want = isFound ? std::set<std::string>{"GC1", "GC4", "GC5"}
                                               : std::set<std::string>{"GC2", "GC3", "GC6", "GC7"};
    EXPECT_EQ(exact, want);
    EXPECT_EQ(passedByDatabase(f), exact) << "found " << isFound;
    EXPECT_EQ(filledByQuery(f), exact) << "found " << isFound;
  }
}

// The pre-selection never drops a cache that the exact test accepts: on a generated database, for many random
// filter sets, the caches that FilterDatabase (pre-selection, bulk fetch, exact test) passes, and those that
// the list fill takes by PassingQuery and its row test, are exactly those that the exact test alone passes on
// every record; with the filter index and, in the later rounds, without it (a read-only file).
TEST_F(FilterSqlTest, PreselectionNeverDropsAnAcceptedCache) {
  std::mt19937 rng(20241213);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  struct Spot {
    double lat, lon;
  };
  const Spot spots[] = {{50, 14}, {0, 0}, {10, 179.9}, {-10, -179.9}, {89.5, 0}, {-60, 60}};
  const char* countries[] = {"Czechia", "czechia", "Cote d'Ivoire", ""};
  const char* categories[] = {"rating", "Rating", "note", "it's"};
  const char* values[] = {"4 stars", "2 stars", " 5 stars", "Solved", "solved", "\xC3\x84hre", "x'y"};
  const char* types[] = {"Traditional Cache", "Multi-cache", "Event Cache"};
  // Sizes as they may be stored: blank-edged, other letter case, empty, not ASCII.
  const char* sizes[] = {"", "Small", " small\t", "SMALL", "Micro", "  ", "Sm\xC3\xA4ll", "Not Chosen"};

  const int kCaches = 20000;
  db().Start("gen");
  for (int i = 0; i < kCaches; ++i) {
    const Spot& s = spots[pick(6)];
    CacheRow r;
    r.id = "GC" + std::to_string(100000 + i);
    r.lat = std::clamp(s.lat + uni(-1.5, 1.5), -90.0, 90.0);
    r.lon = s.lon + uni(-1.5, 1.5);
    if (r.lon > 180)
      r.lon -= 360;
    if (r.lon < -180)
      r.lon += 360;
    if (pick(50) == 0)
      r.lat = r.lon = 0;
    r.type = types[pick(3)];
    r.size = sizes[pick(8)];
    r.status = pick(4) == 0 ? pick(3) : 0;
    r.found = pick(3) == 0 ? 20230101 + pick(28) : 0;
    int c = pick(5);
    if (c < 4)
      r.country = countries[c];
    insertCache(r);
    for (int w = pick(3); w > 0; --w) {
      bool final = pick(2) == 0;
      bool empty = pick(8) == 0;
      insertWpt(r.id, final ? "Final Location" : "Parking Area", empty ? 0 : r.lat + uni(-0.3, 0.3),
                empty ? 0 : r.lon + uni(-0.3, 0.3), pick(2), "P" + std::to_string(w));
    }
    for (int t = pick(3); t > 0; --t)
      insertTag(r.id, categories[pick(4)], values[pick(7)]);
  }
  // Values of other storage classes and NULLs, as an older program or a script may have left them; found
  // dates no import writes: read as their leading number, as today (no such day), as the first day of the
  // count (not found), as 2 (not found). Each on every n-th row.
  const std::pair<const char*, int> odd[] = {
      {"cachesize=NULL", 13},
      {"cachetype=NULL", 17},
      {"cachetype='multi-CACHE'", 19},
      {"cachetype=CAST('Event Cache' AS BLOB)", 23},
      {"cachestatus=NULL", 29},
      {"cachestatus=2.5", 31},
      {"dtfound=NULL", 37},
      {"dtfound='20230105x'", 41},
      {"dtfound=20230230", 43},
      {"dtfound=18991230", 47},
      {"dtfound=2.5", 53},
      {"cachesize=CAST('Small' AS BLOB)", 59},
  };
  for (const auto& [set, n] : odd)
    db().ExecSQL(std::string("UPDATE geocache SET ") + set + " WHERE key % " + std::to_string(n) + " = 0");
  db().Commit("gen");
  env_.writeFile("data/polygon/around.txt", "49 13\n49 15.5\n51 15\n50.5 13\n");

  // Every record loaded once; each loads its waypoints and tags on first use and keeps them.
  std::vector<std::unique_ptr<TGeo>> all;
  for (auto tab = db().GetTable("SELECT * FROM geocache"); !tab->Eof(); tab->Next()) {
    all.push_back(std::make_unique<TGeo>());
    all.back()->LoadCurrent(*tab);
  }

  const char* masks[] = {"",   "4 stars", "4 STARS", "5 stars",     " 5 stars",
                         ">3", "<3",      "sol*",    "\xC3\xA4hre", "X'Y"};
  int nonEmpty = 0, raised = 0;
  for (int round = 0; round < 40; ++round) {
    TGeoFilter f;
    f.LoadDefault();
    f.SetArchived(pick(3));
    f.SetIsFound(pick(3));
    f.SetDisabled(pick(3));
    f.SetTypeKind(pick(3));
    f.TypeNames().Assign({types[pick(3)], "multi-CACHE"});
    if (pick(3) == 0)
      f.Container().Assign({"Small", "not chosen"});
    else if (pick(4) == 0)
      f.Container().Assign({"Sm\xC3\xA4ll", "Micro"});
    f.SetHaveWaypoint(pick(3));
    f.SetHaveFinal(pick(3));
    f.SetWptImported(pick(3));
    f.SetInCountry(pick(3));
    f.SetCountry(countries[pick(4)]);
    f.SetDistance(pick(3));
    f.SetDistanceValue(pick(4) == 0 ? 0 : uni(1, 250));
    const Spot& s = spots[pick(6)];
    MainRefPoint() = {s.lat + uni(-1, 1), s.lon + uni(-1, 1), 0};
    f.SetWptKind(pick(4));
    f.WptNames().Assign({"Final Location"});
    f.SetWptEmptyCoord(pick(3));
    f.SetInPoly(pick(4) == 0 ? 1 : 2);
    f.SetPolyCorrected(pick(2));
    f.PolyName() = {"around"};
    f.LoadShapes();
    for (int t = pick(3); t > 0; --t)
      f.TagHave().push_back(std::string(categories[pick(4)]) + "=" + masks[pick(10)]);
    if (pick(3) == 0)
      f.TagNotHave().push_back(std::string(categories[pick(4)]) + "=" + masks[pick(10)]);
    // A malformed mask: the exact test raises on the first cache whose tags it has to match.
    if (round % 8 == 7)
      f.TagHave().push_back("rating=[sol");

    std::set<std::string> expected;
    bool raises = false;
    try {
      for (auto& g : all)
        if (f.FilterGeo(*g))
          expected.insert(g->ID());
    } catch (const EMaskException&) {
      raises = true;
    }
    std::set<std::string> got, filled;
    auto pass = [&] { f.FilterDatabase(db(), [&](TGeo& g) { got.insert(g.ID()); }); };
    // As the list fill reads it: the query's rows, each through the row test.
    auto fill = [&] {
      TFilterQuery q = f.PassingQuery(db());
      ASSERT_TRUE(q.rowTest);
      q.Bind(db());
      for (auto tab = db().GetTable("SELECT * FROM geocache" + q.where); !tab->Eof(); tab->Next()) {
        TGeo g;
        g.LoadCurrent(*tab);
        if (q.rowTest(g))
          filled.insert(g.ID());
      }
    };
    if (raises) {
      EXPECT_THROW(pass(), EMaskException) << "round " << round;
      EXPECT_THROW(fill(), EMaskException) << "round " << round;
      ++raised;
      continue;
    }
    ASSERT_NO_THROW(pass()) << "round " << round;
    ASSERT_EQ(got, expected) << "round " << round << f.SelectByFilter();
    ASSERT_NO_THROW(fill()) << "round " << round;
    ASSERT_EQ(filled, expected) << "round " << round << f.SelectByFilter();
    nonEmpty += !expected.empty();
  }
  // The rounds tested something.
  EXPECT_GT(nonEmpty, 8);
  EXPECT_GT(raised, 0);
}

// A malformed mask raises where the exact test reaches it, and only there: not for a cache that fails an
// earlier test.
TEST_F(FilterSqlTest, AMalformedMaskRaisesOnlyWhereTheTagsAreTested) {
  insertCache({.id = "GC1", .country = "Czechia"});
  insertTag("GC1", "rating", "4 stars");
  TGeoFilter f;
  f.LoadDefault();
  f.TagHave() = {"rating=[sol"};
  f.SetInCountry(1);
  f.SetCountry("Austria");
  EXPECT_EQ(f.FilterDatabase(db(), nullptr), 0);
  f.SetInCountry(2);
  EXPECT_THROW(f.FilterDatabase(db(), nullptr), EMaskException);
}

// A filter keeps what it read of every cache for its next pass: each change to the database, made by this
// connection, inside a transaction that is then rolled back, or by another connection, shows in the next
// pass.
TEST_F(FilterSqlTest, AKeptPassSeesEveryChangeOfTheDatabase) {
  const std::string file = env_.path("cache.db3").string();
  CacheDB = std::make_unique<TSQLiteDatabase>(file);
  CreateTable(db());
  insertCache({.id = "GC1"});
  insertCache({.id = "GC2", .type = "Multi-cache"});
  insertCache({.id = "GC3", .found = 20240101});
  insertTag("GC1", "rating", "4 stars");
  insertTag("GC2", "rating", "5 stars");
  insertTag("GC3", "rating", "4 stars");
  TGeoFilter f;
  f.LoadDefault();
  f.SetTypeKind(1);
  f.TypeNames().Assign({"Traditional Cache"});
  f.SetIsFound(0);
  f.TagHave() = {"rating=>3"};
  auto pass = [&] {
    std::set<std::string> got;
    f.FilterDatabase(db(), [&](TGeo& g) { got.insert(g.ID()); });
    return got;
  };
  using Codes = std::set<std::string>;
  EXPECT_EQ(pass(), Codes{"GC1"});

  db().ExecSQL("UPDATE geocache SET cachetype='Traditional Cache' WHERE id='GC2'");
  EXPECT_EQ(pass(), (Codes{"GC1", "GC2"}));

  db().Start("");
  db().ExecSQL(
      "UPDATE geotag SET ptrvalue=(SELECT key FROM geotagvalue WHERE value='2 stars') WHERE id='GC1'");
  insertTag("GC1", "rating", "2 stars");
  db().ExecSQL(
      "DELETE FROM geotag WHERE id='GC1' AND ptrvalue<>(SELECT key FROM geotagvalue WHERE value='2 stars')");
  EXPECT_EQ(pass(), Codes{"GC2"});
  db().Rollback("");
  EXPECT_EQ(pass(), (Codes{"GC1", "GC2"}));

  {
    TSQLiteDatabase other(file);
    other.ExecSQL("UPDATE geocache SET dtfound=0 WHERE id='GC3'");
  }
  EXPECT_EQ(pass(), (Codes{"GC1", "GC2", "GC3"}));
}

// Another database opened in the place of the first, built the same way (same schema, same number of
// changes), is read afresh.
TEST_F(FilterSqlTest, AKeptPassIsNotTakenForAnotherDatabase) {
  TGeoFilter f;
  f.LoadDefault();
  f.SetTypeKind(1);
  f.TypeNames().Assign({"Traditional Cache"});
  for (const char* type : {"Multi-cache", "Traditional Cache"}) {
    CacheDB.reset();
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(db());
    insertCache({.id = "GC1", .type = type});
    EXPECT_EQ(f.FilterDatabase(db(), nullptr), type == std::string("Traditional Cache") ? 1 : 0) << type;
  }
}

}  // namespace
}  // namespace hx::test

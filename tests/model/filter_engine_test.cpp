/*
 * Runs filters against caches, waypoints and tags stored in a test database and checks which of
 * them pass. Most tests are tables: a row changes a default filter, and often the stored cache as
 * well, and names the expected answer. The filter starts from LoadDefault, gets its changes, then
 * LoadShapes where files are involved, and only then judges a loaded record. Many criteria share
 * one scale, where 1 demands a property, 0 forbids it and 2 ignores it. The relative dates depend
 * on a clock fixed at 2024-03-15 10:30.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/coord/geodesy.h"
#include "core/geo/wpt.h"
#include "core/util/textutil.h"
#include "model/filtermask.h"
#include "model/geofilter.h"
#include "tests/model/filter_fixture.h"

namespace hx::test {
namespace {

using SetFilter = std::function<void(TGeoFilter&)>;
using SetCache = std::function<void(CacheRow&)>;

// A null filter or cache function leaves that side at its defaults.
struct Case {
  const char* name;
  SetFilter filter;
  SetCache cache;
  bool pass;
};

class FilterEngineTest : public FilterDbTest {
 protected:
  // Each case gets its own cache and a default filter with the case's changes.
  void runCases(const std::vector<Case>& cases) {
    int n = 0;
    for (const Case& c : cases) {
      CacheRow row;
      // Numbered codes from GC1000 keep the caches of one run apart, since they all stay in the
      // database. The case's function runs afterwards and may replace the code, which is why the
      // record is loaded by row.id.
      row.id = "GC" + std::to_string(1000 + n++);
      if (c.cache)
        c.cache(row);
      insertCache(row);
      TGeoFilter f;
      // Must come before the case's changes: a new filter is empty, and its empty size list would
      // reject the cache.
      f.LoadDefault();
      if (c.filter)
        c.filter(f);
      auto geo = load(row.id);
      EXPECT_EQ(f.FilterGeo(*geo), c.pass) << c.name;
    }
  }
};

// Without a database the size list cannot come from stored caches, so the assertion on CacheDB
// stops the test if one is still open. The created date is the day before the fixed clock's, and
// "Not chosen" is quoted in the comma text because of its blank.
TEST(FilterDefaultTest, LoadDefaultWithoutDatabaseUsesTheFixedSizes) {
  ASSERT_EQ(CacheDB, nullptr);
  FixedClock clock(2024, 3, 15, 10, 30);
  ScopedTimeZone zone("UTC");
  TGeoFilter f;
  EXPECT_EQ(f.Container().Count(), 0);  // a new filter is empty until loaded
  f.LoadDefault();
  EXPECT_EQ(f.FilterName(), "Default");
  EXPECT_EQ(f.FilterFile(), "");
  EXPECT_EQ(f.Container().CommaText(), "Large,Micro,\"Not chosen\",Other,Regular,Small,Virtual");
  EXPECT_EQ(f.Terrain().CommaText(), "1,1.5,2,2.5,3,3.5,4,4.5,5");
  EXPECT_EQ(f.CreatedDate(), EncodeDate(2024, 3, 14));
  EXPECT_EQ(f.Archived(), 0);
  EXPECT_EQ(f.EmptyCoord(), 0);
  EXPECT_EQ(f.TypeKind(), 0);
  EXPECT_TRUE(f.TypeNames().Contains("mega-event cache"));
  EXPECT_EQ(f.SelectByFilter(), "");
}

// A name list finds a value whatever its case, by any path (plain ASCII or not): the answer must be the one
// of comparing the lower-cased texts.
TEST(FilterStringsTest, ContainsIgnoresCaseLikeTheLowerCasedTexts) {
  // The items mix upper and lower case, accents and a bracket. In ASCII "[" sorts after the
  // capitals and before the small letters, so a search that orders by one case and compares by the
  // other would miss some of them.
  const std::vector<std::string> items = {
      "Traditional Cache", "\xc3\x89v\xc3\xa9nement", "Zebra", "apple", "[x]", "1.5"};
  TFilterStrings list;
  list.Assign(items);
  // Near misses are included: one letter less, one more, the accents left out, the empty text, and
  // values that sort before or after the letters of the list.
  const std::vector<std::string> values = {"traditional cache",
                                           "TRADITIONAL CACHE",
                                           "Traditional Cach",
                                           "Traditional Caches",
                                           "\xc3\xa9v\xc3\xa9nement",
                                           "\xc3\x89V\xc3\x89NEMENT",
                                           "evenement",
                                           "zebra",
                                           "ZEBRA",
                                           "Apple",
                                           "[X]",
                                           "[x",
                                           "",
                                           "1.5",
                                           "1.50",
                                           "zz",
                                           "a"};
  for (const std::string& v : values) {
    // The expected answer is worked out by the plain comparison over all items, so the table needs
    // no hand-kept results.
    bool expected = false;
    for (const std::string& i : items)
      expected = expected || AnsiLowerCase(i) == AnsiLowerCase(v);
    EXPECT_EQ(list.Contains(v), expected) << v;
  }
}

// Status 1 is disabled and 2 archived. With archived ignored and disabled forbidden, an archived
// cache still fails, because it counts as disabled too. Family 1 takes GC codes, 2 WM, 3 those
// starting with O, and 4 the prefix given. That prefix is compared without regard to case with the
// first two letters of the code, so "oc" fits OC1234 and "OCX" cannot.
TEST_F(FilterEngineTest, StateFamilyAndType) {
  runCases({
      {"plain cache passes the default set", nullptr, nullptr, true},
      {"archived hidden by default", nullptr, [](CacheRow& r) { r.status = 2; }, false},
      {"an archived cache counts as disabled", [](TGeoFilter& f) { f.SetArchived(2), f.SetDisabled(0); },
       [](CacheRow& r) { r.status = 2; }, false},
      {"disabled required", [](TGeoFilter& f) { f.SetDisabled(1); }, [](CacheRow& r) { r.status = 1; }, true},
      {"found forbidden", [](TGeoFilter& f) { f.SetIsFound(0); }, [](CacheRow& r) { r.found = 20240101; },
       false},
      {"found required, not found", [](TGeoFilter& f) { f.SetIsFound(1); }, nullptr, false},
      {"own required", [](TGeoFilter& f) { f.SetOwn(1); }, [](CacheRow& r) { r.author = "Me"; }, true},
      {"own required, other owner", [](TGeoFilter& f) { f.SetOwn(1); }, nullptr, false},
      {"comment required", [](TGeoFilter& f) { f.SetHaveComment(1); }, [](CacheRow& r) { r.comment = "x"; },
       true},
      {"comment forbidden", [](TGeoFilter& f) { f.SetHaveComment(0); }, [](CacheRow& r) { r.comment = "x"; },
       false},
      {"criterion 7 counts as ignored", [](TGeoFilter& f) { f.SetArchived(7); },
       [](CacheRow& r) { r.status = 2; }, true},
      {"family GC", [](TGeoFilter& f) { f.SetFamilyIndex(1); }, nullptr, true},
      {"family WM", [](TGeoFilter& f) { f.SetFamilyIndex(2); }, nullptr, false},
      {"family O*", [](TGeoFilter& f) { f.SetFamilyIndex(3); }, [](CacheRow& r) { r.id = "OX1234"; }, true},
      {"prefix in lower case", [](TGeoFilter& f) { f.SetFamilyIndex(4), f.SetFamilyPrefix("oc"); },
       [](CacheRow& r) { r.id = "OC1234"; }, true},
      {"prefix of three letters matches nothing",
       [](TGeoFilter& f) { f.SetFamilyIndex(4), f.SetFamilyPrefix("OCX"); },
       [](CacheRow& r) { r.id = "OC1234"; }, false},
      {"type named, other case",
       [](TGeoFilter& f) { f.SetTypeKind(1), f.TypeNames().Assign({"multi-cache"}); },
       [](CacheRow& r) { r.type = "Multi-cache"; }, true},
      {"type not named", [](TGeoFilter& f) { f.SetTypeKind(1), f.TypeNames().Assign({"Multi-cache"}); },
       nullptr, false},
      {"events excluded by default", nullptr, [](CacheRow& r) { r.type = "Event Cache"; }, false},
  });
}

TEST_F(FilterEngineTest, DatesAreStrictlyLaterAndUnsetDatesNeverAre) {
  // The clock stands at 2024-03-15 10:30.
  auto created = [](int c, int y, int m, int d) {
    // Captures by value, because the parameters are gone by the time the filter function runs.
    return [=](TGeoFilter& f) { f.SetCreated(c), f.SetCreatedDate(EncodeDate(y, m, d)); };
  };
  // An unset date is handled apart from the comparison. Day zero of the date type is 1899-12-30,
  // so an unset date taken as zero would be later than 1899-12-01, yet that case must fail. Thirty
  // days before the clock is 2024-02-14 10:30, so a find on 2024-03-01 lies within them and fails
  // where that is forbidden.
  runCases({
      {"same day is not later", created(1, 2024, 1, 10), [](CacheRow& r) { r.hidden = 20240110; }, false},
      {"next day is later", created(1, 2024, 1, 10), [](CacheRow& r) { r.hidden = 20240111; }, true},
      {"must not be later: unset passes", created(0, 2024, 1, 10), nullptr, true},
      {"must be later: unset fails", created(1, 1899, 12, 1), nullptr, false},
      {"last found", [](TGeoFilter& f) { f.SetLastFound(0), f.SetLastFoundDate(EncodeDate(2024, 1, 1)); },
       [](CacheRow& r) { r.last = 20240301; }, false},
      {"found after", [](TGeoFilter& f) { f.SetFound(1), f.SetFoundDate(EncodeDate(2024, 1, 1)); },
       [](CacheRow& r) { r.found = 20240102; }, true},
      {"created within 7 days", [](TGeoFilter& f) { f.SetDCreated(1); },
       [](CacheRow& r) { r.hidden = 20240309; }, true},
      // Now minus 7 days is 2024-03-08 10:30: that day's midnight lies before it.
      {"created 7 days ago at midnight", [](TGeoFilter& f) { f.SetDCreated(1); },
       [](CacheRow& r) { r.hidden = 20240308; }, false},
      {"not found within 30 days", [](TGeoFilter& f) { f.SetDFound(0), f.SetDFoundDays(30); },
       [](CacheRow& r) { r.found = 20240301; }, false},
      {"updated within 7 days", [](TGeoFilter& f) { f.SetDUpdated(1); },
       [](CacheRow& r) { r.updated = 20240314; }, true},
  });
}

// Grades are compared by value, so "2.0" is found under "2", while sizes are trimmed and matched
// without regard to case. Country and state must match exactly. A cache without a size goes by the
// name "Not chosen", so an empty size list rejects it as well, whereas a missing terrain passes an
// empty terrain list.
TEST_F(FilterEngineTest, PlaceGradesAndSize) {
  runCases({
      {"country equal", [](TGeoFilter& f) { f.SetInCountry(1), f.SetCountry("Czechia"); },
       [](CacheRow& r) { r.country = "Czechia"; }, true},
      {"country differs", [](TGeoFilter& f) { f.SetInCountry(1), f.SetCountry("Czechia"); },
       [](CacheRow& r) { r.country = "Germany"; }, false},
      {"missing country equals empty text", [](TGeoFilter& f) { f.SetInCountry(1); }, nullptr, true},
      {"country must differ", [](TGeoFilter& f) { f.SetInCountry(0), f.SetCountry("Czechia"); },
       [](CacheRow& r) { r.country = "Czechia"; }, false},
      {"state compared exactly", [](TGeoFilter& f) { f.SetInCountryState(1), f.SetCountryState("Praha"); },
       [](CacheRow& r) { r.state = "praha"; }, false},
      {"terrain 2.0 is 2", [](TGeoFilter& f) { f.Terrain().Assign({"2"}); },
       [](CacheRow& r) { r.terrain = "2.0"; }, true},
      {"terrain 2.5 is not 2", [](TGeoFilter& f) { f.Terrain().Assign({"2"}); },
       [](CacheRow& r) { r.terrain = "2.5"; }, false},
      {"no terrain passes an empty list", [](TGeoFilter& f) { f.Terrain().Clear(); },
       [](CacheRow& r) { r.terrain = ""; }, true},
      {"difficulty outside",
       [](TGeoFilter& f) {
         f.Difficulty().Assign({"1", "1.5"});
       },
       nullptr, false},
      {"empty size list rejects all", [](TGeoFilter& f) { f.Container().Clear(); }, nullptr, false},
      {"no size is Not chosen", [](TGeoFilter& f) { f.Container().Assign({"Not chosen"}); },
       [](CacheRow& r) { r.size = ""; }, true},
      {"size trimmed, case ignored", [](TGeoFilter& f) { f.Container().Assign({"Micro"}); },
       [](CacheRow& r) { r.size = " micro "; }, true},
      {"the cache at 0,0 has empty coordinates", nullptr, [](CacheRow& r) { r.lat = r.lon = 0; }, false},
      {"empty coordinates required", [](TGeoFilter& f) { f.SetEmptyCoord(1); },
       [](CacheRow& r) { r.lat = r.lon = 0; }, true},
  });
}

TEST_F(FilterEngineTest, DistanceUsesTheFinalWaypointAndIncludesTheRadius) {
  // Both caches have the same listed position, so the different answers below can only come from
  // the final waypoint of GC2.
  insertCache({.id = "GC1", .lat = 50.2, .lon = 14.3});
  insertCache({.id = "GC2", .lat = 50.2, .lon = 14.3});
  insertWpt("GC2", "Final Location", 49.0, 14.0);
  const TRefPoint& ref = MainRefPoint();
  // The radius is computed by the same function from the same values, so GC1 lies exactly on the
  // circle. It passes only if a distance equal to the radius counts as inside.
  double d = static_cast<double>(
      CoordDistance(ref.refx, ref.refy, static_cast<long double>(50.2), static_cast<long double>(14.3)));
  TGeoFilter f;
  f.LoadDefault();
  f.SetDistanceValue(d);
  f.SetDistance(1);
  EXPECT_TRUE(f.FilterGeo(*load("GC1")));
  EXPECT_FALSE(f.FilterGeo(*load("GC2")));  // its final lies 111 km away
  // 0 turns the condition round: the cache must now lie outside the radius.
  f.SetDistance(0);
  EXPECT_FALSE(f.FilterGeo(*load("GC1")));
  EXPECT_TRUE(f.FilterGeo(*load("GC2")));
}

TEST_F(FilterEngineTest, WaypointSought) {
  // GC1 none; GC2 an imported final; GC3 a user's parking with empty coordinates.
  insertCache({.id = "GC1"});
  insertCache({.id = "GC2"});
  insertWpt("GC2", "Final Location", 50.2, 14.5, 1);
  insertCache({.id = "GC3"});
  insertWpt("GC3", "Parking Area", 0, 0, 0);
  // The first three numbers go to SetWptKind, SetWptImported and SetWptEmptyCoord; the last three
  // are the expected answers for the caches.
  struct Row {
    int k, i, e;
    std::vector<std::string> names;
    bool gc1, gc2, gc3;
  };
  // Kind 1 wants a waypoint of a named type, 0 forbids the named types, 2 leaves the type open,
  // and 3 with the other two ignored wants no waypoint at all. The conditions must be met together
  // by one waypoint. In the last row GC3 has a parking made by the user, but its coordinates are
  // empty while 0 asks for real ones, so it fails.
  const Row rows[] = {
      {2, 2, 2, {}, true, true, true},
      {1, 2, 2, {"Final Location"}, false, true, false},
      {0, 2, 2, {"Final Location"}, true, false, true},
      {2, 0, 2, {}, true, false, true},   // no waypoints and a "must not": passes
      {2, 1, 2, {}, false, true, false},  // an imported one
      {2, 2, 1, {}, false, false, true},  // one with empty coordinates
      {3, 2, 1, {}, false, true, false},  // none of any type may have empty coordinates
      {3, 2, 2, {}, true, false, false},
      {1, 0, 0, {"parking area"}, false, false, false},
  };
  for (const Row& r : rows) {
    // A fresh filter for each row, so that no setting of the row before carries over.
    TGeoFilter f;
    f.LoadDefault();
    f.SetWptKind(r.k);
    f.SetWptImported(r.i);
    f.SetWptEmptyCoord(r.e);
    f.WptNames().Assign(r.names);
    std::string what = "k=" + std::to_string(r.k) + " i=" + std::to_string(r.i) + " e=" + std::to_string(r.e);
    EXPECT_EQ(f.FilterGeo(*load("GC1")), r.gc1) << what;
    EXPECT_EQ(f.FilterGeo(*load("GC2")), r.gc2) << what;
    EXPECT_EQ(f.FilterGeo(*load("GC3")), r.gc3) << what;
  }
  TGeoFilter f;
  f.LoadDefault();
  f.SetHaveWaypoint(1);
  EXPECT_FALSE(f.FilterGeo(*load("GC1")));
  // Back to ignored, so that the answer below depends on the final waypoint alone.
  f.SetHaveWaypoint(2);
  f.SetHaveFinal(1);
  EXPECT_FALSE(f.FilterGeo(*load("GC2")));  // imported, not the user's
}

TEST_F(FilterEngineTest, ShapesFromFilesAndCategories) {
  // Each line of a shape file is a latitude and a longitude. Shapes are named without the
  // extension and relative to the folder of their kind, and a backslash separates subfolders.
  env_.writeFile("data/polygon/square.txt", "50 14\n50 15\n51 15\n51 14\n");
  env_.writeFile("data/polygon/cz/far.txt", "10 10\n10 11\n11 11\n11 10\n");
  env_.writeFile("data/points/spots.txt", "49.5 13.5\n");
  env_.writeFile("data/route/line.txt", "45 10\n45 12\n");
  // The same square as square.txt, placed where "../../outside" leads from the polygon folder.
  // Loading it would not change which caches pass, so the test has to count the shapes.
  env_.writeFile("outside.txt", "50 14\n50 15\n51 15\n51 14\n");
  insertCache({.id = "GC1", .lat = 50.5, .lon = 14.5});
  insertCache({.id = "GC2", .lat = 49.501, .lon = 13.501});
  insertWpt("GC2", "Final Location", 50.5, 14.5);
  insertCache({.id = "GC3", .lat = 45.05, .lon = 11});

  TGeoFilter f;
  f.LoadDefault();
  // With no polygon there is nothing to be inside of: demanding it rejects the cache, forbidding
  // it lets the cache pass.
  f.SetInPoly(1);
  EXPECT_FALSE(f.FilterGeo(*load("GC1")));  // no polygon loaded
  f.SetInPoly(0);
  EXPECT_TRUE(f.FilterGeo(*load("GC1")));

  f.PolyName() = {"missing", "../../outside", "cz\\far", "square"};
  f.SetInPoly(1);
  // Turns the names into shapes, so it comes after the names are set and before the filter is
  // asked.
  f.LoadShapes();
  ASSERT_EQ(f.poly.Count(), 2);  // the missing and the escaping names give no shape
  EXPECT_TRUE(f.FilterGeo(*load("GC1")));
  EXPECT_TRUE(f.FilterGeo(*load("GC2")));  // its final is inside
  // Now the listed position 49.501, 13.501 counts, and that lies outside both polygons.
  f.SetPolyCorrected(false);
  EXPECT_FALSE(f.FilterGeo(*load("GC2")));

  TGeoFilter p;
  p.LoadDefault();
  p.PointsName() = {"spots"};
  p.SetInPoints(1);
  // GC2's listed position is about 130 m from the spot, but its final is more than 100 km away, so
  // the final must be left out for the 1 km radius to hold.
  p.SetPointsCorrected(false);
  p.SetPointsDistance(1);
  p.LoadShapes();
  EXPECT_TRUE(p.FilterGeo(*load("GC2")));
  EXPECT_FALSE(p.FilterGeo(*load("GC1")));

  TGeoFilter r;
  r.LoadDefault();
  r.RouteName() = {"line"};
  r.SetInRoute(1);
  r.SetRouteDistance(10);
  r.LoadShapes();
  EXPECT_TRUE(r.FilterGeo(*load("GC3")));  // about 5.6 km from the line
  // The distance may change without loading the route again. The cache is 0.05 degrees of latitude
  // off the line, at about 111 km a degree, so 10 km reaches it and 5 km does not.
  r.SetRouteDistance(5);
  EXPECT_FALSE(r.FilterGeo(*load("GC3")));
}

TEST_F(FilterEngineTest, TagConditions) {
  insertCache({.id = "GC1"});
  insertTag("GC1", "rating", "4 stars");
  insertTag("GC1", "note", "Solved Puzzle");
  insertCache({.id = "GC2"});
  insertTag("GC2", "Rating", "2 stars");
  insertCache({.id = "GC3"});
  // Both lists hold lines of the form category=condition, and a line with nothing after the sign
  // asks only for the category.
  struct Row {
    std::vector<std::string> have, nothave;
    bool gc1, gc2, gc3;
  };
  // After ">" or "<" the number at the start of the value counts, so "4 stars" is more than 3.
  // Other conditions are masks that ignore case: "[opq]uzzle" fits "Puzzle", and "[!s]*" rejects
  // "Solved Puzzle". All lines must hold, which is why the last row fails for GC1 although it has
  // a rating.
  const Row rows[] = {
      {{"rating="}, {}, true, true, false},  // the category is found without regard to case
      {{}, {"rating="}, false, false, true},
      {{"rating=>3"}, {}, true, false, false},
      {{}, {"rating=>3"}, false, true, true},
      {{"rating=<3"}, {}, false, false, false},  // GC2's values sit in "Rating", not "rating"
      {{"Rating=<3"}, {}, false, true, false},
      {{"note=solved*"}, {}, true, false, false},
      {{"note=S?lved [opq]uzzle"}, {}, true, false, false},
      {{"note=[!s]*"}, {}, false, false, false},
      {{" =x", "no equals sign"}, {}, true, true, true},  // lines without category are skipped
      {{"rating=", "note=x"}, {}, false, false, false},
  };
  for (const Row& r : rows) {
    TGeoFilter f;
    f.LoadDefault();
    f.TagHave() = r.have;
    f.TagNotHave() = r.nothave;
    std::string what = (r.have.empty() ? "" : r.have[0]) + "|" + (r.nothave.empty() ? "" : r.nothave[0]);
    EXPECT_EQ(f.FilterGeo(*load("GC1")), r.gc1) << what;
    EXPECT_EQ(f.FilterGeo(*load("GC2")), r.gc2) << what;
    EXPECT_EQ(f.FilterGeo(*load("GC3")), r.gc3) << what;
  }
  // The values come as the record lists them: the outer blanks of the list are trimmed.
  insertCache({.id = "GC4"});
  // With the leading blank kept, the value would not start with its number; trimmed, it reads as 5
  // and is more than 4.
  insertTag("GC4", "rating", " 5 stars");
  TGeoFilter t;
  t.LoadDefault();
  t.TagHave() = {"rating=>4"};
  EXPECT_TRUE(t.FilterGeo(*load("GC4")));

  TGeoFilter f;
  f.LoadDefault();
  // The bracket is left open. The error comes when the mask meets a value, so it depends on the
  // cache and not on setting up the filter.
  f.TagHave() = {"note=[abc"};
  EXPECT_THROW(f.FilterGeo(*load("GC1")), EMaskException);
  EXPECT_FALSE(f.FilterGeo(*load("GC3")));  // no value to match: the mask is never read
}

TEST_F(FilterEngineTest, FilterWpt) {
  insertCache({.id = "GC1"});
  insertWpt("GC1", "Parking Area", 50.5, 14.5, 1, "PK");
  insertWpt("GC1", "Final Location", 0, 0, 0, "FN");
  auto geo = load("GC1");
  // The record lists the final first although it was stored second, so the assertion below guards
  // against mixing the two up.
  TWpt& parking = *geo->Waypoints()[1];
  TWpt& final = *geo->Waypoints()[0];
  ASSERT_EQ(parking.WptType(), "Parking Area");
  // Noon on March 14 is later than that day's midnight and also later than the clock minus one
  // day, which is 10:30 on March 14. Only the loaded object is changed, so these two waypoints
  // have to serve for all rows.
  parking.SetUpdated(EncodeDate(2024, 3, 14) + 0.5);
  env_.writeFile("data/polygon/square.txt", "50 14\n50 15\n51 15\n51 14\n");
  struct Row {
    const char* name;
    SetFilter set;
    bool parking, final;
  };
  // The final at 0,0 lies outside the square and the parking inside. In the last row no polygon is
  // loaded, so the demand to be inside would reject both waypoints if SetWPolyCoord(false) did not
  // switch it off for them.
  const Row rows[] = {
      {"defaults", nullptr, true, true},
      {"empty coordinates forbidden", [](TGeoFilter& f) { f.SetWEmptyCoord(0); }, true, false},
      {"imported only", [](TGeoFilter& f) { f.SetWImported(1); }, true, false},
      {"user's only", [](TGeoFilter& f) { f.SetWImported(0); }, false, true},
      {"updated after", [](TGeoFilter& f) { f.SetWUpdated(1), f.SetWUpdatedDate(EncodeDate(2024, 3, 14)); },
       true, false},
      {"updated within a day", [](TGeoFilter& f) { f.SetWDUpdated(1), f.SetWDUpdatedDays(1); }, true, false},
      {"ignored type", [](TGeoFilter& f) { f.WIgnoreNames().Assign({"final location"}); }, true, false},
      {"polygon applies", [](TGeoFilter& f) { f.PolyName() = {"square"}, f.SetInPoly(1), f.LoadShapes(); },
       true, false},
      {"polygon not applied", [](TGeoFilter& f) { f.SetInPoly(1), f.SetWPolyCoord(false); }, true, true},
  };
  for (const Row& r : rows) {
    // Built anew for each row, because a loaded polygon or an ignored type would otherwise affect
    // the rows after it.
    TGeoFilter f;
    f.LoadDefault();
    if (r.set)
      r.set(f);
    EXPECT_EQ(f.FilterWpt(parking), r.parking) << r.name;
    EXPECT_EQ(f.FilterWpt(final), r.final) << r.name;
  }
}

TEST(FilterMaskTest, Wildcards) {
  struct Row {
    const char* value;
    const char* mask;
    bool match;
  };
  // A question mark needs exactly one character, counted in characters and not bytes, and ranges
  // ignore case as well. The long row of a's ends in b while the mask wants c: a matcher that
  // tried all ways of sharing the letters among the stars would take far too long to find that
  // out.
  const Row rows[] = {
      {"abc", "abc", true},
      {"ABC", "abc", true},
      {"abc", "ab", false},
      {"abc", "a*", true},
      {"abc", "*c", true},
      {"abc", "*b*", true},
      {"abc", "*x*", false},
      {"", "*", true},
      {"", "?", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abc", "[a-c]bc", true},
      {"Bbc", "[a-c]bc", true},
      {"dbc", "[a-c]bc", false},
      {"dbc", "[!a-c]bc", true},
      {"abc", "[xa]*", true},
      {"\xC3\x84hre", "\xC3\xA4hre", true},  // Ähre, ähre
      {"\xC3\xA4", "?", true},               // one character, two bytes
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*c", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(MaskMatches(r.value, r.mask), r.match) << r.value << " ~ " << r.mask;
  // Here the open bracket is refused as soon as the mask is built, before there is a value to
  // compare.
  EXPECT_THROW(TFileMask("ab[c"), EMaskException);
  // Non-ASCII letters never fold onto ASCII ones (the database's NOCASE agrees then).
  EXPECT_FALSE(MaskMatches("\xE2\x84\xAA", "k"));  // Kelvin sign
}

}  // namespace
}  // namespace hx::test

// Polygon categories and the divider: the tags it writes, its cache file (read back with the sqlite3 shell)
// and the polygon files it reads.

#include "core/geo/geopoly.h"

#include <cstdio>
#include <filesystem>

#include "core/base/appstate.h"
#include "core/geo/wpt.h"
#include "core/net/http.h"
#include "core/net/netservices.h"
#include "core/util/delphifmt.h"
#include "tests/core/geo/geo_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/sqlschema.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// A square polygon file from lat0,lon0 to lat1,lon1.
std::string square(double lat0, double lon0, double lat1, double lon1) {
  auto p = [](double a, double b) { return std::to_string(a) + " " + std::to_string(b) + "\n"; };
  return p(lat0, lon0) + p(lat0, lon1) + p(lat1, lon1) + p(lat1, lon0);
}

class GeoPolyTest : public test::GeoTest {
 protected:
  GeoPolyTest()
      : tz_([](const test::RawRequest&) {
          return test::RawHttpServer::Answer(200, {}, R"({"zoneName":"Europe\/Prague"})");
        }) {
    savedDataDir_ = DataDir();
    DataDir() = env_.path("data/x").parent_path().string();
    savedTz_ = TimeZoneService();
    TimeZoneService().address = tz_.url("");
    HttpClientDone();
    // "a_overlap" lies inside "A_prague" and sorts before it only when case is ignored.
    polygon("districts/b_brno.txt", square(49, 16, 50, 17));
    polygon("districts/A_prague.txt", square(50, 14, 51, 15));
    polygon("districts/a_overlap.txt", square(50, 14, 50.5, 14.5));
    polygon("districts/empty.txt", "# nothing\n");
    ini("districts.ini", "Polygons=districts\nTag=district\nCountry=Czech*\nState=\n");
    ini("zone.ini", "Polygons=nozones\nTag=timezone\n");
    ini("noarea.ini", "Tag=x\n");
    ini("notag.ini", "Polygons=districts\n");
    ini("escape.ini", "Polygons=..\nTag=up\n");
  }
  ~GeoPolyTest() override {
    TimeZoneService() = savedTz_;
    HttpClientDone();
    DataDir() = savedDataDir_;
  }

  fs::path polygon(const std::string& rel, const std::string& text) {
    return env_.writeFile("data/polygon/" + rel, text);
  }
  void ini(const std::string& name, const std::string& body) {
    env_.writeFile("data/div/" + name, "[PolyDivider]\n" + body);
  }
  std::string iniPath() const { return (fs::path(DataDir()) / "div").string() + "/"; }

  std::string shell(const std::string& sql) {
    const std::string cmd =
        "sqlite3 '" + (fs::path(DataDir()) / "polygon.cache").string() + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
      pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }

  // "category=value" lines of the cache's tags, sorted.
  std::string tags(const std::string& code) {
    TGeo g;
    g.LoadByGC(code);
    std::vector<std::string> t = g.Tags();
    std::sort(t.begin(), t.end());
    std::string out;
    for (const std::string& s : t)
      out += (out.empty() ? "" : " ") + s;
    return out;
  }

  test::RawHttpServer tz_;
  TimeZoneServiceSettings savedTz_;
  std::string savedDataDir_;
};

TEST_F(GeoPolyTest, SortsCachesIntoAreasByMaskPositionAndTimeZone) {
  struct Case {
    const char* name;
    const char *code, *country, *state, *lat, *lon;
    std::string tags;
  };
  const Case cases[] = {
      {"inside, no country passes the mask", "GC10", "", "", "49.5", "16.5",
       "district=b_brno timezone=Europe/Prague"},
      {"another country is skipped", "GC11", "Slovakia", "", "49.5", "16.5", "timezone=Europe/Prague"},
      {"an empty State counts as *", "GC12", "Czech Republic", "Morava", "49.5", "16.5",
       "district=b_brno timezone=Europe/Prague"},
      {"overlap: first name without regard to case", "GC13", "Czechia", "", "50.2", "14.2",
       "district=a_overlap timezone=Europe/Prague"},
      {"outside every polygon", "GC14", "Czechia", "", "10", "10", "timezone=Europe/Prague"},
  };
  TGeoPolyDivider d;
  d.Init(iniPath());
  // districts, escape (a category without polygons) and zone; the files without Polygons or Tag are ignored.
  ASSERT_EQ(d.Count(), 3);
  EXPECT_EQ(d.Items(0)->CategoryName(), "districts");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeCache(c.code, c.lat, c.lon);
    TGeo g;
    g.LoadByGC(c.code);
    g.SetCountry(c.country);
    g.SetState(c.state);
    EXPECT_TRUE(d.SortByPolygon(g));
    EXPECT_EQ(tags(c.code), c.tags);
    // Every category has its tag now: a second call writes nothing.
    TGeo again;
    again.LoadByGC(c.code);
    again.SetCountry(c.country);
    EXPECT_FALSE(d.SortByPolygon(again));
  }
  // Nothing was read outside the polygon folder, and the time-zone service was asked once per cache.
  EXPECT_EQ(tz_.requests().size(), std::size(cases));
}

TEST_F(GeoPolyTest, FinalChangedAfterTheTagMovesTheCacheToTheFinalsArea) {
  storeCache("GC20", "49.5", "16.5");
  TGeoPolyDivider d;
  d.Init(iniPath());
  TGeo g;
  g.LoadByGC("GC20");
  ASSERT_TRUE(d.SortByPolygon(g));
  ASSERT_EQ(tags("GC20"), "district=b_brno timezone=Europe/Prague");
  clock_.advanceSeconds(3600);
  TWpt w;
  w.SetParentID("GC20");
  w.SetDefault();
  w.SetPrefixID("FN");
  w.SetWptType("Final Location");
  w.SetLatNum(50.7);
  w.SetLonNum(14.7);
  w.SetUpdated(EncodeDate(2024, 3, 16));
  w.Save();
  TGeo moved;
  moved.LoadByGC("GC20");
  EXPECT_TRUE(d.SortByPolygon(moved));
  EXPECT_EQ(tags("GC20"), "district=A_prague timezone=Europe/Prague");
}

// The polygon cache, as other installations read it: like a file made by its statements, also once a
// divider opened it again.
TEST_F(GeoPolyTest, CacheFileHasTheSchemaOtherInstallationsRead) {
  std::map<std::string, std::string> want;
  {
    test::SqlFile f(env_.path("expected.cache").string());
    f.exec({"PRAGMA auto_vacuum = 0", "PRAGMA encoding = \"UTF-8\"", "PRAGMA page_size = 4096",
            "PRAGMA application_id=1845946114",
            "CREATE TABLE IF NOT EXISTS polycache (key INTEGER PRIMARY KEY, polydir TEXT, polyfile TEXT, "
            "polysize INTEGER DEFAULT 0,polytime FLOAT DEFAULT 0.0)",
            "CREATE UNIQUE INDEX IF NOT EXISTS polyidx ON polycache (polydir, polyfile)",
            "CREATE VIRTUAL TABLE IF NOT EXISTS poly_index USING rtree(key, minX, maxX, minY, maxY)"});
    want = test::DescribeSchema(f);
  }
  { TGeoPolyDivider d; }
  { TGeoPolyDivider d; }
  test::SqlFile f((fs::path(DataDir()) / "polygon.cache").string());
  EXPECT_EQ(test::JoinLines(test::SchemaDifferences(want, test::DescribeSchema(f))), "");
}

TEST_F(GeoPolyTest, CacheFileKeepsBoxesAndFollowsEditedAndDeletedFiles) {
  {
    TGeoPolyDivider d;
    d.Init(iniPath());
    // Each file was read once for its box; the one without points gets no row, so every Init reads it again.
    EXPECT_EQ(d.FilesRead(), 4);
  }
  EXPECT_EQ(shell("PRAGMA application_id"), "1845946114");
  EXPECT_EQ(
      shell("SELECT c.polydir, c.polyfile, c.polysize, c.polytime > 40000, i.minX, i.maxX, i.minY, i.maxY "
            "FROM polycache c JOIN poly_index i ON i.key = c.key ORDER BY c.polyfile"),
      "districts|A_prague.txt|" +
          std::to_string(fs::file_size(DataDir() + "/polygon/districts/A_prague.txt")) +
          "|1|50.0|51.0|14.0|15.0\n"
          "districts|a_overlap.txt|" +
          std::to_string(fs::file_size(DataDir() + "/polygon/districts/a_overlap.txt")) +
          "|1|50.0|50.5|14.0|14.5\n"
          "districts|b_brno.txt|" +
          std::to_string(fs::file_size(DataDir() + "/polygon/districts/b_brno.txt")) +
          "|1|49.0|50.0|16.0|17.0");
  const std::string brnoKey = shell("SELECT key FROM polycache WHERE polyfile='b_brno.txt'");

  // An unchanged folder reads only the file without a row at Init; a cache reads only the files whose box
  // holds it.
  storeCache("GC30", "49.5", "16.5");
  {
    TGeoPolyDivider d;
    d.Init(iniPath());
    EXPECT_EQ(d.FilesRead(), 1);
    TGeo g;
    g.LoadByGC("GC30");
    d.SortByPolygon(g);
    EXPECT_EQ(d.FilesRead(), 2);
    EXPECT_EQ(d.Items(0)->Count(), 1);
  }

  // An edited file: a new key and box, and its old R-tree row is gone.
  polygon("districts/b_brno.txt", square(48, 16, 50, 18));
  {
    TGeoPolyDivider d;
    d.Init(iniPath());
    EXPECT_EQ(d.FilesRead(), 2);
  }
  EXPECT_NE(shell("SELECT key FROM polycache WHERE polyfile='b_brno.txt'"), brnoKey);
  EXPECT_EQ(shell("SELECT count(*) FROM poly_index WHERE key=" + brnoKey), "0");
  EXPECT_EQ(
      shell(
          "SELECT minX, maxY FROM poly_index i JOIN polycache c ON c.key=i.key WHERE polyfile='b_brno.txt'"),
      "48.0|18.0");
  EXPECT_EQ(shell("SELECT count(*) FROM poly_index"), "3");

  // A deleted file keeps its rows until a cache falls into its old box.
  fs::remove(DataDir() + "/polygon/districts/A_prague.txt");
  TGeoPolyDivider d;
  d.Init(iniPath());
  EXPECT_EQ(shell("SELECT count(*) FROM polycache"), "3");
  storeCache("GC31", "49.5", "16.5");
  TGeo far;
  far.LoadByGC("GC31");
  d.SortByPolygon(far);
  EXPECT_EQ(shell("SELECT count(*) FROM polycache"), "3");
  storeCache("GC32", "50.7", "14.7");
  TGeo inside;
  inside.LoadByGC("GC32");
  d.SortByPolygon(inside);
  EXPECT_EQ(shell("SELECT polyfile FROM polycache ORDER BY polyfile"), "a_overlap.txt\nb_brno.txt");
  EXPECT_EQ(shell("SELECT count(*) FROM poly_index"), "2");
}

TEST_F(GeoPolyTest, ListsLoadOnlyPlainCategoriesInNameOrder) {
  TGeoPolyList l;
  l.Init("districts");
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.FindPolygon(50.2, 14.2), "a_overlap");
  EXPECT_EQ(l.FindPolygon(50.7, 14.7), "A_prague");
  EXPECT_EQ(l.FindPolygon(10, 10), "");
  polygon("outside.txt", square(0, 0, 1, 1));
  for (const char* bad : {"..", "../polygon", "districts/..", "."}) {
    l.Init(bad);
    EXPECT_EQ(l.Count(), 0) << bad;
  }
  l.Init("");  // the polygon folder itself
  EXPECT_EQ(l.Count(), 1);
  l.InitEmpty("x");
  EXPECT_EQ(l.FindPolygon(0.5, 0.5), "");
  EXPECT_EQ(l.CategoryName(), "x");
}

}  // namespace
}  // namespace hx

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/geo/attrunit.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "core/util/codes.h"
#include "core/util/dates.h"
#include "services/import/importgpx.h"
#include "services/import/xmlreader.h"
#include "tests/services/import/import_fixture.h"

namespace hx::test {
namespace {

// One pocket query with what the record rules care about: an archived cache with attributes, logs (one
// without a service id, one with non-ASCII text), a listing and waypoints of both kinds; a mystery cache
// whose final is stored; a GSAK-corrected cache; an event that is a community celebration.
const char* const kPocketQuery = R"(<?xml version="1.0" encoding="utf-8"?>
<gpx version="1.0" creator="test">
  <name>My Query</name>
  <wpt lat="50.1" lon="14.2">
    <time>2010-05-01T00:00:00</time>
    <name>GC12345</name>
    <desc>Skála by Owner</desc>
    <url>http://www.geocaching.com/seek/cache_details.aspx?guid=727f9d2c-f080-41f1-a2c9-a326ead462ed</url>
    <urlname>Skála</urlname>
    <sym>Geocache</sym>
    <type>Geocache|Traditional Cache</type>
    <groundspeak:cache id="GC12345" available="False" archived="True" memberonly="True">
      <groundspeak:name>Skála &amp;amp; most &amp;#x4E2D;</groundspeak:name>
      <groundspeak:placed_by>Owner Jiří</groundspeak:placed_by>
      <groundspeak:owner id="4711">Owner Jiří</groundspeak:owner>
      <groundspeak:type>Traditional Cache</groundspeak:type>
      <groundspeak:container>Small</groundspeak:container>
      <groundspeak:attributes>
        <groundspeak:attribute id="1" inc="1">Dogs</groundspeak:attribute>
        <groundspeak:attribute id="13" inc="0">Available at all times</groundspeak:attribute>
        <groundspeak:attribute id="18" inc="1">Snakes</groundspeak:attribute>
        <groundspeak:attribute id="99" inc="1"></groundspeak:attribute>
      </groundspeak:attributes>
      <groundspeak:difficulty>1,5</groundspeak:difficulty>
      <groundspeak:terrain>3.0</groundspeak:terrain>
      <groundspeak:country>Czech Republic</groundspeak:country>
      <groundspeak:state>Praha</groundspeak:state>
      <groundspeak:favorite_points>7</groundspeak:favorite_points>
      <groundspeak:personal_note></groundspeak:personal_note>
      <groundspeak:images></groundspeak:images>
      <groundspeak:short_description html="False">Short
text</groundspeak:short_description>
      <groundspeak:long_description html="True">Long&amp;nbsp;one &lt;b&gt;bold&lt;/b&gt;</groundspeak:long_description>
      <groundspeak:encoded_hints>  under the stone  </groundspeak:encoded_hints>
      <groundspeak:logs>
        <groundspeak:log id="GL1000">
          <groundspeak:date>2024-01-10T19:00:00Z</groundspeak:date>
          <groundspeak:type>Owner Attention Requested</groundspeak:type>
          <groundspeak:finder id="PR100">Finder Čech</groundspeak:finder>
          <groundspeak:text encoded="False">Příliš žluťoučký kůň &amp;amp; ódy
second line</groundspeak:text>
        </groundspeak:log>
        <groundspeak:log id="">
          <groundspeak:date>2024-01-09T00:00:00</groundspeak:date>
          <groundspeak:type>Found it</groundspeak:type>
          <groundspeak:finder id="1">Anonymous</groundspeak:finder>
          <groundspeak:text encoded="False">TFTC</groundspeak:text>
        </groundspeak:log>
      </groundspeak:logs>
    </groundspeak:cache>
  </wpt>
  <wpt lat="50.11" lon="14.21">
    <name>GC12345-1</name>
    <cmt>park here</cmt>
    <desc>Parking</desc>
    <type>Waypoint|Parking Area</type>
  </wpt>
  <wpt lat="50.12" lon="14.22">
    <name>S112345</name>
    <desc>Stage 1</desc>
    <type>Waypoint|Stages of a Multicache</type>
    <gpxh:HarlixExtension><gpxh:Flag>0</gpxh:Flag></gpxh:HarlixExtension>
  </wpt>
  <wpt lat="50.5" lon="14.5">
    <name>GC2MYST</name>
    <urlname>Mystery</urlname>
    <type>Geocache|Unknown Cache</type>
    <groundspeak:cache id="2" available="True" archived="False">
      <groundspeak:type>Unknown Cache</groundspeak:type>
    </groundspeak:cache>
  </wpt>
  <wpt lat="49.1" lon="16.1">
    <name>GC3COR</name>
    <urlname>Corrected</urlname>
    <type>Geocache|Multi-cache</type>
    <extensions>
      <gsak:wptExtension>
        <gsak:LatBeforeCorrect>49.0</gsak:LatBeforeCorrect>
        <gsak:LonBeforeCorrect>16.0</gsak:LonBeforeCorrect>
      </gsak:wptExtension>
      <groundspeak:cache id="3" available="True" archived="False">
        <groundspeak:type>Multi-cache</groundspeak:type>
      </groundspeak:cache>
    </extensions>
  </wpt>
  <wpt lat="48.0" lon="17.0">
    <name>GC5EVT</name>
    <urlname>CCE Brno</urlname>
    <type>Geocache|Event Cache</type>
    <groundspeak:cache id="5" available="True" archived="False">
      <groundspeak:type>Event Cache</groundspeak:type>
      <cp:AdditionalWaypoints>
        <cp:AdditionalWaypoint latit="48.01" longtit="17.01" WID="x">
          <cp:Type>Parking Area</cp:Type>
          <cp:Name prefix="PK">Parking &amp;amp; more</cp:Name>
          <cp:Note>free</cp:Note>
        </cp:AdditionalWaypoint>
      </cp:AdditionalWaypoints>
    </groundspeak:cache>
  </wpt>
</gpx>
)";

class GpxImportTest : public ImportTest {
 protected:
  void SetUp() override {
    // The mystery cache is stored with its own position and a final elsewhere.
    TGeo g;
    g.SetID("GC2MYST");
    g.SetDefault();
    g.SetCacheType("Unknown Cache");
    g.SetLat("50.0");
    g.SetLon("14.0");
    g.Save();
    g.TagReplace("cachenote", "old note");
    TWpt f;
    f.SetDefault();
    f.SetParentID("GC2MYST");
    f.SetLat("50.5");
    f.SetLon("14.5");
    f.SetFlags(1);
    f.Save();
  }
};

TEST_F(GpxImportTest, PocketQueryFillsCachesWaypointsLogsTagsAndCounters) {
  importText("pq.gpx", kPocketQuery);
  TInfoStats& info = InfoForm();
  EXPECT_TRUE(messages.calls.empty()) << messages.calls.front();
  EXPECT_EQ(info.gccount, 4);
  EXPECT_EQ(info.gccountadd, 3);
  EXPECT_EQ(info.wpcount, 4);  // two points, the override, the cp: waypoint
  EXPECT_EQ(info.wpcountadd, 4);
  EXPECT_EQ(info.logcount, 2);
  EXPECT_EQ(info.logcountadd, 2);
  EXPECT_EQ(info.listcount, 1);
  EXPECT_EQ(info.listcountadd, 1);
  EXPECT_EQ(info.FileCount, 1);
  EXPECT_EQ(info.Codes(true), (std::vector<std::string>{"GC12345", "GC3COR", "GC5EVT"}));

  TGeo g;
  g.LoadByGC("GC12345");
  EXPECT_EQ(g.Name(), "Skála & most 中");  // entities decode straight to UTF-8
  EXPECT_EQ(g.Author(), "Owner Jiří");
  EXPECT_EQ(g.CacheStatus(), 2);
  EXPECT_EQ(g.CacheID(), std::to_string(id2num("12345")));
  EXPECT_EQ(g.OwnerID(), "4711");
  EXPECT_EQ(g.Difficulty(), "1.5");
  EXPECT_EQ(g.Terrain(), "3");
  EXPECT_EQ(g.Size(), "Small");
  EXPECT_EQ(g.GUID(), "727f9d2c-f080-41f1-a2c9-a326ead462ed");
  EXPECT_EQ(g.Lat(), "50.1");
  EXPECT_EQ(g.LongDescription(), "Long\xC2\xA0one <b>bold</b>");
  EXPECT_EQ(g.ShortDescription(), "Short<br>\r\ntext");
  EXPECT_EQ(g.Hint(), "under the stone");
  EXPECT_EQ(tags("GC12345", "attribute"), "available-no\r\ndogs-yes\r\nsnakes-yes");
  EXPECT_EQ(tags("GC12345", "import"), "pq.gpx");
  EXPECT_EQ(tags("GC12345", "PocketQuery"), "My Query");
  EXPECT_EQ(tags("GC12345", "PMO"), "X");
  EXPECT_EQ(tags("GC12345", "favorites"), "7");
  EXPECT_EQ(tags("GC12345", "gcimage"), "X");

  auto& logs = g.Logs();
  ASSERT_EQ(logs.Count(), 2);
  const TGeoLog* la = nullptr;
  for (int i = 0; i < logs.Count(); ++i)
    if (logs[i]->LogID() == std::to_string(id2num("1000")))
      la = logs[i];
  ASSERT_NE(la, nullptr);
  EXPECT_EQ(la->logtype(), "Needs Maintenance");
  EXPECT_EQ(la->finder(), "Finder Čech");
  EXPECT_EQ(la->FinderID(), std::to_string(id2num("100")));
  EXPECT_EQ(la->text(), "Příliš žluťoučký kůň & ódy\r\nsecond line");
  EXPECT_EQ(geodate(la->date()), "20240110");  // 19:00 UTC is 11:00 in Los Angeles

  // Waypoint points: the dash suffix becomes the prefix; a point flagged 0 is stored as the user's.
  TWpt w;
  w.LoadByIDEx("0112345", "");
  ASSERT_NE(w.Key(), 0);
  EXPECT_EQ(w.ParentID(), "GC12345");
  EXPECT_EQ(w.PrefixID(), "01");
  EXPECT_EQ(w.WptType(), "Parking Area");
  EXPECT_EQ(w.Description(), "park here");
  TWpt s;
  s.LoadByIDEx("S112345", "");
  ASSERT_NE(s.Key(), 0);
  EXPECT_EQ(s.Flags() & 1, 0);

  // The mystery cache keeps its position: the file's position is its final's.
  TGeo m;
  m.LoadByGC("GC2MYST");
  EXPECT_EQ(m.Lat(), "50.0");
  EXPECT_EQ(tags("GC2MYST", "cachenote"), "old note");  // no personal_note element: left alone

  // GSAK-corrected: the original position on the cache, the file's on the override waypoint.
  TGeo c;
  c.LoadByGC("GC3COR");
  EXPECT_EQ(c.Lat(), "49.0");
  TWpt o;
  o.LoadByIDEx("F03COR", "Coordinate Override");
  ASSERT_NE(o.Key(), 0);
  EXPECT_EQ(o.Lat(), "49.1");
  EXPECT_EQ(o.Flags(), 2);

  TGeo e;
  e.LoadByGC("GC5EVT");
  EXPECT_EQ(e.CacheType(), "Community Celebration Event");
  TWpt pk;
  pk.LoadByIDEx("PK5EVT", "");
  ASSERT_NE(pk.Key(), 0);
  EXPECT_EQ(pk.Name(), "Parking & more");
  EXPECT_EQ(pk.Lat(), "48.01");
}

TEST_F(GpxImportTest, SecondImportOfTheSameFileRewritesNoLogAndNoListing) {
  importText("pq.gpx", kPocketQuery);
  // Every byte of the waypoint rows but the update time, which an import writes every time.
  const std::string kWaypointRows =
      "SELECT group_concat(key||typeof(id)||id||typeof(guid)||guid||typeof(x)||x||typeof(y)||y||typeof(name)"
      "||name||typeof(prefixid)||prefixid||typeof(lookup)||lookup||typeof(wpttype)||wpttype||typeof(cmt)||cmt"
      "||typeof(comment)||ifnull(comment,'')||typeof(flag)||flag||typeof(dtupdate)||dtupdate, '|') FROM "
      "(SELECT * FROM waypoint ORDER BY key)";
  const std::string waypoints = text(kWaypointRows);
  InfoForm().Clear();
  statements.clear();
  clock_.advanceSeconds(60);  // the update time this import writes differs from the first one's
  importText("pq.gpx", kPocketQuery);
  EXPECT_EQ(text(kWaypointRows), waypoints);
  for (const std::string& s : statements) {
    if (s.rfind("UPDATE waypoint", 0) == 0) {
      EXPECT_EQ(s.rfind("UPDATE waypoint SET dtupdate2=", 0), 0u) << s;
    }
  }
  db().AddParamFloat(":t", NowLocal());
  EXPECT_EQ(value("SELECT count(*) FROM waypoint WHERE dtupdate2=:t"),
            3);  // the two points and the cp: waypoint
  TInfoStats& info = InfoForm();
  EXPECT_EQ(info.gccountadd, 0);
  EXPECT_EQ(info.wpcountadd, 0);
  EXPECT_EQ(info.logcount, 2);
  EXPECT_EQ(info.logcountign, 2);
  EXPECT_EQ(info.logcountadd, 0);
  EXPECT_EQ(info.listcountign, 1);
  auto written = statements;
  EXPECT_EQ(writesTo("geolog"), 0);
  statements = written;
  EXPECT_EQ(writesTo("geotag"), 0);
  EXPECT_EQ(value("SELECT COUNT(*) FROM geolog"), 2);
}

TEST_F(GpxImportTest, AnEmptyPersonalNoteClearsTheStoredNote) {
  TGeo g;
  g.SetID("GC12345");
  g.TagReplace("cachenote", "mine");
  importText("pq.gpx", kPocketQuery);
  EXPECT_EQ(tags("GC12345", "cachenote"), "");
}

TEST_F(ImportTest, PointWithoutExtensionBecomesAnXXCacheNamedAfterIt) {
  const char* gpx = R"(<gpx><wpt lat="50" lon="14"><name>Bench</name><cmt>nice view</cmt>
    <sym>Park</sym></wpt></gpx>)";
  importText("a.gpx", gpx);
  importText("b.gpx", gpx);
  TGeo g;
  g.LoadByGC("XX000001");
  ASSERT_NE(g.Key(), 0);
  EXPECT_EQ(g.Name(), "Bench");
  EXPECT_EQ(g.Comment(), "nice view");
  g.LoadByGC("XX000002");
  EXPECT_NE(g.Key(), 0);
}

TEST_F(ImportTest, UserWaypointIsNeverChangedByAGpxPointButCpUpdatesItsTexts) {
  TWpt u;
  u.SetDefault();
  u.SetParentID("GC5EVT");
  u.SetPrefixID("PK");
  u.SetName("Mine");
  u.SetLat("1");
  u.SetLon("2");
  u.SetFlags(0);
  u.Save();
  importText("e.gpx", R"(<gpx><wpt lat="48" lon="17"><name>GC5EVT</name><urlname>E</urlname>
    <groundspeak:cache id="5"><cp:AdditionalWaypoints>
      <cp:AdditionalWaypoint latit="48.01" longtit="17.01" WID="w1"><cp:Type>Parking Area</cp:Type>
      <cp:Name prefix="PK">Parking</cp:Name><cp:Note>n</cp:Note></cp:AdditionalWaypoint>
    </cp:AdditionalWaypoints></groundspeak:cache></wpt>
    <wpt lat="9" lon="9"><name>PK5EVT</name><desc>Other</desc><type>Waypoint|Parking Area</type></wpt></gpx>)");
  TWpt w;
  w.LoadByIDEx("PK5EVT", "");
  EXPECT_EQ(w.Lat(), "1");
  EXPECT_EQ(w.Name(), "Parking");
  EXPECT_EQ(w.Description(), "n");
}

TEST_F(ImportTest, ACachesWaypointsReimportedTogetherFindTheRowsALookUpByCodeFinds) {
  // Stored: two rows with one prefix (the first by key is the one found), a user's own waypoint, one without
  // a prefix (a code whose prefix no row has finds it by its name, the point's description).
  auto stored = [](const char* prefix, const char* name, int64_t flags) {
    TWpt w;
    w.SetDefault();
    w.SetParentID("GC7AB");
    w.SetPrefixID(prefix);
    w.SetName(name);
    w.SetLat("1");
    w.SetLon("2");
    w.SetDescription("old");
    w.SetFlags(flags);
    w.Save();
    return w.Key();
  };
  const int64_t pk = stored("PK", "", 1), pkTwin = stored("PK", "", 1), own = stored("S1", "", 0);
  const int64_t unnamed = stored("", "X", 1);
  auto point = [](const char* code, const char* desc, const char* cmt) {
    return std::string("<wpt lat=\"3\" lon=\"4\"><name>") + code + "</name><desc>" + desc + "</desc><cmt>" +
           cmt + "</cmt><type>Waypoint|Reference Point</type></wpt>";
  };
  // The parking twice (the second sees the first's write), the user's waypoint, one with a new prefix.
  importText("w.gpx",
             "<gpx><wpt lat=\"1\" lon=\"2\"><name>GC7AB</name><urlname>C</urlname>"
             "<groundspeak:cache id=\"1\"/></wpt>" +
                 point("PK7AB", "P", "first") + point("S17AB", "S", "changed") +
                 point("PK7AB", "P", "second") + point("X17AB", "X", "new") + "</gpx>");
  auto cmt = [&](int64_t key) { return text("SELECT cmt FROM waypoint WHERE key=" + std::to_string(key)); };
  EXPECT_EQ(cmt(pk), "second");
  EXPECT_EQ(cmt(pkTwin), "old");
  EXPECT_EQ(cmt(own), "old");
  EXPECT_EQ(cmt(unnamed), "new");
  EXPECT_EQ(text("SELECT x FROM waypoint WHERE key=" + std::to_string(pk)), "3");
  EXPECT_EQ(text("SELECT prefixid FROM waypoint WHERE key=" + std::to_string(unnamed)), "X1");
  EXPECT_EQ(value("SELECT COUNT(*) FROM waypoint WHERE id='GC7AB'"), 4);
}

TEST_F(ImportTest, WaypointAfterAnOSCacheTakesItsFamily) {
  importText("os.gpx", R"(<gpx><wpt lat="1" lon="2"><name>OS1234</name><urlname>O</urlname>
    <groundspeak:cache id="1"/></wpt>
    <wpt lat="1.1" lon="2.1"><name>XPK1234</name><desc>P</desc><type>Waypoint|Parking Area</type></wpt></gpx>)");
  TWpt w;
  w.SetParentID("OS1234");
  w.LoadByIDEx("PK1234", "");
  ASSERT_NE(w.Key(), 0);
  EXPECT_EQ(w.ID(), "PK1234");
  // A second import finds the same waypoint instead of adding another.
  InfoForm().Clear();
  importText("os.gpx", R"(<gpx><wpt lat="1" lon="2"><name>OS1234</name><urlname>O</urlname>
    <groundspeak:cache id="1"/></wpt>
    <wpt lat="1.1" lon="2.1"><name>XPK1234</name><desc>P</desc><type>Waypoint|Parking Area</type></wpt></gpx>)");
  EXPECT_EQ(InfoForm().wpcountadd, 0);
  EXPECT_EQ(value("SELECT COUNT(*) FROM waypoint"), 1);
}

// Grades as exporters write them: a decimal comma, and a fraction of zeros of any length, which is dropped.
TEST_F(ImportTest, GradesTakeAPointAndLoseAFractionOfZeros) {
  struct Case {
    const char* code;
    const char* given;
    const char* stored;
  } cases[] = {{"GC100A1", "1,5", "1.5"}, {"GC100B2", "3.0", "3"},   {"GC100C3", "2.00", "2"},
               {"GC100D4", "4,00", "4"},  {"GC100E5", "2.5", "2.5"}, {"GC100F6", "5", "5"}};
  std::string gpx = "<gpx>";
  for (const Case& c : cases)
    gpx += std::string("<wpt lat=\"1\" lon=\"1\"><name>") + c.code +
           "</name><urlname>x</urlname><groundspeak:cache id=\"1\"><groundspeak:difficulty>" + c.given +
           "</groundspeak:difficulty><groundspeak:terrain>" + c.given +
           "</groundspeak:terrain></groundspeak:cache></wpt>";
  importText("grades.gpx", gpx + "</gpx>");
  for (const Case& c : cases)
    EXPECT_EQ(
        text(std::string("SELECT difficulty || '|' || terrain FROM geocache WHERE id='") + c.code + "'"),
        std::string(c.stored) + "|" + c.stored)
        << c.given;
}

TEST_F(ImportTest, FullPocketQueryIsListedOnlyAtItsLimit) {
  for (int n : {999, 1000}) {
    std::string gpx = "<gpx version=\"1.1\"><metadata><name>Big</name></metadata>";
    for (int i = 0; i < n; ++i)
      gpx += "<wpt lat=\"1\" lon=\"1\"><name>GC" + std::to_string(10000 + i) +
             "</name><urlname>x</urlname><sym>Geocache</sym></wpt>";
    gpx += "<wpt lat=\"1\" lon=\"1\"><name>GC10000-2</name><type>Waypoint|Parking Area</type></wpt></gpx>";
    InfoForm().Clear();
    importText("big.gpx", gpx);
    bool full = false;
    for (const auto& l : InfoForm().FileList)
      full |= l == "Full PQ: Big (1000)";
    EXPECT_EQ(full, n == 1000) << n;
  }
}

// A cache as a pocket query writes it, with the coordinates and the time given.
std::string cacheWpt(const std::string& code, const std::string& lat, const std::string& lon,
                     const std::string& time = "") {
  return "<wpt lat=\"" + lat + "\" lon=\"" + lon + "\"><name>" + code + "</name>" +
         (time.empty() ? "" : "<time>" + time + "</time>") +
         "<urlname>x</urlname><sym>Geocache</sym><groundspeak:cache id=\"1\"><groundspeak:name>x"
         "</groundspeak:name></groundspeak:cache></wpt>";
}

// Values no cache can have: coordinates that are no number, infinite or out of range are not stored (the
// record and its spatial-index box keep what they had, and agree), and dates that cannot be are no date.
TEST_F(ImportTest, ImpossibleCoordinatesAndDatesAreNotStored) {
  importText("old.gpx", "<gpx>" + cacheWpt("GC100B2", "50.5", "14.25", "2020-06-01T10:00:00") + "</gpx>");
  const std::string hiddenBefore = text("SELECT dthidden FROM geocache WHERE id='GC100B2'");
  InfoForm().Clear();
  importText("bad.gpx", "<gpx>" + cacheWpt("GC100A1", "NaN", "14") + cacheWpt("GC100B2", "95.5", "-200.25") +
                            cacheWpt("GC100C3", "49", "1e999") + cacheWpt("GC100D4", "-inf", "16") +
                            cacheWpt("GC100E5", "-90", "180") + cacheWpt("GC100H8", "90.000000000001", "16") +
                            cacheWpt("GC100J9", "-89.999999999999", "-180.000000000000") +
                            cacheWpt("GC100K2", "12.", "1234.5") +
                            cacheWpt("GC100F6", "49", "16", "0000-00-00") +
                            cacheWpt("GC100G7", "49", "16", "9999-12-31T24:00:00") + "</gpx>");
  struct Want {
    const char* code;
    const char* x;
    const char* y;
  } wants[] = {{"GC100A1", "0", "0"},
               {"GC100B2", "50.5", "14.25"},
               {"GC100C3", "0", "0"},
               {"GC100D4", "0", "0"},
               {"GC100E5", "-90", "180"}};
  for (const Want& w : wants) {
    const std::string where = " WHERE id='" + std::string(w.code) + "'";
    EXPECT_EQ(text("SELECT x FROM geocache" + where), w.x) << w.code;
    EXPECT_EQ(text("SELECT y FROM geocache" + where), w.y) << w.code;
    EXPECT_EQ(
        value("SELECT count(*) FROM coord_index c JOIN geocache g ON g.key=c.key WHERE g.id='" +
              std::string(w.code) +
              "' AND abs(c.minX - CAST(g.x AS REAL)) < 0.001 AND abs(c.minY - CAST(g.y AS REAL)) < 0.001"),
        1)
        << w.code;
  }
  EXPECT_EQ(warningLines(), (std::vector<std::string>{
                                "#GC100A1: Impossible coordinates not stored (NaN, 14)",
                                "#GC100B2: Impossible coordinates not stored (95.5, -200.25)",
                                "#GC100C3: Impossible coordinates not stored (49, 1e999)",
                                "#GC100D4: Impossible coordinates not stored (-inf, 16)",
                                "#GC100H8: Impossible coordinates not stored (90.000000000001, 16)",
                                "#GC100K2: Impossible coordinates not stored (12., 1234.5)",
                            }));

  // No date is what a record without a time element gets, never today or 1899-12-30.
  EXPECT_EQ(text("SELECT dthidden FROM geocache WHERE id='GC100B2'"), hiddenBefore);
  const std::string noDate = text("SELECT dthidden FROM geocache WHERE id='GC100A1'");
  EXPECT_EQ(text("SELECT dthidden FROM geocache WHERE id='GC100F6'"), noDate);
  EXPECT_EQ(text("SELECT dthidden FROM geocache WHERE id='GC100G7'"), noDate);
}

// The additional waypoints of a cache element follow the same rule: a position that cannot be is not stored,
// and the waypoint keeps the one it had.
TEST_F(ImportTest, AdditionalWaypointsWithImpossibleCoordinatesKeepTheirPosition) {
  auto cache = [](const std::string& lat, const std::string& lon) {
    return "<gpx><wpt lat=\"50\" lon=\"14\"><name>GC100A1</name><urlname>x</urlname>"
           "<groundspeak:cache id=\"1\"><cp:AdditionalWaypoints>"
           "<cp:AdditionalWaypoint latit=\"" +
           lat + "\" longtit=\"" + lon +
           "\" WID=\"\"><cp:Type>Parking Area</cp:Type><cp:Name prefix=\"PK\">Parking</cp:Name>"
           "</cp:AdditionalWaypoint></cp:AdditionalWaypoints></groundspeak:cache></wpt></gpx>";
  };
  importText("cp.gpx", cache("50.5", "14.5"));
  const std::string where = " FROM waypoint WHERE id='GC100A1' AND prefixid='PK'";
  ASSERT_EQ(text("SELECT x || '|' || y" + where), "50.5|14.5");
  for (const auto& [lat, lon] : std::vector<std::pair<std::string, std::string>>{
           {"95", "14"}, {"50", "1e999"}, {"NaN", "14"}, {"-inf", "14"}}) {
    InfoForm().Clear();
    importText("cp.gpx", cache(lat, lon));
    EXPECT_EQ(text("SELECT x || '|' || y" + where), "50.5|14.5") << lat << " " << lon;
    EXPECT_EQ(
        value("SELECT count(*) FROM wpt_coord_index c JOIN waypoint w ON w.key=c.key WHERE w.id='GC100A1' "
              "AND abs(c.minX - 50.5) < 0.001 AND abs(c.minY - 14.5) < 0.001"),
        1);
    EXPECT_EQ(warningLines(), std::vector<std::string>{"#PK100A1: Impossible coordinates not stored (" + lat +
                                                       ", " + lon + ")"});
  }
}

// A cache whose code cannot be stored (far too long, or with a character no code has) is a failed record of
// the result window, shown shortened; the records around it are imported.
TEST_F(ImportTest, ACacheWhoseCodeCannotBeStoredIsAFailedRecord) {
  const std::string huge = "GC" + std::string(1 << 20, 'A');
  importText("codes.gpx", "<gpx>" + cacheWpt("GC100A1", "49", "16") + cacheWpt(huge, "49", "16") +
                              cacheWpt("GC 12", "49", "16") + cacheWpt("GC100B2", "49", "16") + "</gpx>");
  const std::string shown = "GC" + std::string(38, 'A') + "...";
  EXPECT_EQ(warningLines(),
            (std::vector<std::string>{
                "#" + shown + ": The cache code cannot be stored; the record was not imported",
                "#GC 12: The cache code cannot be stored; the record was not imported",
            }));
  EXPECT_EQ(InfoForm().ErrList, (std::vector<std::string>{shown, "GC 12"}));
  EXPECT_EQ(value("SELECT count(*) FROM geocache"), 2);
}

TEST_F(ImportTest, ProgramAndGsakExtensionsSetTagsNoteFoundAndSpoilers) {
  importText("hx.gpx", R"(<gpx version="1.1"><wpt lat="1" lon="2"><name>GC4TAG</name>
    <link href="http://x"><text>Tagged</text></link>
    <extensions>
      <gpxh:HarlixExtension>
        <gpxh:Comment>my comment</gpxh:Comment>
        <gpxh:Found>2023-06-01T14:30:00</gpxh:Found>
        <gpxh:Tags><gpxh:Tag Category=" trip ">Alps</gpxh:Tag><gpxh:Tag Category="trip">Tatra</gpxh:Tag>
          <gpxh:Tag Category="">ignored</gpxh:Tag></gpxh:Tags>
      </gpxh:HarlixExtension>
      <gsak:wptExtension>
        <gsak:FavPoints>x</gsak:FavPoints>
        <gsak:IsPremium>False</gsak:IsPremium>
        <gsak:CacheImages><gsak:CacheImage><gsak:iname>Spoiler  one</gsak:iname>
          <gsak:idescription>the   tree</gsak:idescription><gsak:iimage>a/b.jpg</gsak:iimage></gsak:CacheImage>
        </gsak:CacheImages>
      </gsak:wptExtension>
      <groundspeak:cache id="9"><groundspeak:long_description html="True">Text</groundspeak:long_description>
      </groundspeak:cache>
    </extensions></wpt></gpx>)");
  TGeo g;
  g.LoadByGC("GC4TAG");
  ASSERT_NE(g.Key(), 0);
  EXPECT_EQ(g.Name(), "Tagged");
  EXPECT_EQ(g.Comment(), "my comment");
  EXPECT_EQ(geodate(g.Found()), "20230601");
  EXPECT_EQ(tags("GC4TAG", "trip"), "Alps\r\nTatra");
  EXPECT_EQ(tags("GC4TAG", "PMO"), "");
  EXPECT_EQ(tags("GC4TAG", "favorites"), "");  // not a number: unknown
  const std::string url = "https://img.geocaching.com/cache/a/b.jpg";
  EXPECT_EQ(tags("GC4TAG", "gcimage"), "<a href=\"" + url + "\">Spoiler one</a>the tree");
  EXPECT_EQ(g.LongDescription(), "Text<p><hr><strong>Spoiler:</strong><br><!-- spoiler --><p><a href=\"" +
                                     url + "\">Spoiler  one</a><br>the   tree<br><img src=\"" + url + "\">");
}

TEST_F(ImportTest, LogWithoutServiceIdNeverMatchesAnotherCachesLog) {
  auto cache = [](const char* code) {
    return std::string("<wpt lat=\"1\" lon=\"2\"><name>") + code +
           "</name><urlname>n</urlname><groundspeak:cache id=\"1\"><groundspeak:logs><groundspeak:log "
           "id=\"0\">"
           "<groundspeak:date>2024-01-01T00:00:00</groundspeak:date><groundspeak:type>Found "
           "it</groundspeak:type>"
           "<groundspeak:text>TFTC</groundspeak:text></groundspeak:log></groundspeak:logs></"
           "groundspeak:cache></wpt>";
  };
  std::string gpx = "<gpx>" + cache("GC1AAA") + cache("GC1BBB") + "</gpx>";
  importText("a.gpx", gpx);
  EXPECT_EQ(value("SELECT COUNT(*) FROM geolog WHERE id='GC1AAA'"), 1);
  EXPECT_EQ(value("SELECT COUNT(*) FROM geolog WHERE id='GC1BBB'"), 1);
  InfoForm().Clear();
  importText("a.gpx", gpx);
  EXPECT_EQ(InfoForm().logcountign, 2);
  EXPECT_EQ(value("SELECT COUNT(*) FROM geolog"), 2);
}

// A log is looked up by its id as the file writes it and stored under it: an id with blanks around it is
// another log than the one without, so neither takes the other's row; a blank id or "0" with blanks is no
// id, and such a log is known again by its content. A second import changes nothing.
TEST_F(ImportTest, ALogIdWithBlanksIsNotAnotherCachesLog) {
  auto cache = [](const char* code, const char* id, const char* text) {
    return std::string("<wpt lat=\"1\" lon=\"2\"><name>") + code +
           "</name><urlname>n</urlname><groundspeak:cache id=\"1\"><groundspeak:logs><groundspeak:log id=\"" +
           id + "\"><groundspeak:date>2024-01-01T00:00:00</groundspeak:date><groundspeak:type>Found it" +
           "</groundspeak:type><groundspeak:text>" + text +
           "</groundspeak:text></groundspeak:log></groundspeak:logs></groundspeak:cache></wpt>";
  };
  const std::string gpx = "<gpx>" + cache("GC1AAA", "500", "first") + cache("GC1BBB", " 500 ", "second") +
                          cache("GC1CCC", " 0 ", "third") + cache("GC1DDD", " ", "fourth") + "</gpx>";
  const std::string rows =
      "SELECT group_concat(id || ':[' || gs_logid || ']', ' ') FROM (SELECT * FROM geolog "
      "ORDER BY id)";
  const char* want = "GC1AAA:[500] GC1BBB:[ 500 ] GC1CCC:[ 0 ] GC1DDD:[ ]";
  importText("a.gpx", gpx);
  EXPECT_EQ(text(rows), want);
  InfoForm().Clear();
  importText("a.gpx", gpx);
  EXPECT_EQ(text(rows), want);
  EXPECT_EQ(InfoForm().logcountign, 4);
}

TEST(AttributeTableTest, LookupsTakeTheFirstRowAndIgnoreCase) {
  size_t n = 0;
  AttributeTable(n);
  EXPECT_EQ(n, 115u);
  EXPECT_EQ(AttributeIDToIcon("-1"), "dogs-no");
  EXPECT_EQ(AttributeIDToIcon("18"), "snakes-yes");
  EXPECT_EQ(AttributeToIcon("Dogs"), "dogs-yes");
  EXPECT_EQ(AttributeToIcon("no dogs"), "dogs-no");
  EXPECT_EQ(AttributeToIcon("snomobiles allowed"), "snowmobiles-yes");
  EXPECT_EQ(AttributeToIcon("cliffs/falling rocks  nearby"), "cliff-yes");
  EXPECT_EQ(IconToAttributeID("DOGS-NO"), "-1");
  EXPECT_EQ(IconToAttributeID("nothing"), "");
  EXPECT_EQ(IconToAttributeWEB("rv-yes"), "truck driver\\rv accessible");
  EXPECT_EQ(IconToAttributePQ("hqsolutionchecker-yes"), "geocaching.com solution checker");
}

}  // namespace
}  // namespace hx::test

namespace hx::test {
namespace {

// Field look-up by name: the exact (prefixed) name first, the local name as the fallback, and siblings of the
// same length that differ only at the start or only at the end are told apart.
TEST(ElementLookupTest, ExactNameWinsLocalNameIsTheFallbackAndSameLengthNamesDiffer) {
  TXmlNode cache;
  for (const char* n : {"xroundspeak:type", "groundspeak:name", "type", "groundspeak:log", "log", "log"}) {
    auto c = std::make_unique<TXmlNode>();
    c->SetName(n);
    c->text = std::string("<") + n + ">";
    cache.children.push_back(std::move(c));
  }
  struct Case {
    const char* name;
    const char* text;  // nullptr: not found
  } cases[] = {
      {"groundspeak:name", "<groundspeak:name>"},
      {"groundspeak:type", "<type>"},  // "xroundspeak:type" differs only in the first byte
      {"groundspeak:nams", nullptr},
      {"groundspeak:date", nullptr},
      {"type", "<type>"},
      {"", nullptr},
  };
  // The same answers whether the children's names were noted (a prepared record) or not.
  for (bool noted : {false, true}) {
    if (noted)
      cache.NoteChildNames();
    ASSERT_EQ(cache.childNames != 0, noted);
    for (const Case& c : cases) {
      const TXmlNode* e = FindElement2(&cache, c.name);
      ASSERT_EQ(e != nullptr, c.text != nullptr) << c.name << (noted ? " noted" : "");
      if (e) {
        EXPECT_EQ(e->text, c.text) << c.name;
      }
    }
    EXPECT_EQ(ChildElements(&cache, "groundspeak:log").size(), 1u);  // the prefixed one hides the local ones
    EXPECT_EQ(ChildElements(&cache, "cp:log").size(), 2u);
    EXPECT_TRUE(ChildElements(&cache, "groundspeak:logs").empty());
  }
  EXPECT_EQ(FindElement2(nullptr, "type"), nullptr);
}

// Every kind of line break becomes one CR LF; a CR LF pair stays one break, LF CR is two.
TEST(LineBreakTest, EveryBreakBecomesOneCrLf) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\rb", "a\r\nb"},
      {"\n\r", "\r\n\r\n"},
      {"end\r", "end\r\n"},
      {"\r\n\r\n", "\r\n\r\n"},
      {"x\n\ny", "x\r\n\r\ny"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CRLF(c.in), c.out) << c.in;
}

// Rows deleted outside the program can leave their index entries behind, and a new row may take their key:
// its own entry replaces the stale one.
TEST_F(ImportTest, ANewRowReplacesAStaleIndexEntryUnderItsKey) {
  db().ExecSQL("INSERT INTO coord_index VALUES (1, 10, 10.5, 20, 20.5)");
  db().ExecSQL("INSERT INTO wpt_coord_index VALUES (1, 10, 10.5, 20, 20.5)");
  importText("stale.gpx", "<gpx>" + cacheWpt("GC5EVT", "48", "17") +
                              "<wpt lat=\"9\" lon=\"8\"><name>PK5EVT</name><desc>P</desc>"
                              "<type>Waypoint|Parking Area</type></wpt></gpx>");
  ASSERT_EQ(value("SELECT key FROM geocache WHERE id='GC5EVT'"), 1);
  ASSERT_EQ(value("SELECT group_concat(key) FROM waypoint"), 1);
  EXPECT_EQ(text("SELECT group_concat(CAST(minX AS INT) || ',' || CAST(minY AS INT)) FROM coord_index"),
            "48,17");
  EXPECT_EQ(text("SELECT group_concat(CAST(minX AS INT) || ',' || CAST(minY AS INT)) FROM wpt_coord_index"),
            "9,8");
}

// A new cache's logs go in together, yet each sees the ones before it: a service id given twice names one
// row (the later log's values), a log without an id equal to an earlier one of the cache is not stored again,
// and the found date is the latest find's.
TEST_F(ImportTest, ANewCachesLogsSeeTheLogsBeforeThemInTheSameCache) {
  auto log = [](const char* id, const char* date, const char* type, const char* text) {
    return std::string("<groundspeak:log id=\"") + id + "\"><groundspeak:date>" + date +
           "T12:00:00</groundspeak:date><groundspeak:type>" + type +
           "</groundspeak:type><groundspeak:finder id=\"9\">F</groundspeak:finder><groundspeak:text>" + text +
           "</groundspeak:text></groundspeak:log>";
  };
  auto cache = [](const char* code, const std::string& logs) {
    return std::string("<wpt lat=\"50\" lon=\"14\"><name>") + code +
           "</name><urlname>n</urlname><groundspeak:cache id=\"1\"><groundspeak:logs>" + logs +
           "</groundspeak:logs></groundspeak:cache></wpt>";
  };
  importText("dup.gpx", "<gpx>" +
                            cache("GC7DUP", log("501", "2024-01-03", "Found it", "first") +
                                                log("0", "2024-01-02", "Write note", "note") +
                                                log("501", "2024-01-04", "Found it", "second") +
                                                log("0", "2024-01-02", "Write note", "note") +
                                                log("502", "2024-01-01", "Write note", "last")) +
                            "</gpx>");
  EXPECT_EQ(text("SELECT group_concat(key || ':' || gs_logid || ':' || dt, ' ') FROM (SELECT * FROM geolog "
                 "ORDER BY key)"),
            "1:501:20240104 2:0:20240102 3:502:20240101");
  EXPECT_EQ(InfoForm().logcount, 5);
  EXPECT_EQ(InfoForm().logcountadd, 3);
  EXPECT_EQ(InfoForm().logcountign, 1);
  EXPECT_EQ(value("SELECT dtlast FROM geocache WHERE id='GC7DUP'"), 20240104);

  writesTo("geolog");
  importText("three.gpx", "<gpx>" +
                              cache("GC7TRE", log("601", "2024-02-03", "Write note", "a") +
                                                  log("602", "2024-02-02", "Write note", "b") +
                                                  log("603", "2024-02-01", "Write note", "c")) +
                              "</gpx>");
  EXPECT_EQ(writesTo("geolog"), 1);
  EXPECT_EQ(value("SELECT count(*) FROM geolog WHERE id='GC7TRE'"), 3);
}

// A new cache's row goes in after its logs, with the date of their latest find; a GSAK comment among the logs
// reads the row, which is then written before it and the later finds move the date as on a stored cache.
TEST_F(ImportTest, ANewCachesRowGoesInOnceWithItsLogsLatestFind) {
  auto log = [](const char* id, const char* finder, const char* date, const char* type) {
    return std::string("<groundspeak:log id=\"") + id + "\"><groundspeak:date>" + date +
           "T12:00:00</groundspeak:date><groundspeak:type>" + type +
           "</groundspeak:type><groundspeak:finder id=\"9\">" + finder +
           "</groundspeak:finder><groundspeak:text>t" + id + "</groundspeak:text></groundspeak:log>";
  };
  auto cache = [](const char* code, const std::string& logs) {
    return std::string("<wpt lat=\"50\" lon=\"14\"><name>") + code +
           "</name><urlname>n</urlname><groundspeak:cache id=\"1\"><groundspeak:logs>" + logs +
           "</groundspeak:logs></groundspeak:cache></wpt>";
  };
  struct Case {
    const char* code;
    std::string logs;
    int64_t dtlast;
    int cacheWrites;  // statements that wrote the cache row
    const char* comment;
  } cases[] = {
      {"GC7FA1",
       log("701", "F", "2024-03-01", "Found it") + log("702", "F", "2024-03-05", "Attended") +
           log("703", "F", "2024-03-09", "Write note"),
       20240305, 1, ""},
      {"GC7FA2", log("711", "F", "2024-03-01", "Write note"), 0, 1, ""},
      {"GC7FA3",
       log("721", "F", "2024-03-07", "Found it") + log("-2", "GSAK", "2024-03-02", "Write note") +
           log("722", "F", "2024-03-03", "Found it"),
       20240307, 3, "t-2"},  // the INSERT, the comment, the logs' date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    writesTo("geocache");
    importText(std::string(c.code) + ".gpx", "<gpx>" + cache(c.code, c.logs) + "</gpx>");
    EXPECT_EQ(writesTo("geocache"), c.cacheWrites);
    EXPECT_EQ(
        text(std::string("SELECT typeof(dtlast) || ':' || dtlast FROM geocache WHERE id='") + c.code + "'"),
        "integer:" + std::to_string(c.dtlast));
    TGeo g;
    g.LoadByGC(c.code);
    EXPECT_EQ(g.Comment(), c.comment);
  }
}

}  // namespace
}  // namespace hx::test

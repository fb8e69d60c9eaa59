/*
 * Feeds the importer the forms a waymark can arrive in (a saved HTML list page, a single HTML
 * page, an XML data set and GPX waypoints) and checks what ends up stored and reported. Two
 * builders write the HTML pages from string pieces, mixing in entities, control characters and
 * links that the reader has to clean or take apart. Each test passes such text to importText, then
 * reads the geocache rows back through the fixture's helpers and compares them with the result
 * window's lines and counters. Warnings add up in that window over the imports of one test, so a
 * test either looks at the last one or clears the window first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/geo/geo.h"
#include "core/util/dates.h"
#include "services/import/importwm.h"
#include "tests/services/import/import_fixture.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;

// They differ in the last digit only, so the comparison with kGuid1 also notices a row that was
// given its neighbour's value.
const char* const kGuid1 = "0a1b2c3d-0000-4000-8000-000000000001";
const char* const kGuid2 = "0a1b2c3d-0000-4000-8000-000000000002";
const char* const kGuid3 = "0a1b2c3d-0000-4000-8000-000000000003";

// The fields go into the page as they are, without escaping. A caller therefore writes entities
// itself ("Third &amp; last") and can also place raw markup or an empty guid.
struct ListRow {
  std::string code, guid, name, location;
};

// A saved list page as the reader expects it: a map script whose points come before the codes they belong
// to, then the table with one row per waymark, the markers in their order.
std::string listPage(const std::vector<ListRow>& rows) {
  // The centre is written with GLatLng as well, so the page holds one point more than it has rows.
  // The reader must not hand 49.0, 15.0 to the first waymark.
  std::string page = "<html><head><script>map.setCenter(new GLatLng(49.0, 15.0), 7);\n";
  // std::to_string writes six decimals, so the page holds "50.125000", and the tests expect
  // exactly this text in x.
  double lat = 50.125;
  for (const auto& r : rows) {
    page += "var p = new GLatLng(" + std::to_string(lat) + ", 14.5); addMarker(p, '" + r.code + "');\n";
    // One whole degree per row: a position shifted by one row would show up as 51.125000 in place
    // of 50.125000.
    lat += 1;
  }
  page += "</script></head><body><table class='wmd'>\n";
  for (const auto& r : rows) {
    // Each cell carries something to cut away or decode: the guid is followed by "&amp;x=1", the
    // description holds an entity and a control character, and the waymark's type appears only as
    // the title of an image.
    page += "<tr class='wmd_row'><td><input type='checkbox' id='wmchk" + r.code +
            "'></td>"
            "<td class='wmd_img'><img src='https://img.example/wm/small/" +
            r.code +
            ".jpg'></td>"
            "<td><a class='wmd_imglink' href='https://wm.example/waymarks/" +
            r.code +
            "'>more</a>"
            "<a href='https://wm.example/logs/add.aspx?guid=" +
            r.guid +
            "&amp;x=1'>log</a></td>"
            "<td class='wmd_namebold'><img title='Water Towers' width='16' src='t.gif'>"
            "<a href='https://wm.example/waymarks/" +
            r.code + "'>" + r.name +
            "</a></td>"
            "<td><div class='wmd_desc'>A tower &amp; a tank\x01</div>"
            "<span class='wmd_submitter'>by <a href='https://wm.example/users/profile.aspx?u=1'>Tom &amp; "
            "Jerry</a></span>"
            "<span class='wmd_location'><b>Location:</b> " +
            r.location +
            "</span>"
            "<span class='wmd_created'><b>Created:</b> 2021-03-04</span>"
            "<span class='wmd_lastvisited'><b>Last visited:</b> 2022-07-08</span></td></tr>\n";
  }
  return page + "</table></body></html>";
}

// The code is used twice, in the gallery link and in wm_code, where blanks surround it. The short
// text starts with a byte order mark and ends with a control character, and the long text is
// escaped twice, so that each cleaning step has something to do.
std::string singlePage(const std::string& code, const std::string& guid = kGuid1) {
  return "<html><body><div id=\"waymark_details\">"
         "<div id=\"wm_photo\"><a><img src='https://img.example/waymarking/display/abc.jpg'></a></div>"
         "<a id=\"wm_gallerylink\" href=\"https://wm.example/gallery/" +
         code +
         "\">Gallery</a>"
         "<div id=\"detailsright\">"
         "<div id=\"wm_name\"><h1>Old Bridge &amp; Mill</h1></div>"
         "<div id=\"wm_category\"><a href='/cat'>Bridges</a></div>"
         "<div id=\"wm_postedby\"><img src='u.gif'><a "
         "href='https://wm.example/users/profile.aspx?u=2'>Ann</a></div>"
         "<div id=\"wm_coordinates\"><span>N 50° 05.000 E 014° 25.000</span></div>"
         "<div id=\"wm_quickdesc\"><div class='q'>\xEF\xBB\xBFShort &amp; <b>sweet</b>\x02</div></div>"
         "<div id=\"wm_location\"><span>Tyrol, Austria</span></div>"
         "<div id=\"wm_datelisted\"><span>2020-02-03 10:00</span></div>"
         "<div id=\"wm_code\"><span> " +
         code +
         " </span></div>"
         "<div id=\"wm_longdesc\"><div><p>Built in 1850 &amp;lt;old&amp;gt;</p></div></div>"
         "<div id=\"wm_loginstructions\">Post a photo &amp; a note</div>"
         "</div><div id=\"dynamiclinks\"><a href='https://wm.example/logs/add.aspx?guid=" +
         guid + "&amp;z=1'>log</a></div></div></body></html>";
}

class WaymarkTest : public ImportTest {
 protected:
  // The columns argument is pasted in as one SQL expression. Joining with || gives NULL as soon as
  // one part is NULL, so an expected "Germany|" also proves that the state is stored as an empty
  // text and not as NULL.
  std::string row(const std::string& code, const std::string& columns) {
    return text("SELECT " + columns + " FROM geocache WHERE id='" + code + "'");
  }
  std::string shortDesc(const std::string& code) {
    TGeo g;
    g.LoadByGC(code);
    return g.ShortDescription();
  }
  std::string longDesc(const std::string& code) {
    TGeo g;
    g.LoadByGC(code);
    return g.LongDescription();
  }
  // Compares whole lines, so the expected text must include the "<br>" and, for the ID and GUID
  // lines, the "\r\n" after it.
  bool detailed(const std::string& line) {
    const auto& d = InfoForm().Details;
    return std::find(d.begin(), d.end(), line) != d.end();
  }
};

TEST_F(WaymarkTest, AListPageStoresEachRowWithItsMapPosition) {
  // The three locations cover the split into state and country: "Tyrol, Austria" has one comma,
  // "Germany" has none and leaves the state empty, and " Utah , United States, US" is split at the
  // first comma only and trimmed, giving "Utah" and "United States, US".
  importText("list.html", listPage({{"WM1AB", kGuid1, "First", "Tyrol, Austria"},
                                    {"WM2CD", kGuid2, "Second", "Germany"},
                                    {"WM3EF", kGuid3, "Third &amp; last", " Utah , United States, US"}}));
  EXPECT_EQ(value("SELECT count(*) FROM geocache"), 3);
  // The page names neither a size nor a status; Virtual and 0 are what the import fills in for a
  // waymark.
  EXPECT_EQ(row("WM1AB", "name||'|'||author||'|'||cachetype||'|'||cachesize||'|'||cachestatus||'|'||guid"),
            std::string("First|Tom & Jerry|Water Towers|Virtual|0|") + kGuid1);
  EXPECT_EQ(row("WM1AB", "country||'|'||state||'|'||dthidden||'|'||dtlast"),
            "Austria|Tyrol|20210304|20220708");
  EXPECT_EQ(row("WM2CD", "country||'|'||state"), "Germany|");
  EXPECT_EQ(row("WM3EF", "name||'|'||country||'|'||state"), "Third & last|United States, US|Utah");
  // The first and the third row are checked, so both a wrong start and a drift along the list are
  // noticed.
  EXPECT_EQ(row("WM1AB", "x||'|'||y"), "50.125000|14.5");
  EXPECT_EQ(row("WM3EF", "x||'|'||y"), "52.125000|14.5");
  // The short description is put together: the small picture, linked to the waymark's page, goes
  // before the row's text, which has lost its \x01 and has its entity decoded.
  EXPECT_EQ(
      shortDesc("WM2CD"),
      "<a href=\"https://wm.example/waymarks/WM2CD\"><img src=\"https://img.example/wm/small/WM2CD.jpg\" "
      "align=\"left\"></a>A tower & a tank");
  EXPECT_EQ(tags("WM2CD", "import"), "list.html");
  EXPECT_TRUE(detailed("Type: HTML waymark set<br>"));
  EXPECT_TRUE(detailed("<b>OK</b><br>"));
  EXPECT_TRUE(warningLines().empty());
  EXPECT_EQ(InfoForm().gccountadd, 3);
  EXPECT_EQ(InfoForm().listcountadd, 3);
}

TEST_F(WaymarkTest, TheFirstPointOfTheMapBelongsToTheFirstRow) {
  // No map centre before the markers: the page's first point is the first row's own.
  std::string page =
      listPage({{"WM1AB", kGuid1, "First", "Austria"}, {"WM2CD", kGuid2, "Second", "Austria"}});
  // Must repeat the line written by listPage exactly. If the two drift apart, find returns npos
  // and erase throws, so the test cannot pass with the centre still in the page.
  const std::string centre = "map.setCenter(new GLatLng(49.0, 15.0), 7);\n";
  page.erase(page.find(centre), centre.size());
  importText("list.html", page);
  // A reader that took the first point for the centre in every page would store 51.125 here.
  EXPECT_EQ(row("WM1AB", "x||'|'||y"), "50.125000|14.5");
  EXPECT_EQ(row("WM2CD", "x||'|'||y"), "51.125000|14.5");
}

TEST_F(WaymarkTest, AnInvalidRowEndsTheListAndIsReported) {
  // The bad row, one without a guid, stands in the middle: the row before it stays stored, and the
  // one after it is not imported although it is valid.
  importText("bad.htm", listPage({{"WM1AB", kGuid1, "First", "X"},
                                  {"WM2CD", "", "Second", "X"},
                                  {"WM3EF", kGuid3, "Third", "X"}}));
  EXPECT_EQ(value("SELECT count(*) FROM geocache"), 1);
  EXPECT_EQ(row("WM1AB", "name"), "First");
  EXPECT_EQ(warningLines(), std::vector<std::string>{"#bad.htm: Parsing error"});
  EXPECT_TRUE(detailed("<b>Parsing Error!</b><br>"));
  EXPECT_TRUE(detailed("GUID: <br>\r\n"));
  // The closing OK line must be missing, since the list was not read to its end.
  EXPECT_FALSE(detailed("<b>OK</b><br>"));
}

// The result window shows its lines as HTML: what a page gives as a code is shown as text, never as markup.
TEST_F(WaymarkTest, AnInvalidCodeIsShownAsText) {
  // The code sits raw inside the attributes of the page, so the escaping seen in the ID line below
  // is done by the import and not by the test.
  importText("bad.htm", listPage({{"<img src=x>WM&1", kGuid1, "First", "X"}}));
  EXPECT_EQ(warningLines(), std::vector<std::string>{"#bad.htm: Parsing error"});
  EXPECT_TRUE(detailed("ID: &lt;img src=x&gt;WM&amp;1<br>\r\n"));
  EXPECT_EQ(value("SELECT count(*) FROM geocache"), 0);
}

TEST_F(WaymarkTest, ASinglePageStoresTheWaymarkWithItsTexts) {
  importText("one.html", singlePage("WM7XY"));
  // The listing date carries a time, "2020-02-03 10:00", of which only the day is stored.
  EXPECT_EQ(row("WM7XY",
                "name||'|'||author||'|'||cachetype||'|'||cachesize||'|'||country||'|'||state||'|'||dthidden"),
            "Old Bridge & Mill|Ann|Bridges|Virtual|Austria|Tyrol|20200203");
  EXPECT_EQ(row("WM7XY", "guid"), kGuid1);
  TGeo g;
  g.LoadByGC("WM7XY");
  // The page gives degrees and minutes: N 50° 05.000 becomes 50 + 5/60, about 50.0833. The
  // division is not exact in binary, hence a tolerance instead of equality.
  EXPECT_NEAR(static_cast<double>(g.LatNum()), 50 + 5.0 / 60, 1e-9);
  EXPECT_NEAR(static_cast<double>(g.LonNum()), 14 + 25.0 / 60, 1e-9);
  // The picture's address is changed from display to small, and the link leads to the gallery. Of
  // the quick description the inner markup stays, while the enclosing div, the byte order mark and
  // the \x02 are gone.
  EXPECT_EQ(shortDesc("WM7XY"),
            "<a href=\"https://wm.example/gallery/WM7XY\"><img "
            "src=\"https://img.example/waymarking/small/abc.jpg\" "
            "align=\"left\"></a>Short & <b>sweet</b>");
  // Decoded twice: the page's escaped text shows as markup.
  EXPECT_EQ(longDesc("WM7XY"), "<p>Built in 1850 <old></p><br>Post a photo & a note");
  EXPECT_TRUE(detailed("Type: HTML waymark listing<br>"));
  EXPECT_TRUE(warningLines().empty());
}

TEST_F(WaymarkTest, PagesThatCannotBeStoredAreReportedAndStoreNothing) {
  // Apart from its code the page is complete, so the GC prefix alone makes it an unknown file.
  importText("code.html", singlePage("GC12345"));
  EXPECT_EQ(warningLines(), std::vector<std::string>{"#code.html: Unknown file"});
  importText("guid.html", singlePage("WM7XY", "not-a-guid"));
  EXPECT_EQ(warningLines().back(), "#guid.html: Unknown file");
  // The refused text is not repeated; the GUID line stays empty.
  EXPECT_TRUE(detailed("GUID: <br>\r\n"));
  importText("other.html", "<html><body>nothing of ours</body></html>");
  EXPECT_EQ(warningLines().back(), "#other.html: Unknown file");
  // A page above 20 MB is refused unread.
  std::string big = listPage({{"WM1AB", kGuid1, "First", "X"}});
  // Spaces after a valid page change nothing but its length, which makes the size the only ground
  // for refusing it.
  big += std::string(kMaxWaymarkPageBytes, ' ');
  importText("big.html", big);
  EXPECT_EQ(warningLines().back(), "#big.html: The page is too large to be imported (over 20 MB)");
  // Counted once at the end, this covers all four files of the test.
  EXPECT_EQ(value("SELECT count(*) FROM geocache"), 0);
}

TEST_F(WaymarkTest, DataSetRecordsNeedACodeAndAPosition) {
  // The image server's address comes from this file in the program directory, so the file and
  // ProgDir must both be in place before the import.
  env_.writeFile("prog/harlixboot.ini", "[import]\nWaymarkImageServer=https://img.test/\n");
  const std::string savedProg = ProgDir();
  ProgDir() = env_.path("prog").string();
  // Three records, of which only the first is complete: the second has no latitude, and the third
  // has a position but a GC code.
  importText("set.xml",
             "<?xml version=\"1.0\"?><WaymarkDataSet>"
             "<Waymark><WMCode>WM1AB</WMCode><Name>Tower</Name><OwnerName>Eve</OwnerName>"
             "<Latitude>50.5</Latitude><Longitude>14.25</Longitude><Description>Short</Description>"
             "<CategoryName>Towers</CategoryName><DefaultImageFileName>p.jpg</DefaultImageFileName>"
             "<LongDescription>Long</LongDescription><DateCreated>2019-01-02T00:00:00</DateCreated>"
             "<DateLastVisited>2020-03-04T00:00:00</DateLastVisited></Waymark>"
             "<Waymark><WMCode>WM2CD</WMCode><Name>No latitude</Name><Longitude>14</Longitude></Waymark>"
             "<Waymark><WMCode>GC1AB</WMCode><Latitude>1</Latitude><Longitude>1</Longitude></Waymark>"
             "</WaymarkDataSet>");
  // Put back straight after the import, before the checks, so that later tests find the directory
  // they expect.
  ProgDir() = savedProg;
  EXPECT_EQ(value("SELECT count(*) FROM geocache"), 1);
  EXPECT_EQ(
      row("WM1AB",
          "name||'|'||author||'|'||cachetype||'|'||cachesize||'|'||cachestatus||'|'||dthidden||'|'||dtlast"),
      "Tower|Eve|Towers|Virtual|0|20190102|20200304");
  // The data set gives a bare file name. The import builds two addresses from it under the
  // configured server, display for the link and small for the picture shown.
  EXPECT_EQ(shortDesc("WM1AB"),
            "<a href=\"https://img.test/waymarking/display/p.jpg\"><img "
            "src=\"https://img.test/waymarking/small/p.jpg\" "
            "align=\"left\"></a>Short");
  EXPECT_EQ(longDesc("WM1AB"), "Long");
  EXPECT_EQ(tags("WM1AB", "import"), "set.xml");
}

// A data-set position that cannot be (no number, infinite, out of range) is not stored: the waymark keeps the
// one it had, and the result window says so.
TEST_F(WaymarkTest, DataSetPositionsThatCannotBeAreNotStored) {
  // Both numbers are inserted as given, because the warning is expected to quote them in the
  // file's own spelling.
  auto set = [](const std::string& lat, const std::string& lon) {
    return "<WaymarkDataSet><Waymark><WMCode>WM1AB</WMCode><Name>Tower</Name><Latitude>" + lat +
           "</Latitude><Longitude>" + lon + "</Longitude></Waymark></WaymarkDataSet>";
  };
  // A good position is stored first; the refused ones below must leave it as it is.
  importText("set.xml", set("50.5", "14.25"));
  // One value of each pair is bad and the other is fine, so a single bad value must discard both:
  // "1e999" is too large for a double, and 91 lies beyond the pole.
  for (const auto& [lat, lon] :
       std::vector<std::pair<std::string, std::string>>{{"NaN", "14"}, {"50", "1e999"}, {"91", "14"}}) {
    // Without this the warnings of earlier rounds would still be listed, and the comparison with
    // exactly one line would fail.
    InfoForm().Clear();
    importText("set.xml", set(lat, lon));
    EXPECT_EQ(row("WM1AB", "x||'|'||y"), "50.5|14.25") << lat << " " << lon;
    EXPECT_EQ(warningLines(), std::vector<std::string>{"#WM1AB: Impossible coordinates not stored (" + lat +
                                                       ", " + lon + ")"});
  }
}

TEST_F(WaymarkTest, GpxWaymarksTakeTheirSymbolAsSizeUnlessItIsWaymark) {
  importText("wm.gpx",
             "<?xml version=\"1.0\"?><gpx>"
             "<wpt lat=\"50.1\" lon=\"14.1\"><name>WM1AB</name><urlname>Bridge</urlname><desc>About it</desc>"
             "<sym>Waymark</sym><type>Waymark|Bridges</type></wpt>"
             "<wpt lat=\"50.2\" lon=\"14.2\"><name>WM2CD</name><sym>waymark</sym></wpt>"
             "</gpx>");
  // The type is stored whole, as "Waymark|Bridges", so one of the bars in the expected text
  // belongs to the value and does not separate columns.
  EXPECT_EQ(row("WM1AB", "name||'|'||cachesize||'|'||cachetype||'|'||cachestatus||'|'||x||'|'||y"),
            "Bridge|Virtual|Waymark|Bridges|0|50.1|14.1");
  // The comparison with "Waymark" minds the case: the lower-case symbol is taken as a size like
  // any other text.
  EXPECT_EQ(row("WM2CD", "cachesize"), "waymark");
  EXPECT_EQ(shortDesc("WM1AB"), "About it");
  EXPECT_EQ(tags("WM1AB", "import"), "wm.gpx");
  EXPECT_EQ(tags("WM2CD", "import"), "wm.gpx");
}

}  // namespace
}  // namespace hx::test

/*
 * Generates the HTML page of a stored cache with GenHtmlListing and compares it, whole or piece by
 * piece, with text written out here. The fixture stores a cache, reads it back into a second
 * object, lets a test add logs, tags or waypoints to that object, and joins the generated lines
 * into one string to search. Settings come from the shared ConfigRec(), which the fixture sets to
 * known values before a test and puts back after it. Caches stored earlier in a test stay in the
 * database, so they can turn up among the neighbours of a page generated later. The last tests
 * call the smaller text helpers directly, without a page.
 */
#include "presentation/geolisting.h"

#include <gtest/gtest.h>

#include "core/coord/geodesy.h"
#include "core/coord/gpscoord.h"
#include "core/geo/vocabulary.h"
#include "core/util/codes.h"
#include "core/util/delphifmt.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "tests/core/geo/geo_fixture.h"

namespace hx::test {
namespace {

// A newline follows each entry, so in the joined text the end of an entry and a line break inside
// one look the same. Expected strings can therefore check the text but not how it is split into
// entries.
std::string joined(const TListingLines& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += l + "\n";
  return out;
}

// Gives the tests a cache that has been through the database, waypoints for it, and its page as
// one string.
class ListingTest : public GeoTest {
 protected:
  // The settings are copied before they are changed, so the destructor can restore them. The
  // values set here are those the page depends on: no map pictures, the hint shown as written, no
  // home to measure from, and kilometres. A test that needs another value sets it after this.
  ListingTest() {
    saved_ = ConfigRec();
    ConfigRec().genmap = false;
    ConfigRec().hint = 0;
    ConfigRec().home.clear();
    ConfigRec().metricsystem = 0;
  }
  ~ListingTest() override {
    // Restoring the copy would also bring back the old gowner, so its present value is taken out
    // first and written back afterwards. Every other setting returns to what it was before the
    // test.
    std::string owner = ConfigRec().gowner;
    ConfigRec() = saved_;
    ConfigRec().gowner = owner;
  }

  // A stored cache, loaded.
  std::unique_ptr<TGeo> cache(const std::string& code, const std::function<void(TGeo&)>& setUp = {}) {
    auto g = std::make_unique<TGeo>();
    g->SetID(code);
    g->SetDefault();
    g->SetLat("50.1");
    g->SetLon("14.2");
    // The ampersand is there on purpose: the page must write it as &amp; in text and as %26 in the
    // map link's address.
    g->SetName("Test & Cache");
    g->SetAuthor("Ann Owner");
    g->SetSize("Small");
    g->SetDifficulty("2");
    g->SetTerrain("1.5");
    g->SetCacheStatus(0);
    g->SetCountry("Czechia");
    // Runs after the defaults and before Save, so a test's values replace the defaults and are the
    // ones stored.
    if (setUp)
      setUp(*g);
    g->Save();
    // A fresh object is loaded by the key Save gave, so the page is made from what the database
    // returns and not from values still in memory. Changes a test makes afterwards go to this
    // loaded object.
    auto loaded = std::make_unique<TGeo>();
    loaded->LoadByKey(g->Key());
    return loaded;
  }

  // Adds a waypoint to the cache's own list without saving it here, so it is seen only through the
  // object g. The list takes over ownership, and the returned reference must not be used once g is
  // gone. The order of the calls gives the index that GenMapSemiURL takes.
  TWpt& addWaypoint(TGeo& g, const std::string& prefix, const std::string& type, const std::string& lat,
                    const std::string& lon, int64_t flags) {
    auto w = std::make_unique<TWpt>();
    w->SetParentID(g.ID());
    w->SetDefault();
    w->SetPrefixID(prefix);
    w->SetName("Stage " + prefix);
    w->SetWptType(type);
    w->SetLat(lat);
    w->SetLon(lon);
    w->SetFlags(flags);
    w->AttachParent(&g, g.Key());
    return *g.Waypoints().Add(std::move(w));
  }

  std::string listing(TGeo& g) {
    // The list starts with an entry so that a generator that appended instead of starting afresh
    // would show it at the top of the page.
    TListingLines lines{"left over"};
    GenHtmlListing(lines, g);
    return joined(lines);
  }

  // The complete settings as they were before the test, held until the destructor.
  TConfigRec saved_;
};

// The whole page of one cache, written out by hand; the values of other modules (type letters, coordinates,
// dates, distances, Markdown) are taken from them.
TEST_F(ListingTest, WholePageOfAGeocache) {
  // With 1 the hint is printed in ROT13: "Hint text" must come out as "Uvag grkg". With the
  // fixture's 0 it is printed as written.
  ConfigRec().hint = 1;
  // An entry is latitude, longitude and name in one string. The distance line of the page is
  // measured from this point, and the cache at 50.1 14.2 lies north-east of it, hence ne.gif.
  ConfigRec().home = {"50.0 14.0 Home"};
  auto g = cache("GC1ABC", [](TGeo& c) {
    c.SetCacheStatus(1);
    c.SetOwnerID("12345");
    c.SetState("Praha");
    c.SetHidden(EncodeDate(2020, 5, 1));
  });
  // The lone carriage return must become "<br>" followed by the same carriage return, which is why
  // the expected text has "\r" and not "\n" there.
  g->UpdateComment("line1\rline2");
  g->UpdateListing("<p>Long</p>", "Short", "Hint text", 1, 1);
  // The tags are added out of order: the page must list the category attribute before cat, and the
  // values of cat as "a, b".
  g->TagAdd("cat", "b");
  g->TagAdd("cat", "a");
  g->TagAdd("attribute", "dogs-yes");
  // An attribute with no picture of its own is shown by its name, next to dogs-yes, which is shown
  // as a picture.
  g->TagAdd("attribute", "zz-unknown");
  TGeoLog* log = g->AddLog();
  log->SetDefault();
  log->Setdate(EncodeDate(2024, 1, 2));
  log->Setlogtype("Found it");
  log->Setfinder("Bob B");
  log->Settext("Nice **cache**");
  log->SetLogID("987");

  const std::string tag = g->IDTag();
  const std::string coord = FormatCoordNum(50.1L, 14.2L);
  long double az = 0;
  // CoordDistance also returns a direction through az; the test needs only the distance, and the
  // direction is written out in the expected picture name.
  const double km = static_cast<double>(CoordDistance(50.0L, 14.0L, 50.1L, 14.2L, az));
  const std::string expected =
      "<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n"
      "<title>GC1ABC " +
      tag +
      " Test &amp; Cache</title>\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n<style>\n  img {\n"
      "    max-width: 670px !important;\n  }\n</style>\n</head>\n<body>\n"
      "<IMG SRC=\"hxfile:///sysimg/GC/" +
      std::to_string(GetIDbyCacheType("Traditional Cache")) +
      ".gif\" ALIGN=\"left\">\n"
      "<IMG "
      "SRC=\"https://api.qrserver.com/v1/create-qr-code/?size=80x80&data=http%3A%2F%2Fcoord.info%2FGC1ABC\" "
      "ALIGN=\"right\">\n"
      "<font face=\"Arial\">\n"
      "<font color=\"red\">(Disabled)</font><br>\n"
      "<b><A href=\"http://coord.info/GC1ABC\">GC1ABC</A>&nbsp;" +
      tag +
      "</b> &nbsp;&nbsp;&nbsp;"
      "<a href=\"http://maps.google.com/maps?q=50.1,14.2(GC1ABC%20" +
      tag + "%20Test%20%26%20Cache)\">" + coord +
      "</a><br>\n"
      "<font size=\"-2\">Praha (Czechia) </font><br>\n"
      "<b><font size=\"+2\">\nTest &amp; Cache\n</font></b><br>\n"
      "&nbsp;&nbsp;by <a href=\"http://coord.info/PR" +
      num2id(12345) + "\">Ann Owner</a> (" + DateToStr(EncodeDate(2020, 5, 1)) +
      ")<br>\n"
      "<b>Small</b> \nTraditional Cache \n(2/1.5)<br>\n"
      "<IMG SRC=\"hxfile:///sysimg/ne.gif\">" +
      DistanceToStr(km) +
      "km\n"
      "</font>\n"
      "<br clear=\"all\">\n<font size=\"-2\">\n<table border=\"1\" cols=\"2\" width=\"100%\" "
      "cellspacing=\"0\">\n"
      "<tr>\n<td width=\"25%\">attribute</td>\n<td><IMG SRC=\"hxfile:///sysimg/dogs-yes.gif\">&nbsp;, "
      "zz-unknown</td>\n"
      "</tr>\n"
      "<tr>\n<td width=\"25%\">cat</td>\n<td>a, b</td>\n</tr>\n"
      "</table></font>\n"
      "<br clear=\"all\">\n<hr>\n"
      "<b>Hint:</b><br>\n<i>\nUvag grkg\n</i><p></p>\n"
      "<b>Note:</b><br>\n<i>\nline1<br>\rline2\n</i><p></p>\n"
      "<br clear=\"all\">\n<div>\n<hr>\nShort\n</div>\n"
      "<br clear=\"all\">\n<div>\n<hr>\n<p>Long</p>\n</div>\n"
      "<br clear=\"all\">\n<hr>\n<b>Logs:</b>\n"
      "<p>\n<font face=\"Arial\">\n"
      "<b>" +
      DateToStr(EncodeDate(2024, 1, 2)) +
      "</b>&nbsp;&nbsp;&nbsp;<a href=\"https://www.geocaching.com/profile/"
      "?u=Bob%20B\">Bob B</a> <b>Found it:</b>\n"
      "</font>\n"
      " (<a href=\"https://www.geocaching.com/seek/log.aspx?LID=987\">Online...</a>)\n"
      "<p>Nice <strong>cache</strong></p>\n"
      "</p>\n"
      "<br clear=\"all\">\n<hr>\n<b>Near:</b>\n"
      "<table border=\"1\" cols=\"4\" width=\"100%\" cellspacing=\"0\">\n</table>\n"
      "</body></html>\n";
  // An exact comparison: it also fixes the order of the blocks and proves that the entry put in by
  // listing() is gone. Any change to the page's markup has to be repeated in the text above.
  EXPECT_EQ(listing(*g), expected);
}

TEST_F(ListingTest, EveryDateFollowsTheDateFormatOfTheSettings) {
  auto g = cache("GC1DAT", [](TGeo& c) { c.SetHidden(EncodeDate(2020, 5, 1)); });
  TGeoLog* log = g->AddLog();
  log->SetDefault();
  log->Setdate(EncodeDate(2024, 1, 2));
  log->Setlogtype("Found it");
  log->Setfinder("Bob");
  for (const char* format : {"yyyy-mm-dd", "d/m/yy"}) {
    SCOPED_TRACE(format);
    // The same loaded cache serves both formats, so the dates must be formatted when the page is
    // made and not when the record is read. 1 May 2020 becomes 2020-05-01 and then 1/5/20, without
    // leading zeros.
    ConfigRec().dateformat = format;
    const std::string page = listing(*g);
    const std::string hidden = format[0] == 'y' ? "2020-05-01" : "1/5/20";
    const std::string logged = format[0] == 'y' ? "2024-01-02" : "2/1/24";
    EXPECT_NE(page.find("(" + hidden + ")<br>"), std::string::npos) << page;
    EXPECT_NE(page.find("<b>" + logged + "</b>"), std::string::npos) << page;
  }
}

TEST_F(ListingTest, FamiliesDecidePicturesAndTheTypeLine) {
  // The first two letters of the code decide what is shown: for example GC has a type picture and
  // a QR code, OC only the picture, and GS neither.
  struct Case {
    const char* code;
    bool typePicture, qr, waymark;
  } cases[] = {{"GC1AB", true, true, false},
               {"WM12AB", false, true, true},
               {"OC1234", true, false, false},
               {"OX12345", true, false, false},
               {"GS1234", false, false, false}};
  for (const Case& c : cases) {
    // The type holds a blank, a colon and a slash, which cannot all stand in a picture's file
    // name. Each becomes an underscore, so ": " gives two and the name is Crazy_Type__A_B.
    auto g = cache(c.code, [](TGeo& x) { x.SetCacheType("Crazy Type: A/B"); });
    std::string page = listing(*g);
    SCOPED_TRACE(c.code);
    EXPECT_EQ(page.find("hxfile:///sysimg/GC/") != std::string::npos, c.typePicture);
    EXPECT_EQ(page.find("create-qr-code") != std::string::npos, c.qr);
    EXPECT_EQ(page.find("sysimg/waymark.gif") != std::string::npos, c.waymark);
    if (c.waymark) {
      EXPECT_NE(
          page.find("<IMG SRC=\"hxfile:///sysimg/wm/Crazy_Type__A_B.gif\">\n<b>Crazy Type: A/B</b><br>\n"),
          std::string::npos);
      // A waymark's type line has no size, difficulty or terrain, although the record holds them.
      EXPECT_EQ(page.find("(2/1.5)"), std::string::npos);
      // Waymarks show their stored listing block even when none is stored.
      EXPECT_EQ(page.find("Unknown point listing!"), std::string::npos);
    } else {
      EXPECT_NE(page.find("<b>Small</b> \nCrazy Type: A/B \n(2/1.5)<br>\n"), std::string::npos);
      // No description was stored for these caches, so the page says so and links to the cache's
      // own address instead.
      EXPECT_NE(page.find("Unknown point listing!\n</font>\n<p>\n<a href=\"" + g->url() + "\">"),
                std::string::npos);
    }
  }
}

TEST_F(ListingTest, StatusLineAndOwnerLink) {
  // Status 0 prints no line at all; values outside 0 to 2, on either side, print "(Unknown)".
  struct Case {
    int status;
    const char* line;
  } statuses[] = {{0, nullptr},
                  {1, "<font color=\"red\">(Disabled)</font><br>"},
                  {2, "<font color=\"red\"><strike>(Archived)</strike></font><br>"},
                  {3, "<font color=\"red\">(Unknown)</font><br>"},
                  {-1, "<font color=\"red\">(Unknown)</font><br>"}};
  for (const Case& c : statuses) {
    // Adding one keeps the minus sign of status -1 out of the code: it gives GC20, and status 3
    // gives GC24.
    auto g = cache("GC2" + std::to_string(c.status + 1), [&](TGeo& x) { x.SetCacheStatus(c.status); });
    std::string page = listing(*g);
    // Checks both directions: a mark must be present when a line is expected and absent when none
    // is. The archived line needs its own search because a strike tag stands between the font tag
    // and the bracket.
    EXPECT_EQ(
        page.find("<font color=\"red\">(") != std::string::npos || page.find("<strike>") != std::string::npos,
        c.line != nullptr)
        << c.status;
    if (c.line) {
      EXPECT_NE(page.find(c.line), std::string::npos) << c.status;
    }
  }
  // Only an identifier that is wholly a number other than 0 leads to the PR address. For "0", an
  // empty one and "12x" the link goes by the owner's name, with its blank written as %20.
  struct Owner {
    const char* id;
    std::string link;
  } owners[] = {{"12345", "<a href=\"http://coord.info/PR" + num2id(12345) + "\">Ann Owner</a>"},
                {"0", "<a href=\"https://www.geocaching.com/profile/?u=Ann%20Owner\">Ann Owner</a>"},
                {"", "<a href=\"https://www.geocaching.com/profile/?u=Ann%20Owner\">Ann Owner</a>"},
                {"12x", "<a href=\"https://www.geocaching.com/profile/?u=Ann%20Owner\">Ann Owner</a>"}};
  int n = 0;
  for (const Owner& o : owners) {
    auto g = cache("GC3" + std::to_string(++n), [&](TGeo& x) { x.SetOwnerID(o.id); });
    EXPECT_NE(listing(*g).find("&nbsp;&nbsp;by " + o.link + " ("), std::string::npos) << o.id;
  }
}

TEST_F(ListingTest, WaypointsMapsAndTheirAddresses) {
  auto g = cache("GC4AB");
  addWaypoint(*g, "XA", "Question to Answer", "50.2", "14.3", 1 | 4);
  addWaypoint(*g, "XB", "Stages of a Multicache", "50.3", "14.4", 1 | 4);
  addWaypoint(*g, "XC", "Reference Point", "0", "0", 1);
  addWaypoint(*g, "XD", "Parking Area", "50.4", "14.5", 0);
  // Each entry is prefix, type letter, latitude and longitude. XC is left out because it stands at
  // 0,0, but it keeps its index, so XD is still number 3.
  const std::string all = "&w=XA,V,50.2,14.3&w=XB,W,50.3,14.4&w=XD,P,50.4,14.5";
  EXPECT_EQ(GenMapSemiURL(-1, 1, *g), "hxmap://1/Czechia?c=50.1,14.2&n=&o=50.1,14.2" + all);
  // Index 1 is XB: the centre c and the name n change to it, while o stays at the cache's own
  // coordinates.
  EXPECT_EQ(GenMapSemiURL(1, 0, *g), "hxmap://0/Czechia?c=50.3,14.4&n=XB&o=50.1,14.2" + all);
  // The four waypoints have indexes 0 to 3, so 4 is one past the end and must give the cache's
  // map, as -1 does.
  EXPECT_EQ(GenMapSemiURL(4, 0, *g), GenMapSemiURL(-1, 0, *g));

  // The fixture turned genmap off, so the page must have no map address until the next line turns
  // it on.
  EXPECT_EQ(listing(*g).find("hxmap://"), std::string::npos);
  ConfigRec().genmap = true;
  std::string page = listing(*g);
  EXPECT_NE(page.find("<IMG ALIGN=\"right\" SRC=\"" + GenMapSemiURL(-1, 1, *g) +
                      "\">\n<IMG ALIGN=\"right\" SRC=\"" + GenMapSemiURL(-1, 0, *g) + "\">\n"),
            std::string::npos);
  // The waypoint at 0,0 has no map and no distance; the user's parking has both and the user's mark.
  long double az = 0;
  const double km = static_cast<double>(CoordDistance(50.1L, 14.2L, 50.4L, 14.5L, az));
  // In the searched text the link follows directly after the breaks, which shows that no map
  // picture stands before it for XC.
  EXPECT_NE(
      page.find("<br clear=\"all\"><p></p>\n<br>\n<a href=\"http://maps.google.com/maps?q=0,0(XC4AB%20R%20"
                "Stage%20XC%20%5BTest%20%26%20Cache%5D)\">"),
      std::string::npos);
  EXPECT_NE(page.find("<IMG ALIGN=\"right\" SRC=\"" + GenMapSemiURL(3, 0, *g) +
                      "\">\n<IMG SRC=\"hxfile:///sysimg/" + "ne.gif\">" + DistanceToStr(km) +
                      "km\n&nbsp;<IMG SRC=\"hxfile:///sysimg/wptuser.png\">\n<br>\n"),
            std::string::npos);
  EXPECT_NE(page.find("&nbsp;<IMG SRC=\"hxfile:///sysimg/wptvisit.png\">\n<br>\n"), std::string::npos);
  // Numbering on the page begins at 1, although the index used for maps begins at 0. The picture's
  // name is the first word of the type in lower case.
  EXPECT_NE(page.find("<IMG SRC=\"hxfile:///sysimg/question.jpg\" ALIGN=\"left\">\nQuestion to Answer<br>\n"
                      "(1) XA <b>Stage XA</b><br>\n"),
            std::string::npos);
  EXPECT_EQ(page.find("GenMapSemiURL"), std::string::npos);
  size_t maps = 0;
  for (size_t p = 0; (p = page.find("hxmap://", p)) != std::string::npos; ++p)
    ++maps;
  EXPECT_EQ(maps, 8u);  // the cache's two and two for each waypoint with coordinates
}

TEST_F(ListingTest, NearSearchWidensUpTo50500Metres) {
  auto g = cache("GC5AB");
  // Drops the statements recorded while the cache was stored, so that the count below covers the
  // making of the page alone.
  takeStatements();
  std::string page = listing(*g);
  size_t searches = 0;
  for (const std::string& s : statements)
    if (s.find("FROM coord_index") != std::string::npos)
      ++searches;
  // No other cache is stored yet, so the search goes through every radius up to the largest, with
  // one coord_index statement for each. The cache itself does not count as its own neighbour.
  EXPECT_EQ(searches, 101u);
  EXPECT_EQ(page.find("<b>Logs:</b>"), std::string::npos);
  EXPECT_NE(page.find("<table border=\"1\" cols=\"4\" width=\"100%\" cellspacing=\"0\">\n</table>\n"),
            std::string::npos);

  // A lone neighbour 50.2 km north is found by the last radius; one at 50.8 km is not.
  storeCache("GC5NEAR", "50.551", "14.2");
  // At about 111.2 km for a degree of latitude, 0.451 degrees from 50.1 is 50.2 km and 0.457
  // degrees is 50.8 km, one on each side of the 50.5 km limit.
  storeCache("GC5FAR", "50.557", "14.2");
  // GC5AB is still stored at these same coordinates; one cache that near does not end the search,
  // which has to go on to reach GC5NEAR.
  auto h = cache("GC5AC");
  page = listing(*h);
  EXPECT_NE(page.find("<A href=\"http://coord.info/GC5NEAR\">GC5NEAR</A>"), std::string::npos);
  EXPECT_NE(page.find("<A href=\"hxfile:///cache/R/GC5NEAR.htm\">Unknown</A>"), std::string::npos);
  EXPECT_EQ(page.find("GC5FAR"), std::string::npos);

  // Five caches close by end the search at once.
  for (int i = 0; i < 5; ++i)
    storeCache("GC6N" + std::to_string(i), "50.101", "14.200" + std::to_string(i));
  // The five neighbours lie 0.001 degrees north, a little over 110 m away, so the first radius
  // already holds enough and a single statement is expected.
  auto k = cache("GC6AB");
  takeStatements();
  page = listing(*k);
  searches = 0;
  for (const std::string& s : statements)
    if (s.find("FROM coord_index") != std::string::npos)
      ++searches;
  EXPECT_EQ(searches, 1u);
}

// Names, notes, hints and the other record texts are plain text (the importers decode the references of their
// sources): markup in them shows as written and never becomes part of the page. Descriptions and log texts
// are HTML and stay as they are.
TEST_F(ListingTest, RecordTextsShowAsTextNotAsMarkup) {
  auto g = cache("GC7AB", [](TGeo& c) {
    c.SetName("<name>");
    c.SetAuthor("<owner>");
    c.SetState("<state>");
    c.SetCountry("<country>");
    c.SetSize("<size>");
    c.SetCacheType("<type>");
    c.SetDifficulty("<d>");
    c.SetTerrain("<t>");
  });
  g->UpdateComment("<note>");
  g->UpdateListing("<p>long</p>", "<i>short</i>", "<hint>", 1, 1);
  g->TagAdd("<cat>", "<value>");
  TWpt& w = addWaypoint(*g, "XA", "<wtype>", "50.2", "14.3", 1);
  w.SetName("<wname>");
  w.SetDescription("<wdesc>");
  w.UpdateComment("<wnote>");
  TGeoLog* log = g->AddLog();
  log->SetDefault();
  log->Setfinder("<finder>");
  log->Setlogtype("<logtype>");
  log->Settext("log *text*");
  const std::string page = listing(*g);
  // Each word is checked twice: nowhere on the page as a tag, and at least once in its escaped
  // form. The closing ">" is part of the search, so "<t>" and "<d>" do not match the page's own
  // "<td>" or "<table".
  for (const char* word : {"name", "owner", "state", "country", "size", "type", "d", "t", "note", "hint",
                           "cat", "value", "wname", "wdesc", "wnote", "finder", "logtype"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(page.find("<" + std::string(word) + ">"), std::string::npos) << page;
    EXPECT_NE(page.find("&lt;" + std::string(word) + "&gt;"), std::string::npos) << page;
  }
  EXPECT_NE(page.find(" &lt;name&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("&lt;wtype&gt;<br>"), std::string::npos);
  EXPECT_NE(page.find("\n<p>long</p>\n"), std::string::npos);
  EXPECT_NE(page.find("\n<i>short</i>\n"), std::string::npos);
  // Log texts pass through Markdown, so the asterisks turn into an em element.
  EXPECT_NE(page.find("log <em>text</em>"), std::string::npos);
  // A quote or an ampersand reads the same either way; the ampersand is written as its reference.
  auto h = cache("GC7AC", [](TGeo& c) { c.SetName("Tom & \"Jerry\""); });
  EXPECT_NE(listing(*h).find("\nTom &amp; \"Jerry\"\n"), std::string::npos);
}

// Stored texts that end up inside a quoted attribute (addresses, picture names, the map addresses' country
// and prefixes) cannot end it: a quote in them is written as a reference.
TEST_F(ListingTest, StoredValuesStayInsideTheirAttributes) {
  // Needed so that the country and the waypoint prefixes reach the page inside map addresses.
  ConfigRec().genmap = true;
  // The first quote would close the attribute it is put in, and the rest would then read as a new
  // attribute named evil.
  const std::string evil = "q\" evil=\"1";
  auto g = cache("GC8AB", [&](TGeo& c) {
    c.SetGUID(evil);
    c.SetCountry(evil);
  });
  // The picture's name ends at the type's first blank, so the quotes are placed before it;
  // otherwise they would not get into the attribute.
  TWpt& w = addWaypoint(*g, "X\"", "a\"evil=\"1 b", "50.2", "14.3", 1);
  w.SetName("w");
  TGeoLog* log = g->AddLog();
  log->SetDefault();
  log->SetLogID(evil);
  log->Setfinder("f");
  // Stands 0.0001 degrees, about 11 m, from the cache, so that it is found as a neighbour and its
  // GUID is used on the page as well.
  TGeo near;
  near.SetID("GC8AC");
  near.SetDefault();
  near.SetLat("50.1001");
  near.SetLon("14.2");
  near.SetGUID(evil);
  near.Save();
  // A waymark puts its type into a picture name of its own, under sysimg/wm, which the GC page
  // does not do for the cache's type.
  auto wm = cache("WM8AB", [&](TGeo& c) { c.SetCacheType(evil); });
  // Text may show the quote; inside a tag it never stands as written.
  for (const std::string& page : {listing(*g), listing(*wm)})
    for (size_t p = 0; (p = page.find("evil=\"", p)) != std::string::npos; ++p) {
      // A hit is outside a tag if the last "<" before it is already closed by a later ">". Inside
      // one, as in <a href="q" evil="1">, the nearest "<" comes after every ">" and the check
      // fails. The escaped form has &quot; after the equals sign and is not a hit.
      const size_t lt = page.rfind('<', p), gt = page.rfind('>', p);
      EXPECT_TRUE(lt == std::string::npos || (gt != std::string::npos && gt > lt)) << page.substr(lt, p - lt);
    }
  const std::string page = listing(*g);
  EXPECT_NE(page.find("guid=q&quot; evil=&quot;1\">"), std::string::npos) << page;
  EXPECT_NE(page.find("LID=q&quot; evil=&quot;1\">"), std::string::npos) << page;
  EXPECT_NE(page.find("sysimg/a&quot;evil=&quot;1.jpg\""), std::string::npos) << page;
  EXPECT_NE(page.find("SRC=\"hxmap://1/q&quot; evil=&quot;1?c=50.1,14.2&n=&o="), std::string::npos) << page;
}

TEST_F(ListingTest, SmallPiecesOfThePage) {
  TListingLines lines{"<img src=\"HXFILE:///sysimg/a.gif\"> and hxfile:///b Hxfile:///c", "plain"};
  // The prefix is replaced wherever it stands in a line and in any mix of upper and lower case; a
  // line without it stays unchanged.
  ConvertHXfile(lines, "../../");
  EXPECT_EQ(lines, (TListingLines{"<img src=\"../../sysimg/a.gif\"> and ../../b ../../c", "plain"}));

  // Backslashes in the folder become slashes in the address. Two equal points have no direction of
  // their own and give n.gif with 0.0km.
  EXPECT_EQ(GetDistance("x\\y\\", "50.1", "14.2", "50.1", "14.2"), "<IMG SRC=\"x/y/sysimg/n.gif\">0.0km");
  ConfigRec().metricsystem = 1;
  // One degree due south with miles switched on: the length is converted by LenToGUI before it is
  // formatted, and the unit changes to mi.
  EXPECT_EQ(GetDistance("", "0", "0", "-1", "0"),
            "<IMG SRC=\"sysimg/s.gif\">" +
                DistanceToStr(LenToGUI(static_cast<double>(CoordDistance(0, 0, -1, 0)), 1)) + "mi");
  EXPECT_EQ(PlainToHtm("a\rb\r"), "a<br>\rb<br>\r");
  // "\n", "\r" and the pair "\r\n" each get one <br> in front and are kept; an empty line gives a
  // second <br>.
  EXPECT_EQ(PlainToHtm("a\nb\r\nc\n\nd"), "a<br>\nb<br>\r\nc<br>\n<br>\nd");
  // ProcessImages leaves this tag as it is. RewriteImageTags, called next, keeps the source and
  // the width, puts quotes around the width, decodes &amp; in the source and drops alt and title;
  // imgx is another tag and is not touched.
  EXPECT_EQ(ProcessImages("<img src=\"a?x=1&amp;y=2\" alt=\"t\">"), "<img src=\"a?x=1&amp;y=2\" alt=\"t\">");
  EXPECT_EQ(RewriteImageTags("<p><IMG SRC=\"a?x=1&amp;y=2\" alt=\"t\" TITLE='x' width=5><imgx a=1></p>"),
            "<p><IMG SRC=\"a?x=1&y=2\" width=\"5\"><imgx a=1></p>");
  // Brackets, underscore and tilde stay, the slash is encoded, and é becomes the two bytes of its
  // UTF-8 form, %C3%A9.
  EXPECT_EQ(EncodeURLElement("a b/c(d)é_~"), "a%20b%2Fc(d)%C3%A9_~");
  // With an empty name the address ends after the coordinates, without the bracketed label that
  // the links on a page carry.
  EXPECT_EQ(CoordLink("", 50.5L, -1.25L),
            "<a href=\"http://maps.google.com/maps?q=50.5,-1.25\">" + FormatCoordNum(50.5L, -1.25L) + "</a>");
}

// A ">" inside a quoted value belongs to the value: the tag goes on to the ">" that closes it, so its source
// is still rewritten and no piece of it is left behind as text.
TEST(ListingImagesTest, AQuotedGreaterThanDoesNotEndTheImageTag) {
  // clang-format off
  const struct { const char* html; const char* rewritten; } cases[] = {
    {"<p><img alt=\"a > b\" src=\"x?a=1&amp;b=2\"></p>", "<p><img src=\"x?a=1&b=2\"></p>"},
    {"<img title='1>0' src='y&amp;z' width=3>t", "<img src='y&z' width=\"3\">t"},
    {"<img src=\"p.jpg?q=>\" alt=x>", "<img src=\"p.jpg?q=>\">"},
    // an unclosed quote: the first ">" ends the tag as before
    {"<img alt=\"open>rest", "<img>rest"},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(RewriteImageTags(c.html), c.rewritten) << c.html;
}

}  // namespace
}  // namespace hx::test

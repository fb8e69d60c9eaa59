// API answers into the database; what landed there is read back with the sqlite3 shell.
#include "services/gclive/gcliveimport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "services/import/importinfo.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

// Each test gets a database file of its own in a temporary folder. Answers go in through
// ImportCaches in this process and come back through a separate sqlite3 process, so a check sees
// what was committed to the file, not what the open connection still holds.
class GCliveImportTest : public ::testing::Test {
 protected:
  // CacheDB is a global pointer that the importer uses, so it has to point at the test's own file
  // before any import. The members are ready by the time this body runs, which is why env_ can
  // already give the path. Tests add just the settings they differ in.
  GCliveImportTest() : cfgScope_(&cfg), clock_(2024, 3, 15, 10, 30) {
    file_ = env_.path("db/cache.db3").string();
    CacheDB = std::make_unique<TSQLiteDatabase>(file_);
    CreateTable(*CacheDB);
    cfg.gowner = "MyName";
    cfg.importnotewp = true;
    // Collects the statements that change rows, so that a test can tell what an import rewrote.
    // The match is on the first word in capitals; reads and other statements are left out.
    CacheDB->SetOnQuery([this](TSQLiteDatabase&, const std::string& sql) {
      if (sql.rfind("INSERT", 0) == 0 || sql.rfind("UPDATE", 0) == 0 || sql.rfind("DELETE", 0) == 0)
        writes.push_back(sql);
    });
  }
  // The global database outlives the fixture unless it is dropped here. Its query hook holds this
  // and appends to writes, and its file lies in env_; the body of the destructor runs before
  // either member is destroyed.
  ~GCliveImportTest() override { CacheDB.reset(); }

  // An empty asked list means no filter: the caches of the answer are then all accepted and none
  // is reported missing. The progress counter is needed by the call but not checked.
  int import(const std::string& answer, std::vector<std::string> asked = {}) {
    int64_t done = 0;
    return ImportCaches(info, answer, asked, 1, done);
  }
  // The oracle: the sqlite3 shell on the database file.
  std::string sql(const std::string& query) {
    // The query stands between double quotes of the shell, so it must hold no double quote, dollar
    // sign or backtick; SQL texts take single quotes. Columns come out joined by '|', the form the
    // expected strings use.
    std::string cmd = "sqlite3 -separator '|' '" + file_ + "' \"" + query + "\"";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0)
      out.append(buf, n);
    // The shell ends its output with a newline. With it cut off, no row and a single empty value
    // both read as "".
    while (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }
  // The stored listing is zlib data: python's zlib unpacks it.
  std::string longDescription(const std::string& code) {
    // Hex carries the binary column through a text pipe unharmed, and python turns it back into
    // bytes. Unlike sql(), this helper trims nothing, so a check on the end of the listing sees
    // its exact last bytes.
    std::string hex = sql("SELECT hex(longdesc) FROM geolist WHERE id='" + code + "'");
    std::string cmd =
        "python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(bytes.fromhex(\"" + hex +
        "\")))'";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0)
      out.append(buf, n);
    return out;
  }
  // Values of one category, sorted and then joined by commas, so the result does not depend on the
  // order of insertion: attributes stored as kids-yes and dogs-no read "dogs-no,kids-yes". A cache
  // without such a tag gives "".
  std::string tags(const std::string& code, const std::string& category) {
    return sql(
        "SELECT group_concat(v.value, ',') FROM (SELECT v.value FROM geotag t JOIN geotagcategory c ON "
        "c.key=t.ptrkat JOIN geotagvalue v ON v.key=t.ptrvalue WHERE t.id='" +
        code + "' AND c.value='" + category + "' ORDER BY v.value) v");
  }

  // Declared ahead of cfgScope_, which takes its address: members are built in this order and
  // destroyed in reverse, so the record exists for as long as the scope refers to it.
  TConfigRec cfg;
  std::vector<std::string> writes;
  TInfoStats info;
  test::RecordingBusy busy;
  test::RecordingMessages messages;

 private:
  test::TempEnv env_;
  ScopedConfigRec cfgScope_;
  test::FixedClock clock_;
  std::string file_;
};

const char* kFull = R"({
  "referenceCode": "GC12345", "name": "Caf&eacute; \u010dern\u00fd \ud83d\ude00", "ownerAlias": "Owner",
  "geocacheType": {"id": 2}, "geocacheSize": {"id": 2}, "difficulty": 1.5, "terrain": 2,
  "status": "Active", "placedDate": "2010-05-06T00:00:00", "ownerCode": "PR1A",
  "postedCoordinates": {"latitude": 50.1, "longitude": 14.2},
  "location": {"country": "Czechia", "state": "null"},
  "isPremiumOnly": true, "favoritePoints": 7,
  "userData": {"note": "Start\n50.123 14.456 Parking here\nline2\nN 50 07.500 E 14 27.000 Final spot"},
  "images": [{"description": "Map", "url": "https://img.example/a.jpg"}],
  "longDescription": "<p>Long</p>", "containsHtml": true, "shortDescription": "Short", "hints": "under &amp; over",
  "attributes": [{"id": 1, "isOn": false}, {"id": 6, "isOn": true}],
  "geocacheLogs": [
    {"geocacheCode": "GC12345", "referenceCode": "GLA", "loggedDate": "2024-01-02T12:30:00",
     "geocacheLogType": {"id": 2}, "owner": {"username": "MyName"}, "ownerCode": "PR2", "text": "Found at 12:30"},
    {"geocacheCode": "GC12345", "referenceCode": "GLB", "isArchived": true, "loggedDate": "2024-01-01T00:00:00",
     "geocacheLogType": {"id": 4}, "owner": {"username": "X"}, "text": "gone"}],
  "additionalWaypoints": [
    {"prefix": "PK", "name": "Parking", "coordinates": {"latitude": 50.2, "longitude": 14.3},
     "description": "here", "typeName": "Parking Area"}]
})";

TEST_F(GCliveImportTest, AFullListingLandsInEveryTableAndASecondImportRewritesNothing) {
  EXPECT_EQ(import(kFull, {"GC12345", "GC99"}), 1);
  // The literal is split after \x8D because the next letter, e, is a hex digit and would be read
  // as part of the escape. The hidden date is stored as digits: 2010-05-06 becomes 20100506.
  EXPECT_EQ(sql("SELECT id, name, author, cachestatus, difficulty, terrain, x, y, cachetype, dthidden FROM "
                "geocache"),
            "GC12345|Caf\xC3\xA9 \xC4\x8D"
            "ern\xC3\xBD \xF0\x9F\x98\x80|Owner|0|1.5|2|50.1|14.2|Traditional Cache|20100506");
  EXPECT_EQ(sql("SELECT hint, longdescflag FROM geolist WHERE id='GC12345'"), "under & over|1");
  EXPECT_EQ(tags("GC12345", "PMO"), "X");
  EXPECT_EQ(tags("GC12345", "import"), "GC.API");
  EXPECT_EQ(tags("GC12345", "favorites"), "7");
  // isOn chooses the ending: id 1 switched off gives dogs-no, id 6 switched on gives kids-yes.
  EXPECT_EQ(tags("GC12345", "attribute"), "dogs-no,kids-yes");
  EXPECT_EQ(tags("GC12345", "gcimage"), "<a href=\"https://img.example/a.jpg\">Map</a>");
  // The log, with its id from the reference code; the archived one, not stored, is ignored.
  EXPECT_EQ(sql("SELECT gs_logid, type, finder, gs_finderid FROM geolog"), "10|Found it|MyName|2");
  // Narrowed to PK because the coordinate lines in the note of kFull become waypoints too. Flag 1
  // marks a waypoint that came with the listing; the user's own has 0 and corrected coordinates
  // have 2 in the tests below.
  EXPECT_EQ(sql("SELECT prefixid, name, x, y, cmt, flag FROM waypoint WHERE prefixid='PK'"),
            "PK|Parking|50.2|14.3|here|1");
  // The missing code is reported.
  EXPECT_THAT(info.ErrList, ::testing::ElementsAre("GC99"));
  EXPECT_THAT(info.FileList, ::testing::ElementsAre("#Some caches has been ignored!"));
  EXPECT_THAT(info.Details, ::testing::Contains("Missing: GC99<br>"));

  // Both records are emptied so that the checks below speak of the second import alone.
  writes.clear();
  info.Clear();
  EXPECT_EQ(import(kFull), 1);
  // Just the listing and log tables are checked; writes to other tables are allowed. The space
  // after geolist ends the table name, so a longer name that begins the same way does not match.
  for (const auto& w : writes) {
    EXPECT_THAT(w, ::testing::Not(::testing::HasSubstr("geolist "))) << w;
    EXPECT_THAT(w, ::testing::Not(::testing::HasSubstr("geolog"))) << w;
  }
  // The unchanged listing and the one stored log are counted as ignored, which shows that they
  // were compared and not simply skipped over.
  EXPECT_EQ(info.listcountign, 1);
  EXPECT_EQ(info.logcountign, 1);
}

// Expected values from python's datetime: days since 1899-12-30 in UTC.
TEST(GCliveDates, IsoTextsAreReadAsUtc) {
  // 43952 is 2020-05-01, and 10:20:30 is 37230 of 86400 seconds, or 0.43090. An offset is
  // subtracted to reach UTC: 01:00 at +0230 is 22:30 of the day before, hence 43951.9375. A date
  // that does not exist, or no text, gives 0.
  const struct {
    const char* text;
    double days;
  } cases[] = {
      {"2020-05-01T10:20:30Z", 43952.43090277778},
      {"2020-05-01T10:20:30", 43952.43090277778},
      {"2020-05-01T10:20:30+02:00", 43952.34756944444},
      {"2020-05-01T01:00:00+0230", 43951.9375},
      {"2020-05-01T22:30:00-05:00", 43953.145833333336},
      {"2020-05-01T10:20:30.5", 43952.43090856481},
      {"2020-05-01", 43952.0},
      {"2020-02-30T10:00:00", 0},
      {"", 0},
      // Seconds no minute holds leave the date alone.
      {"2020-05-01T10:20:1e999", 43952.0},
      {"2020-05-01T10:20:nan", 43952.0},
      {"2020-05-01T10:20:-1", 43952.0},
  };
  // 1e-8 of a day is just under a millisecond, fine enough to tell the half second of "30.5" from
  // a whole one.
  for (const auto& c : cases)
    EXPECT_NEAR(ApiDateTime(c.text), c.days, 1e-8) << c.text;
}

TEST_F(GCliveImportTest, MissingCodesAreTextInTheDetailsHtml) {
  import("[]", {"GC<b>1", "GC&2"});
  // Details is HTML, so the codes are escaped there, while ErrList keeps them as they were asked
  // for. An empty answer makes each asked code a missing one.
  EXPECT_THAT(info.Details, ::testing::Contains("Missing: GC&lt;b&gt;1,GC&amp;2<br>"));
  EXPECT_THAT(info.ErrList, ::testing::ElementsAre("GC<b>1", "GC&2"));
}

TEST_F(GCliveImportTest, EdgeCasesOfTheMapping) {
  // Only a code: counted, nothing stored.
  EXPECT_EQ(import(R"([{"referenceCode":"GC1"}])"), 1);
  // The cache counts as received although no row is made from a code alone.
  EXPECT_EQ(info.gccount, 1);
  EXPECT_EQ(sql("SELECT count(*) FROM geocache"), "0");

  // The rows run in order on one database and build on each other: the 2 expected after
  // "Unpublished" was stored by the row before it, and "mine" survives the empty note in the same
  // way. Moving a row changes what the next one finds.
  struct Case {
    const char* json;
    const char* query;
    const char* expected;
  } cases[] = {
      // Unpublished keeps the stored status.
      {R"({"referenceCode":"GC2","name":"A","status":"Archived"})",
       "SELECT cachestatus FROM geocache WHERE id='GC2'", "2"},
      {R"({"referenceCode":"GC2","name":"A","status":"Unpublished"})",
       "SELECT cachestatus FROM geocache WHERE id='GC2'", "2"},
      {R"({"referenceCode":"GC2","name":"A","status":"Disabled"})",
       "SELECT cachestatus FROM geocache WHERE id='GC2'", "1"},
      // The note: set, kept when empty, cleared by "null".
      {R"({"referenceCode":"GC3","name":"A","userData":{"note":"mine"}})", nullptr, "mine"},
      {R"({"referenceCode":"GC3","name":"A","userData":{"note":""}})", nullptr, "mine"},
      {R"({"referenceCode":"GC3","name":"A","userData":{"note":"null"}})", nullptr, ""},
      // Its entities decoded, as those of every text of an answer.
      {R"({"referenceCode":"GC3","name":"A","userData":{"note":"Tom &amp; Jerry &lt;3"}})", nullptr,
       "Tom & Jerry <3"},
      // An id the tables do not list, negative ones too, is the unknown type and size.
      {R"({"referenceCode":"GC5","name":"A","geocacheType":{"id":-3},"geocacheSize":{"id":-3}})",
       "SELECT cachetype || '/' || cachesize FROM geocache WHERE id='GC5'", "Unknown Cache/Not chosen"},
      // An attribute switched on.
      {R"({"referenceCode":"GC4","name":"A","attributes":[{"id":1,"isOn":true}]})", "attr", "dogs-yes"},
  };
  for (const auto& c : cases) {
    import(c.json);
    // A null query reads the note tag of GC3, "attr" the attribute tag of GC4, and anything else
    // is run as SQL. A new row for a tag must therefore use one of these two codes.
    std::string got = c.query == nullptr               ? tags("GC3", "cachenote")
                      : std::string(c.query) == "attr" ? tags("GC4", "attribute")
                                                       : sql(c.query);
    EXPECT_EQ(got, c.expected) << c.json;
  }
}

// A member of another type than the service sends counts as missing: a code of 12 once made a cache "12",
// a difficulty "hard" was stored as that text. A cache the request did not ask for is no answer to it.
TEST_F(GCliveImportTest, WrongTypesReadAsMissingAndUnaskedCachesAreIgnored) {
  // These rows share one database as well. GC1 gets its name and the defaults 1, 1 and 3 from the
  // second row; in the third the numeric name is dropped and "A" stays, while the valid
  // difficulty, terrain and status are updated. The fourth still lists GC1 from before, next to
  // GC2.
  struct Case {
    const char* json;
    std::vector<std::string> asked;
    const char* query;
    const char* expected;
  } cases[] = {
      {R"([{"referenceCode":12,"name":"A"},{"referenceCode":["GC1"],"name":"A"},{"name":"A"}])",
       {},
       "SELECT count(*) FROM geocache",
       "0"},
      {R"({"referenceCode":"GC1","name":"A","difficulty":"hard","terrain":true,"status":2,"ownerAlias":7})",
       {"GC1"},
       "SELECT name, difficulty, terrain, cachestatus, author FROM geocache WHERE id='GC1'",
       "A|1|1|3|"},
      {R"({"referenceCode":"GC1","name":9,"difficulty":2.5,"terrain":3,"status":"Archived"})",
       {"GC1"},
       "SELECT name, difficulty, terrain, cachestatus FROM geocache WHERE id='GC1'",
       "A|2.5|3|2"},
      {R"([{"referenceCode":"GC2","name":"B"},{"referenceCode":"GC3","name":"C"}])",
       {"GC2"},
       "SELECT group_concat(id) FROM (SELECT id FROM geocache ORDER BY id)",
       "GC1,GC2"},
      // Letter case aside, a code asked for is one.
      {R"({"referenceCode":"GC4","name":"D"})", {"gc4"}, "SELECT count(*) FROM geocache WHERE id='GC4'", "1"},
      {R"({"referenceCode":"GC4","name":"D","attributes":[{"id":"1","isOn":true},{"id":6,"isOn":true}]})",
       {"GC4"},
       "attr",
       "kids-yes"},
  };
  for (const auto& c : cases) {
    info.Clear();
    import(c.json, c.asked);
    // Of the last row's attributes, the one whose id is the text "1" is dropped and the one with
    // the number 6 is kept, so one bad element does not cost the whole list.
    EXPECT_EQ(std::string(c.query) == "attr" ? tags("GC4", "attribute") : sql(c.query), c.expected) << c.json;
  }
  // ElementsAre below wants exactly one message, so those left by the loop have to go first.
  info.Clear();
  import(R"([{"referenceCode":"GC5","name":"E"},{"referenceCode":"GC6","name":"F"}])", {"GC5"});
  EXPECT_THAT(info.FileList,
              ::testing::ElementsAre("#1 caches of the answer were not asked for and were ignored."));
  EXPECT_EQ(info.UpdList, std::vector<std::string>{"GC5"});
  // A status answer likewise: no row for a code it was not asked for.
  int64_t done = 0;
  std::vector<std::string> asked{"GC7"};
  ImportStatus(R"([{"referenceCode":"GC8","status":"Active"},{"referenceCode":7,"status":"Active"}])", asked,
               1, done);
  // GC7 was asked for but not answered, GC8 answered but not asked for, and '7' would be the
  // numeric code turned into text. None of them may make a row.
  EXPECT_EQ(sql("SELECT count(*) FROM geocache WHERE id IN ('GC7','GC8','7')"), "0");
}

// The user's corrected coordinates are a waypoint of their own, not the owner's final.
TEST_F(GCliveImportTest, CorrectedCoordinatesAreNamedAsTheOverrideTheyAre) {
  import(R"({"referenceCode":"GC9A","name":"A","postedCoordinates":{"latitude":50,"longitude":14},
    "userData":{"correctedCoordinates":{"latitude":50.5,"longitude":14.5}}})");
  EXPECT_EQ(sql("SELECT prefixid, name, wpttype, x, y, flag FROM waypoint WHERE id='GC9A'"),
            "F0|Coordinates Override|Final Location|50.5|14.5|2");
}

// Converting a double that does not fit an integer type is undefined in C++, so the range must be
// checked first. 4294967296 is 2 to the 32nd and would turn into a plausible 0 if merely cut to 32
// bits.
TEST_F(GCliveImportTest, IdsAndCountsBeyondTheirRangeAreReadAsUnknown) {
  import(R"({"referenceCode":"GC6","name":"A","geocacheType":{"id":1e10},"geocacheSize":{"id":-3e9},
    "location":{"countryId":1e300,"stateId":4294967296},"favoritePoints":1e300,
    "geocacheLogs":[{"geocacheCode":"GC6","referenceCode":"GLC","loggedDate":"2024-01-02T12:30:00",
      "geocacheLogType":{"id":1e19},"owner":{"username":"X"},"text":"t"}]})");
  import(R"({"referenceCode":"GC7","name":"B"})");
  // GC7 came without any of these members, so its row shows what unknown looks like, and the test
  // need not spell the stored values out.
  EXPECT_EQ(sql("SELECT cachetype, cachesize, country, state FROM geocache WHERE id='GC6'"),
            sql("SELECT cachetype, cachesize, country, state FROM geocache WHERE id='GC7'"));
  // A count out of range still writes the tag, with 0 as its value.
  EXPECT_EQ(tags("GC6", "favorites"), "0");
  int64_t done = 0;
  std::vector<std::string> asked;
  EXPECT_EQ(ImportStatus(R"([{"referenceCode":"GC7","status":"Active","geocacheType":{"id":-1e300}}])", asked,
                         1, done),
            1);
  // The status answer is accepted and counted, yet its impossible type id leaves GC7 with the same
  // unknown type as GC6.
  EXPECT_EQ(sql("SELECT cachetype FROM geocache WHERE id='GC7'"),
            sql("SELECT cachetype FROM geocache WHERE id='GC6'"));
}

TEST_F(GCliveImportTest, ImageTextsStayTextInTheHtmlTheyGoInto) {
  import(R"({"referenceCode":"GC5","name":"A","longDescription":"L","containsHtml":true,
    "images":[{"description":"Tom &amp; \"J\" <b>x</b>","url":"https://i.example/a.jpg?a=1&b=\"><script>"}]})");
  // In the address the quote has to become &quot;, as it would otherwise end the href attribute
  // and let the rest in as markup.
  const std::string url = "https://i.example/a.jpg?a=1&amp;b=&quot;&gt;&lt;script&gt;";
  // The description is decoded first and escaped afterwards, so &amp; comes out once and not as
  // &amp;amp;. Quotes may stay, since this text stands between tags.
  const std::string desc = "Tom &amp; \"J\" &lt;b&gt;x&lt;/b&gt;";
  EXPECT_EQ(tags("GC5", "gcimage"), "<a href=\"" + url + "\">" + desc + "</a>");
  // The pictures are appended to the stored listing, so just its end is compared.
  EXPECT_THAT(longDescription("GC5"), ::testing::EndsWith("<p><a href=\"" + url + "\">" + desc +
                                                          "</a><br><img src=\"" + url + "\">"));
}

TEST_F(GCliveImportTest, AUserWaypointKeepsItsCoordinatesAndNoteLinesBecomeWaypoints) {
  import(R"({"referenceCode":"GC12345","name":"A"})");
  // Stands for a waypoint the user made: flag 0, under the same cache and prefix as the one the
  // answer brings next. The cache was imported beforehand, so this is the update of a known cache.
  CacheDB->ExecSQL(
      "INSERT INTO waypoint (id, x, y, name, prefixid, flag, wpttype) VALUES "
      "('GC12345', '1.5', '2.5', 'Mine', 'PK', 0, 'Trailhead')");
  std::string notes;
  for (int i = 0; i < 12; ++i)
    notes += i == 3    ? "50.123 14.456 Parking here\\n"
             : i == 1  ? "N 50 01.000 E 14 01.000 One\\n"
             : i == 10 ? "N 50 10.000 E 14 10.000 Ten\\n"
                       : "text\\n";
  import(
      R"({"referenceCode":"GC12345","name":"A","userData":{"note":")" + notes +
      R"("},"additionalWaypoints":[{"prefix":"PK","name":"Parking","coordinates":{"latitude":9,"longitude":9},"typeName":"Parking Area"}]})");
  // The answer offers 9 and 9 for PK; position, type and flag all stay the user's.
  EXPECT_EQ(sql("SELECT x, y, wpttype, flag FROM waypoint WHERE prefixid='PK'"), "1.5|2.5|Trailhead|0");
  // Of "Parking here" the first word alone becomes the name.
  EXPECT_EQ(sql("SELECT prefixid, name, wpttype FROM waypoint WHERE prefixid='N3'"),
            "N3|Parking|Final Location");
  // Lines 1 and 10 share the code N1: the first keeps it, the other is skipped with a warning.
  EXPECT_EQ(sql("SELECT name FROM waypoint WHERE prefixid='N1'"), "One");
  EXPECT_THAT(info.FileList,
              ::testing::Contains(
                  "#GC12345: note line skipped, its waypoint code is taken: N 50 10.000 E 14 10.000 Ten"));
}

}  // namespace
}  // namespace hx

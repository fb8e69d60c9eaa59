#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "core/geo/wpt.h"
#include "services/import/importgpx.h"
#include "services/import/importunit.h"
#include "services/import/knownrecords.h"
#include "services/import/xmlreader.h"
#include "tests/services/import/import_fixture.h"

namespace hx::test {
namespace {

// A pocket query of n caches (more than the reading thread keeps queued) whose texts depend on variant:
// HTML descriptions with entities and the additional-waypoints table, hints, logs with and without service
// ids, a GSAK spoiler image on every fifth cache, and a waypoint per cache.
std::string pocketQuery(int n, int variant) {
  std::string v = std::to_string(variant);
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx><name>Query</name>";
  for (int i = 0; i < n; ++i) {
    std::string code = "GC" + std::to_string(1000 + i);
    // Half of the caches change between variants, so that packing ahead is switched off and on again.
    std::string t = (i % 2 ? v : "0") + "-" + std::to_string(i);
    out += "<wpt lat=\"50." + std::to_string(i) + "\" lon=\"14.5\"><name>" + code +
           "</name><time>2020-01-02T00:00:00</time><urlname>Cache " + t +
           "</urlname><type>Geocache|Traditional Cache</type>";
    if (i % 5 == 0)
      out += "<gsak:wptExtension><gsak:CacheImages><gsak:CacheImage><gsak:iname>Spoiler " + t +
             "</gsak:iname><gsak:idescription>d</gsak:idescription><gsak:iimage>a" + t +
             ".jpg</gsak:iimage></gsak:CacheImage></gsak:CacheImages></gsak:wptExtension>";
    // The cache element's own fields, each in two forms.
    const bool odd = i % 2;
    out += "<groundspeak:cache id=\"" + std::to_string(5000 + i) + "\" available=\"" +
           (i % 4 == 1 ? "False" : "True") + "\" archived=\"" + (i % 8 == 3 ? "True" : "False") +
           "\" memberonly=\"" + (odd ? "True" : "false") + "\" customcoords=\"" + (i % 6 ? "False" : "true") +
           "\">"
           "<groundspeak:name>Cache " +
           t +
           " &amp;amp; more</groundspeak:name><groundspeak:type>Traditional "
           "Cache</groundspeak:type><groundspeak:difficulty>2.0</groundspeak:difficulty>"
           "<groundspeak:terrain>" +
           (odd ? "1.5" : "4") + "</groundspeak:terrain><groundspeak:container>" +
           (odd ? "Small" : "Regular") + "</groundspeak:container><groundspeak:placed_by>Owner &amp;amp; " +
           t + "</groundspeak:placed_by><groundspeak:owner id=\"" + std::to_string(70 + i % 3) +
           "\">O</groundspeak:owner><groundspeak:country>Land " + t +
           "</groundspeak:country><groundspeak:state>State " + v + "</groundspeak:state>" +
           (i % 3 ? "<groundspeak:favorite_points>" + std::to_string(i) + "</groundspeak:favorite_points>"
                  : "") +
           "<groundspeak:short_description html=\"False\">Short " + t +
           "\nline</groundspeak:short_description>"
           "<groundspeak:long_description html=\"True\">&lt;p&gt;Long&amp;nbsp;" +
           t + "&lt;/p&gt;" + (i % 3 ? "" : "&lt;p&gt;Additional Waypoints&lt;/p&gt;PK" + code) +
           "</groundspeak:long_description><groundspeak:encoded_hints> hint " + t +
           "\r\n</groundspeak:encoded_hints><groundspeak:logs>";
    for (int l = 0; l < 3; ++l)
      out += "<groundspeak:log id=\"" + (l == 2 ? std::string() : std::to_string(90000 + i * 3 + l)) +
             "\"><groundspeak:date>2024-01-0" + std::to_string(l + 1) +
             "T10:00:00Z</groundspeak:date>"
             "<groundspeak:type>Found it</groundspeak:type><groundspeak:finder id=\"7\">F" +
             std::to_string(l) + "</groundspeak:finder><groundspeak:text>Log " + t + " &amp;amp; " +
             std::to_string(l) + "\nline</groundspeak:text></groundspeak:log>";
    out += "</groundspeak:logs></groundspeak:cache></wpt><wpt lat=\"50.2\" lon=\"14.6\"><name>PK" +
           code.substr(2) + "</name><desc>Parking " + t + "</desc><type>Waypoint|Parking Area</type></wpt>";
  }
  return out + "</gpx>";
}

class ReadAheadTest : public ImportTest {
 protected:
  ~ReadAheadTest() override { ImportReadAhead() = true; }
  // The database after importing each file in turn, with or without reading ahead.
  std::vector<std::string> importAll(bool readAhead, const std::vector<std::string>& files) {
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    ImportReadAhead() = readAhead;
    std::vector<std::string> after;
    for (const std::string& content : files) {
      importText("pq.gpx", content);
      after.push_back(storedRows());
    }
    return after;
  }
};

TEST_F(ReadAheadTest, ReadingAheadStoresTheSameBytesAsStoringOnOneThread) {
  // Fresh, the same file again, a file with half of it changed: listings and logs are packed ahead, then not,
  // then again. The spoiler is appended after packing, so those long descriptions are packed here.
  config_.importspoiler = true;
  std::vector<std::string> files = {pocketQuery(150, 1), pocketQuery(150, 1), pocketQuery(150, 2)};
  std::vector<std::string> ahead = importAll(true, files);
  std::vector<std::string> oneThread = importAll(false, files);
  ASSERT_EQ(ahead.size(), oneThread.size());
  for (size_t i = 0; i < ahead.size(); ++i)
    EXPECT_TRUE(ahead[i] == oneThread[i]) << "after file " << i;
  EXPECT_EQ(value("SELECT count(*) FROM geocache"), 150);
  // A changed log without a service id is another log: 75 more.
  EXPECT_EQ(value("SELECT count(*) FROM geolog"), 450 + 75);
  EXPECT_NE(ahead[0], ahead[2]);
  // The cut, the entities and the spoiler are in what was stored.
  TGeo g;
  g.LoadByGC("GC1000");

  EXPECT_EQ(g.LongDescription().substr(0, 16),
            "<p>Long\xC2\xA0"
            "0-0</p>");
  EXPECT_EQ(g.LongDescription().find("Additional Waypoints"), std::string::npos);
  EXPECT_NE(g.LongDescription().find("<!-- spoiler -->"), std::string::npos);
}

// What the result window counts of an import.
std::string resultCounts() {
  const TInfoStats& i = InfoForm();
  std::string out;
  for (int v : {i.gccount, i.gccountadd, i.wpcount, i.wpcountadd, i.listcount, i.listcountadd, i.listcountign,
                i.logcount, i.logcountadd, i.logcountdel, i.logcountign, i.PQCount})
    out += std::to_string(v) + " ";
  return out + "\n" + i.StatList + "\n" + i.StatListNew;
}

TEST_F(ReadAheadTest, RecordsKnownByTheirBytesStoreAndCountAsReadingThemOnOneThread) {
  // Records an import stored before are left unread when their bytes come again; what is stored and counted
  // must be what reading them gives, also after a cache's rows were changed by plain SQL in between, under
  // another file name, where a copy of a known record stands in a comment between records, and where a
  // changed copy of a known record comes before it in the same file.
  // Records apart by line breaks and indentation, as files have them.
  std::string pq;
  {
    const std::string plain = pocketQuery(150, 1);
    size_t from = 0;
    for (size_t at = plain.find("</wpt><wpt"); at != std::string::npos; at = plain.find("</wpt><wpt", from)) {
      pq += plain.substr(from, at + 6 - from) + "\n  ";
      from = at + 6;
    }
    pq += plain.substr(from);
  }
  auto recordStart = [&](int n) {
    size_t at = pq.find("<wpt");
    while (n-- > 0)
      at = pq.find("<wpt", at + 1);
    return at;
  };
  // The third record is cache GC1001; a copy of it goes into a comment after it.
  const size_t third = recordStart(2), fourth = recordStart(3);
  const std::string commented =
      pq.substr(0, fourth) + "<!-- " + pq.substr(third, fourth - third - 3) + " -->\n  " + pq.substr(fourth);
  // A changed copy of GC1001 before it: its own record, known, must be stored again after the copy.
  std::string renamed = pq.substr(third, fourth - third);
  for (size_t at = renamed.find("Cache 1-1"); at != std::string::npos; at = renamed.find("Cache 1-1", at))
    renamed.replace(at, 9, "Cache renamed");
  const std::string changedFirst = pq.substr(0, third) + renamed + pq.substr(third);
  struct Step {
    std::string file;
    std::vector<std::string> sql;  // run before the import
    int days = 0;                  // the clock moved on by before it
  };
  const std::vector<Step> steps = {
      {"pq.gpx", {}},
      {"pq.gpx", {}},
      {"pq.gpx",
       {"DELETE FROM geolog WHERE key IN (SELECT MIN(key) FROM geolog WHERE id IN ('GC1001','GC1013') "
        "GROUP BY id)",
        "UPDATE geocache SET name='changed' WHERE id='GC1003'", "DELETE FROM geotag WHERE id='GC1007'",
        "UPDATE geolist SET hint='x' WHERE id='GC1009'", "DELETE FROM geocache WHERE id='GC1011'"}},
      {"other.gpx", {}},
      {"other.gpx", {}},
      {"other.gpx", {}},
      {"other.gpx", {}, 1},  // a new day: the update dates move on
      {"other.gpx", {}},
  };
  auto run = [&](bool ahead, std::vector<int64_t>* skipped) {
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    ImportReadAhead() = ahead;
    std::vector<std::string> after;
    for (size_t k = 0; k < steps.size(); ++k) {
      for (const std::string& sql : steps[k].sql)
        db().ExecSQL(sql);
      clock_.advanceSeconds(steps[k].days * 86400);
      InfoForm().Clear();
      importText(steps[k].file, k == 4 ? commented : k == 5 ? changedFirst : pq);
      after.push_back(storedRows() + resultCounts());
      if (skipped)
        skipped->push_back(TKnownRecords::Skipped());
    }
    clock_.advanceSeconds(-86400);
    return after;
  };
  std::vector<int64_t> skipped;
  std::vector<std::string> ahead = run(true, &skipped);
  std::vector<std::string> oneThread = run(false, nullptr);
  ASSERT_EQ(ahead.size(), oneThread.size());
  for (size_t i = 0; i < ahead.size(); ++i)
    EXPECT_TRUE(ahead[i] == oneThread[i]) << "after import " << i;
  // Caches without corrected coordinates and GSAK's extension are known again (100 of the 150), and every
  // waypoint (150), less those read before the file was cut into parts (the first few records) and those
  // read in one pass where a cut failed.
  EXPECT_EQ(skipped[0], 0);
  EXPECT_GT(skipped[1], 230);
  EXPECT_LE(skipped[1], 250);
  EXPECT_LT(skipped[2], skipped[1]);  // six caches changed in between
  EXPECT_GE(skipped[2], skipped[1] - 6);
  EXPECT_EQ(skipped[3], 0);  // another name: the tag "import" changes
  EXPECT_GT(skipped[4], 230);
  EXPECT_GE(skipped[5], skipped[4] - 1);
  EXPECT_GT(skipped[6], 230);
  EXPECT_GT(skipped[7], 230);
  EXPECT_EQ(text("SELECT name FROM geocache WHERE id='GC1001'"), "Cache 1-1 & more");
  EXPECT_EQ(value("SELECT count(*) FROM geocache"), 150);
}

TEST_F(ReadAheadTest, PointFieldsReadAheadAreStoredAndWarnedAsOnOneThread) {
  // What a point says of itself is read on the preparing thread: a time in UTC, a link instead of a url,
  // entities in the comment and description, impossible coordinates (warned in file order), waypoints.
  std::string gpx = "<gpx>";
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(100 + i);
    const bool bad = i % 7 == 3;
    gpx += "<wpt lat=\"" + std::string(bad ? "95.5" : "50.1") + "\" lon=\"14." + n + "\"><name>GC" + n +
           "</name><time>2021-03-0" + std::to_string(1 + i % 9) + "T0" + std::to_string(i % 4) +
           ":15:00Z</time><desc>D &amp;amp; " + n + "</desc><cmt>C&amp;lt;" + n + "</cmt>" +
           (i % 2 ? "<url>http://u/" + n + "</url><urlname>Cache " + n + "</urlname>"
                  : "<link href=\"http://l/" + n + "\"><text>Linked " + n + "</text></link>") +
           "<sym>Geocache</sym><type>Geocache|Multi-cache</type><groundspeak:cache id=\"" + n +
           "\"><groundspeak:name>N" + n +
           "</groundspeak:name></groundspeak:cache></wpt>"
           "<wpt lat=\"50.2\" lon=\"14.6\"><name>PK" +
           n +
           "</name><time>2021-03-01T01:00:00Z</time>"
           "<cmt>park &amp;amp; walk</cmt><type>Waypoint|Parking Area</type></wpt>";
  }
  gpx += "</gpx>";
  InfoForm().Clear();
  std::vector<std::string> ahead = importAll(true, {gpx});
  std::vector<std::string> warnedAhead = warningLines();
  InfoForm().Clear();
  std::vector<std::string> oneThread = importAll(false, {gpx});
  EXPECT_TRUE(ahead == oneThread);
  EXPECT_EQ(warnedAhead, warningLines());
  EXPECT_EQ(warnedAhead.size(), 6u);
  EXPECT_EQ(value("SELECT count(*) FROM waypoint"), 40);
  // 00:15 UTC on 1 March is the evening before in Los Angeles.
  EXPECT_EQ(text("SELECT dthidden FROM geocache WHERE id='GC100'"), "20210228");
}

std::string logXml(const std::string& id, const std::string& text) {
  return "<groundspeak:log id=\"" + id +
         "\"><groundspeak:date>2024-01-10T00:00:00</groundspeak:date>"
         "<groundspeak:type>Found it</groundspeak:type><groundspeak:finder id=\"7\">F</groundspeak:finder>"
         "<groundspeak:text>" +
         text + "</groundspeak:text></groundspeak:log>";
}

TEST_F(ReadAheadTest, CacheElementsOfEitherFormAndPlaceAreStoredAsOnOneThread) {
  // The preparing thread finds the cache element, the program's and GSAK's extensions and the cache's parts
  // for the storing thread: a GroundSpeak element and a plain "geocache" one, each in the point itself and
  // inside "extensions".
  auto point = [](const std::string& code, const std::string& cache, bool inExtensions) {
    const std::string ext = "<gpxh:HarlixExtension><gpxh:Comment>note " + code +
                            "</gpxh:Comment></gpxh:HarlixExtension><gsak:wptExtension><gsak:FavPoints>3"
                            "</gsak:FavPoints></gsak:wptExtension>" +
                            cache;
    return "<wpt lat=\"50.1\" lon=\"14.2\"><name>" + code + "</name><urlname>U " + code +
           "</urlname><type>Geocache|Traditional Cache</type>" +
           (inExtensions ? "<extensions>" + ext + "</extensions>" : ext) + "</wpt>";
  };
  auto gs = [](const std::string& logId) {
    return "<groundspeak:cache id=\"7\" available=\"False\">"
           "<groundspeak:name>Named &amp;amp; more</groundspeak:name>"
           "<groundspeak:placed_by>Owner</groundspeak:placed_by>"
           "<groundspeak:container>Small</groundspeak:container>"
           "<groundspeak:personal_note>mine</groundspeak:personal_note>"
           "<groundspeak:short_description html=\"False\">Short</groundspeak:short_description>"
           "<groundspeak:long_description html=\"True\">&lt;b&gt;Long&lt;/b&gt;"
           "</groundspeak:long_description>"
           "<groundspeak:encoded_hints>Hint</groundspeak:encoded_hints><groundspeak:attributes>"
           "<groundspeak:attribute id=\"1\" inc=\"1\">Dogs</groundspeak:attribute></groundspeak:attributes>"
           "<groundspeak:logs>" +
           logXml(logId, "Log &amp;amp; text") + "</groundspeak:logs></groundspeak:cache>";
  };
  const std::string plain =
      "<geocache status=\"Disabled\"><name>Plain &amp;amp; one</name><owner>Someone</owner>"
      "<type>Multi-cache</type><container>Regular</container><difficulty>2</difficulty><terrain>3.5</terrain>"
      "<summary>Sum\nline</summary><description>&lt;i&gt;Desc&lt;/i&gt;</description><hints>Up</hints>"
      "</geocache>";
  const std::string gpx = "<gpx>" + point("GC10", gs("901"), false) + point("GC11", gs("902"), true) +
                          point("GC12", plain, false) + point("GC13", plain, true) + "</gpx>";
  std::vector<std::string> ahead = importAll(true, {gpx, gpx});
  EXPECT_TRUE(ahead == importAll(false, {gpx, gpx}));
  for (const char* code : {"GC10", "GC11", "GC12", "GC13"}) {
    SCOPED_TRACE(code);
    TGeo g;
    g.LoadByGC(code);
    EXPECT_EQ(g.Comment(), std::string("note ") + code);
    const bool plainOne = code[3] >= '2';
    EXPECT_EQ(g.Name(), plainOne ? "Plain & one" : "Named & more");
    EXPECT_EQ(g.CacheStatus(), 1);
    EXPECT_EQ(g.LongDescription(), plainOne ? "<i>Desc</i>" : "<b>Long</b>");
    EXPECT_EQ(g.ShortDescription(), plainOne ? "Sum\r\nline" : "Short");
  }
  EXPECT_EQ(value("SELECT count(*) FROM geolog"), 2);
  EXPECT_EQ(text("SELECT group_concat(DISTINCT v.value) FROM geotag JOIN geotagcategory c ON ptrkat=c.key "
                 "JOIN geotagvalue v ON ptrvalue=v.key WHERE c.value='cachenote'"),
            "mine");
}

TEST_F(ReadAheadTest, LogsLookedUpTogetherMatchLogsLookedUpOneByOne) {
  // Stored: logs 11, 12 and 13 of GC1; then 12 moved to GC2; with twice set, 13 stored a second time under a
  // lower key with another text in GC3, and GL11 a second time in GC1. A cache's logs are read together, with
  // or without an import's check for ids stored twice; each case must end as looking up each log on its own
  // does: the first stored row of an id decides, wherever it is.
  auto state = [&](bool twice) {
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    std::string logs = logXml("GL11", "one") + logXml("12", "two") + logXml("13", "three");
    importText("a.gpx",
               "<gpx><wpt lat=\"50\" lon=\"14\"><name>GC1</name><groundspeak:cache id=\"1\">"
               "<groundspeak:logs>" +
                   logs + "</groundspeak:logs></groundspeak:cache></wpt></gpx>");
    db().ExecSQL("UPDATE geolog SET key=key+100");
    db().ExecSQL("UPDATE geolog SET id='GC2' WHERE gs_logid='12'");
    // Logs without a service id are stored many times over; they never count as an id stored twice.
    db().ExecSQL(
        "INSERT INTO geolog (key, id, dt, type, gs_logid, hash) VALUES (1, 'GC4', '20240110', 'Found it', "
        "'', "
        "1), (2, 'GC4', '20240110', 'Found it', '', 2), (3, 'GC1', '20240110', 'Found it', '0', 3), (4, "
        "'GC4', '20240110', 'Found it', '0', 4)");
    if (twice) {
      db().ExecSQL(
          "INSERT INTO geolog (key, id, dt, type, gs_logid, hash) VALUES (5, 'GC3', '20240110', "
          "'Found it', '13', 1)");
      // GL11 a second time in GC1 itself, under a lower key: that row is the one its look-up finds.
      db().ExecSQL(
          "INSERT INTO geolog (key, id, dt, type, gs_logid, hash) VALUES (6, 'GC1', '20240110', "
          "'Found it', 'GL11', 1)");
    }
    InfoForm().Clear();
  };
  const std::vector<std::string> cases = {
      // unchanged, moved elsewhere, duplicate stored id, changed, new, without id, GSAK note
      logXml("GL11", "one") + logXml("12", "two") + logXml("13", "three") + logXml("14", "new") +
          logXml("", "plain") + logXml("0", "zero"),
      logXml("11", "one") + logXml("12", "changed") + logXml(" 13 ", "three"),
      // one id twice in the file: the second sees what the first stored
      logXml("11", "one") + logXml("11", "again") + logXml("13", "x"),
      // an id that cannot go into the list as it is
      logXml("11", "one") + logXml("1&quot;2", "q") + logXml("14", "new"),
      // a changed log stored under its id with blanks, then the plain id: a new row
      logXml(" 13 ", "changed") + logXml("13", "three") + logXml("GL11", "other"),
  };
  enum Mode { oneByOne, together, checkedOnce };
  for (bool twice : {false, true})
    for (const std::string& logs : cases) {
      std::string results[3];
      for (int mode : {oneByOne, together, checkedOnce}) {
        state(twice);
        std::optional<TLogIdScope> scope;
        if (mode == checkedOnce) {
          scope.emplace(db(), 0.0);
          EXPECT_EQ(scope->idsUnique(), !twice);
        }
        TXmlStreamReader reader;
        reader.recordTag = "groundspeak:logs";
        reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) {
          if (node.name != "groundspeak:logs")
            return;
          if (mode == oneByOne)
            for (const TXmlNode* l : ChildElements(&node, "groundspeak:log"))
              ParseOneLog(*l, "GC1");
          else
            ParseLogs(node, "GC1");
        };
        reader.ReadBytes("<groundspeak:logs>" + logs + "</groundspeak:logs>");
        TInfoStats& info = InfoForm();
        results[mode] = storedRows() + std::to_string(info.logcount) + "/" +
                        std::to_string(info.logcountign) + "/" + std::to_string(info.logcountadd);
      }
      EXPECT_EQ(results[oneByOne], results[together]) << twice << logs;
      EXPECT_EQ(results[oneByOne], results[checkedOnce]) << twice << logs;
    }
}

// A database file is checked for ids stored twice on a connection of its own, but only where that one sees
// what the import sees: inside the import's transaction with nothing written yet, under a rollback journal.
// Elsewhere the import checks on its own connection; the answer is the same either way.
TEST_F(ReadAheadTest, IdsStoredTwiceAreCheckedAsideOnlyWhereTheFileShowsWhatTheImportSees) {
  const std::string twiceSql = "SELECT (SELECT COUNT(*) FROM geolog WHERE gs_logid IS NOT NULL)";
  struct Case {
    bool twice, inTransaction, writtenBefore, wal, aside;
  } cases[] = {
      {false, true, false, false, true},   {true, true, false, false, true},
      {false, false, false, false, false}, {true, true, true, false, false},
      {false, true, true, false, false},   {true, true, false, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string file = env_.path("ids" + std::to_string(n++) + ".db3").string();
    CacheDB = std::make_unique<TSQLiteDatabase>(file);
    if (c.wal)
      db().ExecSQL("PRAGMA journal_mode=WAL");
    CreateTable(*CacheDB);
    db().ExecSQL(
        "INSERT INTO geolog (key, id, gs_logid) VALUES (1, 'GC1', '11'), (2, 'GC2', ''), (3, 'GC3', '')");
    if (c.twice)
      db().ExecSQL("INSERT INTO geolog (key, id, gs_logid) VALUES (4, 'GC4', '11')");
    std::vector<std::string> onImport;
    db().SetOnQuery([&](TSQLiteDatabase&, const std::string& sql) { onImport.push_back(sql); });
    std::optional<TSavepointGuard> transaction;
    if (c.inTransaction)
      transaction.emplace(db(), "t");
    if (c.writtenBefore)
      db().ExecSQL("UPDATE geocache SET name='x' WHERE key=0");
    {
      TLogIdScope scope(db(), 0.0);
      for (int i = 0; i < 2000 && scope.checking(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_FALSE(scope.checking());
      EXPECT_EQ(scope.idsUnique(), !c.twice) << n;
      const bool checkedHere = std::any_of(onImport.begin(), onImport.end(),
                                           [&](const std::string& s) { return s.rfind(twiceSql, 0) == 0; });
      EXPECT_EQ(checkedHere, !c.aside) << n;
    }
    transaction.reset();
    CacheDB.reset();
  }
}

// An import leaves out the look-ups that no stored row can answer; it must store exactly what it stores when
// every look-up is made, as it is when a blob among the stored values leaves nothing bounded.
TEST_F(ReadAheadTest, LookUpsLeftOutChangeNoStoredRow) {
  auto cache = [](const std::string& code, const std::string& logs) {
    return "<wpt lat=\"50\" lon=\"14\"><name>" + code +
           "</name><groundspeak:cache id=\"1\"><groundspeak:logs>" + logs +
           "</groundspeak:logs></groundspeak:cache></wpt>";
  };
  auto parking = [](const std::string& code, const std::string& prefix = "PK") {
    return "<wpt lat=\"50.2\" lon=\"14.6\"><name>" + prefix + code.substr(2) +
           "</name><desc>Parking</desc><type>Waypoint|Parking Area</type></wpt>";
  };
  // Log 500 is stored under GC9, GC7's waypoint and tag without the cache; log 600 comes three times, the
  // last time unchanged, GC8 twice, and one of its waypoints twice.
  const std::string file =
      "<gpx>" + cache("GC7", logXml("500", "moved") + logXml("600", "first")) + parking("GC7") +
      cache("GC8", logXml("600", "second") + logXml("601", "a") + logXml("", "plain")) + parking("GC8") +
      parking("GC8", "WP") + parking("GC8") + cache("GC8", logXml("601", "b")) +
      cache("GCA", logXml("600", "second")) + "</gpx>";
  std::string stored[2];
  size_t logLookUps[2] = {0, 0};
  for (int everyLookUp = 0; everyLookUp < 2; ++everyLookUp) {
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    db().ExecSQL(
        "INSERT INTO geolog (id, dt, type, gs_logid, hash) VALUES ('GC9', '20240110', 'Found it', '500', 1)");
    TWpt w;
    w.SetParentID("GC7");
    w.SetPrefixID("PK");
    w.SetName("Parking");
    w.Save();
    TGeo t;
    t.SetID("GC7");
    t.TagAdd("import", "old.gpx");
    const std::string unbounded = everyLookUp ? "X'00'" : "''";
    for (const char* table : {"geolog", "waypoint", "geotag"})
      db().ExecSQL(std::string("INSERT INTO ") + table + " (key, id) VALUES (100000, " + unbounded + ")");
    db().ExecSQL("UPDATE geolog SET gs_logid=" + unbounded + " WHERE key=100000");
    db().SetOnQuery([this](TSQLiteDatabase&, const std::string& sql) { statements.push_back(sql); });
    statements.clear();
    importText("pq.gpx", file);
    logLookUps[everyLookUp] = std::count_if(statements.begin(), statements.end(), [](const std::string& s) {
      return s.find("FROM geolog WHERE (gs_logid=") != std::string::npos;
    });
    for (const char* table : {"geolog", "waypoint", "geotag"})
      db().ExecSQL(std::string("DELETE FROM ") + table + " WHERE key=100000");
    stored[everyLookUp] = storedRows();
  }
  EXPECT_EQ(stored[0], stored[1]);
  EXPECT_LT(logLookUps[0], logLookUps[1]);
  EXPECT_EQ(value("SELECT count(*) FROM geolog WHERE gs_logid='600'"), 1);
  EXPECT_EQ(text("SELECT id FROM geolog WHERE gs_logid='500'"), "GC7");
  EXPECT_EQ(value("SELECT count(*) FROM waypoint"), 3);
  EXPECT_EQ(tags("GC7", "import"), "pq.gpx");
}

}  // namespace
}  // namespace hx::test

namespace hx::test {
namespace {

std::string datedLog(const std::string& id, const std::string& date, const std::string& type,
                     const std::string& finder, const std::string& text) {
  return "<groundspeak:log id=\"" + id + "\"><groundspeak:date>" + date +
         "T00:00:00</groundspeak:date><groundspeak:type>" + type +
         "</groundspeak:type><groundspeak:finder id=\"7\">" + finder +
         "</groundspeak:finder><groundspeak:text>" + text + "</groundspeak:text></groundspeak:log>";
}

TEST_F(ReadAheadTest, PruningTheLogsJustStoredMatchesPruningTheLogsReadBack) {
  const std::vector<std::pair<std::string, std::string>> caches = {
      // more logs than kept, important ones among the old, my find with its time
      {"GC1", datedLog("101", "2024-01-09", "Found it", "A", "a") +
                  datedLog("102", "2024-01-08", "Write note", "B", "b") +
                  datedLog("103", "2024-01-07", "Found it", "C", "c") +
                  datedLog("104", "2024-01-06", "Temporarily Disable Listing", "D", "d") +
                  datedLog("105", "2024-01-05", "Found it", "MyName", "Found at 12:34") +
                  datedLog("106", "2024-01-04", "Update Coordinates", "E", "e") +
                  datedLog("107", "2024-01-03", "Needs Maintenance", "F", "f") +
                  datedLog("108", "2024-01-02", "Didn't find it", "G", "g") +
                  datedLog("109", "2024-01-01", "Publish Listing", "H", "h")},
      // one date, service ids compared as texts
      {"GC2", datedLog("9", "2024-02-01", "Found it", "A", "a") +
                  datedLog("10", "2024-02-01", "Found it", "B", "b") +
                  datedLog("200", "2024-02-01", "Write note", "C", "c") +
                  datedLog("21", "2024-02-01", "Found it", "D", "d") +
                  datedLog("3", "2024-02-01", "Found it", "E", "e")},
      // logs without service id on one date
      {"GC3", datedLog("", "2024-03-01", "Found it", "A", "a") +
                  datedLog("", "2024-03-01", "Found it", "B", "b") +
                  datedLog("", "2024-03-01", "Write note", "C", "c") +
                  datedLog("", "2024-03-01", "Found it", "D", "d")},
      // a log stored under another cache moves here
      {"GC4", datedLog("401", "2024-04-04", "Found it", "A", "a") +
                  datedLog("402", "2024-04-03", "Found it", "B", "b") +
                  datedLog("403", "2024-04-02", "Found it", "C", "c") +
                  datedLog("404", "2024-04-01", "Found it", "D", "d")},
      // the cache held a row before that the file does not name
      {"GC5", datedLog("501", "2024-05-04", "Found it", "A", "a") +
                  datedLog("502", "2024-05-03", "Found it", "B", "b") +
                  datedLog("503", "2024-05-02", "Found it", "C", "c")},
  };
  auto gpx = [&](size_t from, size_t to) {
    std::string file = "<gpx>";
    for (size_t i = from; i < to; ++i)
      file += "<wpt lat=\"50\" lon=\"14\"><name>" + caches[i].first +
              "</name><groundspeak:cache id=\"1\"><groundspeak:logs>" + caches[i].second +
              "</groundspeak:logs></groundspeak:cache></wpt>";
    return file + "</gpx>";
  };
  const std::string file = gpx(0, caches.size());
  config_.logown = true;
  config_.logimp = true;
  auto start = [&] {
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    db().SetOnQuery([this](TSQLiteDatabase&, const std::string& sql) { statements.push_back(sql); });
    db().ExecSQL(
        "INSERT INTO geolog (id, dt, type, gs_logid, hash) VALUES ('GC9', '20240401', 'Found it', '404', 1)");
    db().ExecSQL(
        "INSERT INTO geolog (id, dt, type, gs_logid, hash) VALUES ('GC5', '20240510', 'Write note', '599', "
        "1)");
    InfoForm().Clear();
  };
  start();
  config_.logcount = 3;
  statements.clear();
  importText("pq.gpx", file);
  std::string pruned = storedRows();
  EXPECT_GT(InfoForm().logcountdel, 0);
  // Only the logs of one date without service ids and the cache that held a row before are read back.
  EXPECT_EQ(
      std::count_if(statements.begin(), statements.end(),
                    [](const std::string& s) { return s.rfind("SELECT key, id, dt, type, finder", 0) == 0; }),
      2);

  // Each cache imported keeping every log, then pruned from what is read back (before the next one, so that
  // freed keys are taken again in the same way).
  start();
  for (size_t i = 0; i < caches.size(); ++i) {
    config_.logcount = -1;
    importText("pq.gpx", gpx(i, i + 1));
    config_.logcount = 3;
    TGeo g;
    g.LoadByGC(caches[i].first);
    g.RefineLogs(config_.logcount, config_.logown, config_.logimp, config_.savelog);
  }
  EXPECT_EQ(pruned, storedRows());

  // An unchanged re-import prunes from what it reads back, with the same result.
  importText("pq.gpx", file);
  EXPECT_EQ(pruned, storedRows());
}

// A new cache's logs are pruned, or left alone, from what was written: the user's find among few logs still
// completes the found date, more logs than kept are still pruned, and few logs of others cost no read-back.
TEST_F(ReadAheadTest, AFreshImportPrunesNewCachesFromTheLogsWritten) {
  auto cache = [](const std::string& code, const std::string& logs) {
    return "<wpt lat=\"50\" lon=\"14\"><name>" + code +
           "</name><groundspeak:cache id=\"1\"><groundspeak:logs>" + logs +
           "</groundspeak:logs></groundspeak:cache></wpt>";
  };
  const std::string file =
      "<gpx>" +
      cache("GC1", datedLog("11", "2024-01-04", "Write note", "A", "a") +
                       datedLog("12", "2024-01-03", "found it", "MyName", "Found at 12:34")) +
      cache("GC2", datedLog("21", "2024-02-04", "Found it", "A", "a") +
                       datedLog("22", "2024-02-03", "Found it", "B", "b")) +
      cache("GC3", datedLog("31", "2024-03-04", "Found it", "A", "a") +
                       datedLog("32", "2024-03-03", "Write note", "B", "b") +
                       datedLog("33", "2024-03-02", "Found it", "C", "c")) +
      "</gpx>";
  config_.logcount = 2;
  std::vector<std::string> statements;
  db().SetOnQuery([&](TSQLiteDatabase&, const std::string& sql) { statements.push_back(sql); });
  importText("pq.gpx", file);
  db().SetOnQuery(nullptr);
  EXPECT_EQ(value("SELECT dtfound FROM geocache WHERE id='GC1'"), 20240103);
  EXPECT_EQ(value("SELECT dtfoundtime FROM geocache WHERE id='GC1'"), 1234);
  EXPECT_EQ(value("SELECT dtfound FROM geocache WHERE id='GC2'"), 0);
  EXPECT_EQ(value("SELECT count(*) FROM geolog WHERE id='GC1'"), 2);
  EXPECT_EQ(value("SELECT count(*) FROM geolog WHERE id='GC2'"), 2);
  EXPECT_EQ(value("SELECT count(*) FROM geolog WHERE id='GC3'"), 2);
  EXPECT_EQ(value("SELECT count(*) FROM geolog WHERE gs_logid='33'"), 0);
  EXPECT_EQ(InfoForm().logcountdel, 1);
  // No cache's logs or listing row are looked up by its code: none was stored before.
  EXPECT_EQ(std::count_if(statements.begin(), statements.end(),
                          [](const std::string& s) {
                            return s.find("FROM geolog WHERE id=") != std::string::npos ||
                                   s.find("FROM geolist WHERE id=") != std::string::npos;
                          }),
            0);
}

// A re-import reads a stored cache's logs once and may then skip pruning: it must still prune when fewer logs
// are kept than before, still complete a found date the user's find gives, and still store a changed log.
TEST_F(ReadAheadTest, AReimportPrunesCompletesTheFoundDateAndStoresAChangedLog) {
  auto file = [](const std::string& changing) {
    auto cache = [](const std::string& code, const std::string& logs) {
      return "<wpt lat=\"50\" lon=\"14\"><name>" + code +
             "</name><groundspeak:cache id=\"1\"><groundspeak:logs>" + logs +
             "</groundspeak:logs></groundspeak:cache></wpt>";
    };
    return "<gpx>" +
           cache("GC1", datedLog("11", "2024-01-04", "Write note", "A", "a") +
                            datedLog("12", "2024-01-03", "Found it", "MyName", "Found at 12:34")) +
           cache("GC2", datedLog("21", "2024-02-04", "Found it", "A", "a") +
                            datedLog("22", "2024-02-03", "Found it", "B", changing) +
                            datedLog("23", "2024-02-02", "Found it", "C", "c") +
                            datedLog("24", "2024-02-01", "Found it", "D", "d")) +
           "</gpx>";
  };
  auto logText = [](const std::string& code, const std::string& logid) {
    TGeo g;
    g.LoadByGC(code);
    for (const auto& l : g.Logs())
      if (l->LogID() == logid)
        return l->text();
    return std::string("(none)");
  };
  config_.logcount = -1;
  importText("pq.gpx", file("b"));
  ASSERT_EQ(value("SELECT count(*) FROM geolog"), 6);
  ASSERT_EQ(value("SELECT dtfound FROM geocache WHERE id='GC1'"), 20240103);

  // The user took back the find; from now on two logs are kept.
  db().ExecSQL("UPDATE geocache SET dtfound=0, dtfoundtime=0");
  config_.logcount = 2;
  importText("pq.gpx", file("b"));
  EXPECT_EQ(value("SELECT dtfound FROM geocache WHERE id='GC1'"), 20240103);
  EXPECT_EQ(value("SELECT dtfoundtime FROM geocache WHERE id='GC1'"), 1234);
  EXPECT_EQ(value("SELECT count(*) FROM geolog WHERE id='GC1'"), 2);
  EXPECT_EQ(value("SELECT count(*) FROM geolog WHERE id='GC2'"), 2);
  EXPECT_EQ(InfoForm().logcountdel, 2);

  // One log text changed, all kept: the change is stored and the pruned logs come back.
  config_.logcount = -1;
  importText("pq.gpx", file("b2"));
  EXPECT_EQ(logText("GC2", "22"), "b2");
  EXPECT_EQ(value("SELECT count(*) FROM geolog WHERE id='GC2'"), 4);
}

}  // namespace
}  // namespace hx::test

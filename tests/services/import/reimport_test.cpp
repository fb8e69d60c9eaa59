#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/busy.h"
#include "core/geo/geo.h"
#include "core/util/dates.h"
#include "tests/services/import/import_fixture.h"

namespace hx::test {
namespace {

constexpr int kCaches = 70;  // the update times of more than two batches

// What differs from the plain file: the cache whose name, listing, waypoint comment or logs change.
struct Changes {
  int name = -1, listing = -1, waypoint = -1, newLog = -1;
};

std::string pocketQuery(const Changes& c = {}) {
  std::string gpx = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx version=\"1.0\" creator=\"test\">\n";
  for (int i = 0; i < kCaches; ++i) {
    const std::string n = std::to_string(i), code = "GC" + std::to_string(5000 + i);
    std::string logs = "<groundspeak:log id=\"" + std::to_string(900000 + i) +
                       "\"><groundspeak:date>2024-01-10T10:00:00Z</groundspeak:date><groundspeak:type>Found "
                       "it</groundspeak:type><groundspeak:finder id=\"7\">Finder</groundspeak:finder>"
                       "<groundspeak:text encoded=\"False\">log " +
                       n + "</groundspeak:text></groundspeak:log>";
    if (c.newLog == i)
      logs +=
          "<groundspeak:log id=\"FAIL\"><groundspeak:date>2024-02-10T10:00:00Z</groundspeak:date>"
          "<groundspeak:type>Write note</groundspeak:type><groundspeak:finder id=\"8\">Other"
          "</groundspeak:finder><groundspeak:text encoded=\"False\">new</groundspeak:text>"
          "</groundspeak:log>";
    gpx += "<wpt lat=\"50." + n + "\" lon=\"14." + n + "\"><time>2010-05-01T00:00:00</time><name>" + code +
           "</name><sym>Geocache</sym><type>Geocache|Traditional Cache</type>"
           "<groundspeak:cache id=\"" +
           std::to_string(100 + i) + "\" available=\"True\" archived=\"False\"><groundspeak:name>" +
           (c.name == i ? "renamed " : "cache ") + n +
           "</groundspeak:name><groundspeak:placed_by>Owner</groundspeak:placed_by><groundspeak:type>"
           "Traditional Cache</groundspeak:type><groundspeak:container>Small</groundspeak:container>"
           "<groundspeak:difficulty>2</groundspeak:difficulty><groundspeak:terrain>3</groundspeak:terrain>"
           "<groundspeak:short_description html=\"False\">short " +
           n + "</groundspeak:short_description><groundspeak:long_description html=\"False\">" +
           (c.listing == i ? "changed " : "long ") + n +
           "</groundspeak:long_description><groundspeak:encoded_hints>hint</groundspeak:encoded_hints>"
           "<groundspeak:logs>" +
           logs + "</groundspeak:logs></groundspeak:cache></wpt>\n";
    gpx += "<wpt lat=\"50.5\" lon=\"14.5\"><name>PK" + std::to_string(5000 + i) + "</name><cmt>" +
           (c.waypoint == i ? "moved" : "park") +
           "</cmt><desc>Parking</desc><type>Waypoint|Parking Area</type>" + "</wpt>\n";
  }
  return gpx + "</gpx>\n";
}

class ReimportTest : public ImportTest {
 protected:
  // Every value of every table with its type, row after row; the update times of cache and waypoint rows
  // only when asked.
  std::string everyTable(bool updateTimes) {
    std::string out;
    auto tables = db().GetTable("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    for (; !tables->Eof(); tables->Next()) {
      const std::string table = tables->FieldAsString(0);
      std::string columns;
      auto info = db().GetTable("PRAGMA table_info(\"" + table + "\")");
      for (; !info->Eof(); info->Next()) {
        const std::string col = info->FieldAsString(1);
        if (!updateTimes && col == "dtupdate2" && (table == "geocache" || table == "waypoint"))
          continue;
        columns += (columns.empty() ? "" : "||'|'||") + std::string("typeof(\"") + col + "\")||quote(\"" +
                   col + "\")";
      }
      out += table + ":" +
             text("SELECT group_concat(r, ';') FROM (SELECT " + columns + " AS r FROM \"" + table +
                  "\" ORDER BY 1)") +
             "\n";
    }
    return out;
  }
  // Rows of the table whose update time is the clock's now.
  int64_t rowsUpdatedNow(const std::string& table) {
    db().AddParamFloat(":t", NowLocal());
    return value("SELECT count(*) FROM " + table + " WHERE dtupdate2=:t");
  }
};

TEST_F(ReimportTest, AnUnchangedFileWritesEveryUpdateTimeAndNothingElse) {
  importText("pq.gpx", pocketQuery());
  ASSERT_EQ(value("SELECT count(*) FROM geocache"), kCaches);
  ASSERT_EQ(value("SELECT count(*) FROM waypoint"), kCaches);
  const std::string before = everyTable(false);
  clock_.advanceSeconds(90);
  InfoForm().Clear();
  importText("pq.gpx", pocketQuery());
  EXPECT_TRUE(everyTable(false) == before);  // every other byte (too long to print)
  EXPECT_EQ(rowsUpdatedNow("geocache"), kCaches);
  EXPECT_EQ(rowsUpdatedNow("waypoint"), kCaches);
  EXPECT_EQ(InfoForm().gccountadd, 0);
  EXPECT_EQ(InfoForm().wpcountadd, 0);
}

TEST_F(ReimportTest, OneChangedColumnOfACacheListingOrWaypointIsStillWritten) {
  importText("pq.gpx", pocketQuery());
  clock_.advanceSeconds(90);
  Changes c;
  c.name = 3;
  c.listing = 40;
  c.waypoint = 65;
  importText("pq.gpx", pocketQuery(c));
  EXPECT_EQ(text("SELECT name FROM geocache WHERE id='GC5003'"), "renamed 3");
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE name LIKE 'renamed%'"), 1);
  TGeo g;
  g.LoadByGC("GC5040");
  EXPECT_EQ(g.LongDescription(), "changed 40");
  EXPECT_EQ(text("SELECT cmt FROM waypoint WHERE id='GC5065'"), "moved");
  EXPECT_EQ(value("SELECT count(*) FROM waypoint WHERE cmt='moved'"), 1);
  EXPECT_EQ(rowsUpdatedNow("geocache"), kCaches);
  EXPECT_EQ(rowsUpdatedNow("waypoint"), kCaches);
}

// A cache's stored tags are read as their join with the dictionary gives them: a row whose value is missing,
// null or not a key holds its category without a value (so the file's value replaces it); a row whose
// category is missing or not a key is no tag of the cache's (so it stays). Each dictionary text is read once.
TEST_F(ReimportTest, StoredTagsAreReadAsTheirJoinWithTheDictionary) {
  importText("pq.gpx", pocketQuery());
  const std::string imported = tags("GC5000", "import");
  ASSERT_FALSE(imported.empty());
  db().ExecSQL("INSERT INTO geotagvalue (value) VALUES (NULL)");
  const int64_t nullValue = db().LastInsertRowID();
  db().ExecSQL("UPDATE geotag SET ptrvalue=" + std::to_string(nullValue) + " WHERE id='GC5001'");
  db().ExecSQL("UPDATE geotag SET ptrvalue=99999 WHERE id='GC5002'");
  db().ExecSQL("UPDATE geotag SET ptrvalue='x' WHERE id='GC5003'");
  db().ExecSQL(
      "INSERT INTO geotag (id, ptrkat, ptrvalue) SELECT 'GC5004', 88888, ptrvalue FROM geotag LIMIT 1");
  db().ExecSQL(
      "INSERT INTO geotag (id, ptrkat, ptrvalue) SELECT 'GC5005', 'y', ptrvalue FROM geotag LIMIT 1");
  clock_.advanceSeconds(90);
  statements.clear();
  importText("pq.gpx", pocketQuery());
  for (const char* code : {"GC5001", "GC5002", "GC5003"}) {
    EXPECT_EQ(tags(code, "import"), imported) << code;
    EXPECT_EQ(value(std::string("SELECT count(*) FROM geotag WHERE id='") + code + "'"), 1) << code;
  }
  for (const char* code : {"GC5004", "GC5005"})
    EXPECT_EQ(value(std::string("SELECT count(*) FROM geotag WHERE id='") + code + "'"), 2) << code;
  EXPECT_EQ(value("SELECT count(*) FROM geotag"), kCaches + 2);
  int lookUps = 0;
  for (const std::string& st : statements)
    lookUps += st.find("FROM geotagcategory WHERE key=") != std::string::npos ||
               st.find("FROM geotagvalue WHERE key=") != std::string::npos;
  EXPECT_LE(lookUps, 5);  // two categories and three values, not one per cache
}

// The read position reaches the busy service when it moved by a step and once more at the end of the file,
// not for every element; it only grows.
TEST_F(ReimportTest, ReadProgressIsReportedInStepsAndAtTheEnd) {
  const auto file = importText("pq.gpx", pocketQuery());
  const auto size = static_cast<int64_t>(std::filesystem::file_size(file));
  std::vector<int64_t> done;
  for (const std::string& call : busy.named("ProgressStatus")) {
    int reason = 0;
    long long total = 0, at = 0;
    ASSERT_EQ(std::sscanf(call.c_str(), "ProgressStatus(%d,%lld,%lld)", &reason, &total, &at), 3) << call;
    if (reason != kProgressRun)
      continue;
    EXPECT_EQ(total, size);
    done.push_back(at);
  }
  ASSERT_GE(done.size(), 3u);
  EXPECT_LT(done.size(), static_cast<size_t>(kCaches));  // far fewer than the file's records
  for (size_t i = 1; i < done.size(); ++i)
    EXPECT_GT(done[i], done[i - 1]);
  EXPECT_GE(done.back(), size - static_cast<int64_t>(sizeof "</gpx>\n"));  // the last element's end
}

TEST_F(ReimportTest, AFailureAfterBatchesWereWrittenKeepsNothingOfTheFile) {
  importText("pq.gpx", pocketQuery());
  // The database fails at a log of the last cache, after two batches of update times were written.
  db().ExecSQL(
      "CREATE TRIGGER fail BEFORE INSERT ON geolog WHEN NEW.gs_logid='FAIL' BEGIN SELECT RAISE(ABORT, 'disk "
      "full'); END");
  const std::string before = everyTable(true);
  clock_.advanceSeconds(90);
  Changes c;
  c.newLog = kCaches - 1;
  statements.clear();
  importText("pq.gpx", pocketQuery(c));
  bool batched = false;
  for (const std::string& s : statements)
    batched = batched || s.rfind("UPDATE geocache SET dtupdate2=CASE", 0) == 0 ||
              s.rfind("UPDATE geocache SET dtupdate2=:t WHERE key IN", 0) == 0;
  EXPECT_TRUE(batched);
  EXPECT_TRUE(everyTable(true) == before);
  EXPECT_FALSE(db().InTransaction());
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
}

// A file the database refuses keeps nothing, and the result window counts none of its caches as added nor
// hands their codes on (LastNew.hxt, the list's "show new").
TEST_F(ReimportTest, AFileTheDatabaseRefusesCountsNothingAsImported) {
  db().ExecSQL(
      "CREATE TRIGGER fail BEFORE INSERT ON geolog WHEN NEW.gs_logid='FAIL' BEGIN SELECT RAISE(ABORT, 'disk "
      "full'); END");
  Changes c;
  c.newLog = kCaches - 1;
  importText("pq.gpx", pocketQuery(c));
  ASSERT_EQ(value("SELECT count(*) FROM geocache"), 0);
  EXPECT_EQ(InfoForm().gccountadd, 0);
  EXPECT_EQ(InfoForm().wpcountadd, 0);
  EXPECT_TRUE(InfoForm().Codes(true).empty());
}

}  // namespace
}  // namespace hx::test

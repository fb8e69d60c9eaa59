#include "services/import/knownrecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/db/dbcountry.h"
#include "core/db/geodb.h"
#include "core/geo/tags.h"
#include "core/geo/wpt.h"
#include "services/import/importgpx.h"
#include "services/import/importunit.h"
#include "tests/services/import/import_fixture.h"

// A re-import leaves records whose bytes it stored before unread when their rows still hold: whatever changed
// in between, it must store what reading every record stores.

namespace hx::test {
namespace {

// A pocket query of n caches, each with attributes, a listing, two logs with service ids and a parking
// waypoint: enough records that the file is read in parts and most of them are known again by their bytes.
std::string knownQueryFile(int n) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx><name>Query</name>\n";
  for (int i = 0; i < n; ++i) {
    const std::string code = "GC" + std::to_string(1000 + i), t = std::to_string(i);
    out += "<wpt lat=\"50." + t + "\" lon=\"14.5\"><name>" + code +
           "</name><time>2020-01-02T00:00:00</time><type>Geocache|Traditional Cache</type>"
           "<groundspeak:cache id=\"" +
           std::to_string(5000 + i) + "\" available=\"True\" archived=\"False\"><groundspeak:name>Cache " +
           t +
           "</groundspeak:name><groundspeak:placed_by>Owner</groundspeak:placed_by>"
           "<groundspeak:owner id=\"70\">Owner</groundspeak:owner>"
           "<groundspeak:type>Traditional Cache</groundspeak:type>"
           "<groundspeak:container>Small</groundspeak:container><groundspeak:attributes>"
           "<groundspeak:attribute id=\"1\" inc=\"1\">Dogs</groundspeak:attribute>"
           "<groundspeak:attribute id=\"8\" inc=\"0\">Scenic view</groundspeak:attribute>"
           "</groundspeak:attributes><groundspeak:difficulty>2</groundspeak:difficulty>"
           "<groundspeak:terrain>1.5</groundspeak:terrain><groundspeak:country>LA</groundspeak:country>"
           "<groundspeak:state>State " +
           t + "</groundspeak:state><groundspeak:short_description html=\"False\">Short " + t +
           "</groundspeak:short_description><groundspeak:long_description html=\"False\">Long " + t +
           "</groundspeak:long_description><groundspeak:encoded_hints>hint</groundspeak:encoded_hints>"
           "<groundspeak:logs>";
    for (int l = 0; l < 2; ++l)
      out += "<groundspeak:log id=\"" + std::to_string(90000 + i * 2 + l) + "\"><groundspeak:date>2024-01-0" +
             std::to_string(l + 1) +
             "T10:00:00Z</groundspeak:date><groundspeak:type>Found it</groundspeak:type>"
             "<groundspeak:finder id=\"7\">F" +
             std::to_string(l) + "</groundspeak:finder><groundspeak:text>Log " + t + "/" + std::to_string(l) +
             "</groundspeak:text></groundspeak:log>";
    out += "</groundspeak:logs></groundspeak:cache></wpt>\n<wpt lat=\"50.2\" lon=\"14.6\"><name>PK" +
           code.substr(2) + "</name><desc>Parking " + t + "</desc><type>Waypoint|Parking Area</type></wpt>\n";
  }
  return out + "</gpx>\n";
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

class KnownRecordsTest : public ImportTest {
 protected:
  KnownRecordsTest() : least_(TReadIndexScope::LeastCaches()) {}
  ~KnownRecordsTest() override {
    ImportReadAhead() = true;
    TReadIndexScope::LeastCaches() = least_;
    clock_.advanceSeconds(-advanced_);
    CountryDBFree();
  }

  // The stored rows after importing first, calling change, and importing second (both "pq.gpx"; none: the
  // same pocket query): with records known by their bytes (read ahead), or every record read (on one
  // thread). The records the second import left unread go to skipped.
  std::string importChangeImport(bool ahead, const std::function<void()>& change, const std::string& first,
                                 const std::string& second, int64_t* skipped) {
    CacheDB.reset();
    if (onFile_) {
      std::filesystem::remove(dbFile());
      TSQLiteDatabase create(dbFile());
      CreateTable(create);
    }
    CacheDB = std::make_unique<TSQLiteDatabase>(onFile_ ? dbFile() : ":memory:");
    if (onFile_)
      UpgradeTable(*CacheDB);
    else
      CreateTable(*CacheDB);
    CountryDBFree();
    clock_.advanceSeconds(-advanced_);
    advanced_ = 0;
    config_ = TConfigRec();
    config_.gowner = "MyName";
    ImportReadAhead() = ahead;
    importText("pq.gpx", first);
    change();
    InfoForm().Clear();
    importText("pq.gpx", second);
    if (skipped)
      *skipped = TKnownRecords::Skipped();
    return storedRows();
  }
  // minSkipped: how many records the second import must leave unread, so that the shortcut is what the
  // comparison shows.
  void expectAsReadInFull(const std::function<void()>& change, int64_t minSkipped = 50,
                          const std::string& first = knownQueryFile(120),
                          const std::string& second = knownQueryFile(120)) {
    int64_t skipped = 0;
    const std::string known = importChangeImport(true, change, first, second, &skipped);
    const std::string full = importChangeImport(false, change, first, second, nullptr);
    EXPECT_GE(skipped, minSkipped);
    EXPECT_TRUE(known == full) << firstDifference(known, full);
  }
  std::string dbFile() { return env_.path("data/harlix.db3").string(); }
  // The program ends (cleanly, or without its last words after a crash) and starts again on the same file;
  // sql runs on another program's connection meanwhile.
  void reopen(bool clean, const std::string& sql = {}) {
    if (clean)
      CacheDBFree();
    else
      CacheDB.reset();
    if (!sql.empty()) {
      TSQLiteDatabase other(dbFile());
      other.ExecSQL(sql);
    }
    CacheDB = std::make_unique<TSQLiteDatabase>(dbFile());
    UpgradeTable(*CacheDB);
  }
  // The clock moved on by change, taken back before the next run.
  void advanceDays(int days) {
    clock_.advanceSeconds(days * 86400);
    advanced_ += days * 86400;
  }

  const int64_t least_;
  bool onFile_ = false;

 private:
  static std::string firstDifference(const std::string& a, const std::string& b) {
    size_t from = 0;
    for (int line = 1;; ++line) {
      const size_t ea = a.find('\n', from), eb = b.find('\n', from);
      const std::string la = a.substr(from, ea - from), lb = b.substr(from, eb - from);
      if (la != lb)
        return "row " + std::to_string(line) + ":\n  known: " + la + "\n  full:  " + lb;
      if (ea == std::string::npos || eb == std::string::npos)
        return "the rows differ in number";
      from = ea + 1;
    }
  }

  int advanced_ = 0;
};

struct TChange {
  const char* what;
  std::function<void()> change;
  int64_t minSkipped = 50;
  bool onFile = false;  // a database file (else in memory)
};

TEST_F(KnownRecordsTest, EditsAndOtherImportsBetweenImportsAreStoredAsReadingEveryRecordStoresThem) {
  // The program's own editors and importers change a cache's rows between two imports of the same file; the
  // first import either keeps the table's triggers or holds its notes in memory (a large file).
  std::string other = replaced(knownQueryFile(120), "Cache 10<", "Cache ten<");
  const std::vector<TChange> changes = {
      {"cache edited and saved",
       [] {
         TGeo g;
         g.LoadByGC("GC1010");
         g.SetName("edited");
         g.SetCacheStatus(2);
         g.Save();
       }},
      {"waypoint edited and saved",
       [] {
         TWpt w;
         w.SetParentID("GC1010");
         w.LoadByID("PK1010");
         w.SetName("edited");
         w.Save();
       }},
      {"corrected coordinates", [] { UpdateCorWpt("GC1010", "50.3", "14.3"); }},
      {"tags set by a plugin",
       [] {
         TGeo g;
         g.LoadByGC("GC1010");
         g.TagReplace("import", "mine");
         g.TagClear("attribute");
       }},
      {"tag category deleted", [] { DelTagCategory("attribute"); }},
      {"found by hand", [this] { db().ExecSQL("UPDATE geocache SET dtfound=20240101 WHERE id='GC1010'"); }},
      {"waypoint made the user's", [this] { db().ExecSQL("UPDATE waypoint SET flag=0 WHERE id='GC1010'"); }},
      {"LOC file",
       [this] {
         importText("x.loc",
                    "<?xml version=\"1.0\"?><loc><waypoint><name id=\"GC1010\"><![CDATA[By loc]]></name>"
                    "<coord lat=\"50.1\" lon=\"14.5\"/><type>Geocache</type></waypoint></loc>");
       }},
      {"another file of the same caches", [this, other] { importText("other.gpx", other); }, 0},
      {"field notes", [this] { importText("notes.txt", "GC1010,2020-05-01T23:30Z,Found it,yes\r\n"); }},
      {"a new day", [this] { advanceDays(1); }},
      // Nobody else wrote: what the first run knew holds in the next one.
      {"the program ended and started again", [this] { reopen(true); }, 50, true},
      // Another program's or connection's write: every record is read again.
      {"another program's write between two runs",
       [this] { reopen(true, "UPDATE geocache SET name='x' WHERE id='GC1010'"); }, 0, true},
      {"another connection's write while the program runs",
       [this] {
         TSQLiteDatabase other(dbFile());
         other.ExecSQL("UPDATE waypoint SET name='x' WHERE id='GC1010'");
       },
       0, true},
      {"the program ended without closing the database", [this] { reopen(false); }, 0, true},
  };
  for (bool large : {false, true})
    for (const TChange& c : changes) {
      SCOPED_TRACE(std::string(c.what) + (large ? ", indexes dropped" : ""));
      TReadIndexScope::LeastCaches() = large ? 0 : least_;
      onFile_ = c.onFile;
      expectAsReadInFull(c.change, c.minSkipped);
    }
  onFile_ = false;
}

TEST_F(KnownRecordsTest, RecordsOfOneFileThatChangeEachOtherAreStoredAsReadInFull) {
  // Records later in the file change what earlier ones stored (a changed copy of a cache, a cache taking
  // another one's logs, a waypoint after a cache of another family, a changed copy of a waypoint), in the
  // first file, the second or both.
  const std::string pq = knownQueryFile(120);
  auto record = [&](const std::string& code) {
    const size_t from = pq.rfind("<wpt", pq.find("<name>" + code + "<"));
    return pq.substr(from, pq.find("</wpt>", from) + 6 - from);
  };
  // Inserted in the middle of the file: the part that reaches its end is read in one pass.
  auto with = [&](const std::string& extra) {
    const size_t at = pq.rfind("<wpt", pq.find("<name>GC1050<"));
    return pq.substr(0, at) + extra + "\n" + pq.substr(at);
  };
  const std::string cache = record("GC1040"), waypoint = record("PK1040");
  const std::string changedCopy = with(replaced(cache, "Cache 40<", "Cache forty<"));
  const std::string takesLogs = with(replaced(cache, "GC1040", "GC2000"));
  const std::string otherFamily = with(replaced(cache, "GC1040", "OC1040") + "\n" + waypoint);
  const std::string sameTwice = with(cache + "\n" + waypoint);
  // Right after the waypoint itself: the changed copy's rows follow the first one's note.
  const std::string changedWaypoint =
      replaced(pq, waypoint, waypoint + "\n" + replaced(waypoint, "Parking 40<", "Parking forty<"));
  struct Case {
    const char* what;
    std::string first, second;
  };
  const std::vector<Case> cases = {
      {"changed copy in both", changedCopy, changedCopy},
      {"changed copy first", changedCopy, pq},
      {"changed copy second", pq, changedCopy},
      {"logs taken", takesLogs, takesLogs},
      {"other family", otherFamily, otherFamily},
      {"same record twice", sameTwice, sameTwice},
      {"changed waypoint copy in both", changedWaypoint, changedWaypoint},
      {"changed waypoint copy first", changedWaypoint, pq},
  };
  for (bool large : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (large ? ", notes held" : ""));
      TReadIndexScope::LeastCaches() = large ? 0 : least_;
      expectAsReadInFull([] {}, 50, c.first, c.second);
    }
}

// The tag dictionary a cache's tag rows point into changed: a category renamed by the tag tool or a script
// (DelRenameTagCategory, when no category of the new name exists, only updates geotagcategory) or a
// dictionary row edited by SQL. The tags a full import gives back ("PocketQuery", "import", "attribute") come
// back.
TEST_F(KnownRecordsTest, ATagDictionaryChangedBetweenImportsIsRepairedAsAFullImportRepairsIt) {
  const std::vector<TChange> changes = {
      {"query category renamed", [] { DelRenameTagCategory("PocketQuery", "Query"); }},
      {"attribute category renamed", [] { DelRenameTagCategory("attribute", "attr"); }},
      {"value edited", [this] { db().ExecSQL("UPDATE geotagvalue SET value='x.gpx' WHERE value='pq.gpx'"); }},
      {"category row deleted", [this] { db().ExecSQL("DELETE FROM geotagcategory WHERE value='import'"); }},
  };
  for (const TChange& c : changes) {
    SCOPED_TRACE(c.what);
    expectAsReadInFull(c.change);
  }
}

// A cache's country and state go through the program's country tables (data files read at start-up): once
// they change (a new version's files), records known by their bytes get the names of the new tables too.
TEST_F(KnownRecordsTest, CountryTablesChangedSinceTheLastImportApplyAsInAFullImport) {
  expectAsReadInFull(
      [this] {
        env_.writeFile("data/iso3166.tab", "LA\tLandia\n");
        CountryNameLoad(env_.root() / "data");
      },
      0);  // every record is read again: the tables are part of what the rows were stored under
}

}  // namespace
}  // namespace hx::test

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/db/geodb.h"
#include "services/import/importunit.h"
#include "tests/services/import/import_fixture.h"

namespace hx::test {
namespace {

// A plain cache (nothing but its cache element, two logs) and its parking waypoint; variant changes texts.
std::string cacheRecord(int n, int variant) {
  const std::string code = "GC" + std::to_string(2000 + n),
                    t = std::to_string(variant) + "-" + std::to_string(n);
  std::string out = "<wpt lat=\"50." + std::to_string(n) + "\" lon=\"14.5\"><name>" + code +
                    "</name><time>2020-01-02T00:00:00</time><urlname>Cache " + t +
                    "</urlname><type>Geocache|Traditional Cache</type><groundspeak:cache id=\"" +
                    std::to_string(6000 + n) +
                    "\" available=\"True\" archived=\"False\"><groundspeak:name>Cache " + t +
                    "</groundspeak:name><groundspeak:type>Traditional Cache</groundspeak:type>"
                    "<groundspeak:difficulty>2.0</groundspeak:difficulty><groundspeak:terrain>1.5"
                    "</groundspeak:terrain><groundspeak:container>Small</groundspeak:container>"
                    "<groundspeak:owner id=\"7\">O</groundspeak:owner><groundspeak:short_description "
                    "html=\"False\">Short " +
                    t + "</groundspeak:short_description><groundspeak:long_description html=\"True\">Long " +
                    t + "</groundspeak:long_description><groundspeak:encoded_hints>hint " + t +
                    "</groundspeak:encoded_hints><groundspeak:logs>";
  for (int l = 0; l < 2; ++l)
    out += "<groundspeak:log id=\"" + std::to_string(80000 + n * 2 + l) + "\"><groundspeak:date>2024-01-0" +
           std::to_string(l + 1) +
           "T10:00:00Z</groundspeak:date><groundspeak:type>Found it</groundspeak:type>"
           "<groundspeak:finder id=\"9\">F</groundspeak:finder><groundspeak:text>Log " +
           t + "</groundspeak:text></groundspeak:log>";
  return out + "</groundspeak:logs></groundspeak:cache></wpt>\n";
}

std::string waypointRecord(int n, int variant) {
  return "<wpt lat=\"50.2\" lon=\"14." + std::to_string(variant) + "\"><name>PK" + std::to_string(2000 + n) +
         "</name><desc>Parking " + std::to_string(variant) +
         "</desc><type>Waypoint|Parking Area</type></wpt>\n";
}

// Forty caches with their waypoints, then records that come again and must forget what the first ones
// noted: a changed copy of a cache, of a waypoint, a cache's own copy unchanged, and a waypoint after the
// cache before it (another family of codes).
std::string pocketQuery(int variant, const std::string& tail = "") {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx><name>Query</name>\n";
  for (int n = 0; n < 40; ++n)
    out += cacheRecord(n, variant) + waypointRecord(n, variant);
  out += cacheRecord(5, variant + 1) + waypointRecord(7, variant + 1) + cacheRecord(10, variant) +
         cacheRecord(12, variant) + waypointRecord(30, variant);
  return out + tail + "</gpx>\n";
}

class BulkImportTest : public ImportTest {
 protected:
  BulkImportTest() : saved_(TReadIndexScope::LeastCaches()) {}
  ~BulkImportTest() override { TReadIndexScope::LeastCaches() = saved_; }

  std::string schema() {
    std::vector<std::string> rows;
    db().GetTableStrings(
        "SELECT type || ' ' || name || ': ' || ifnull(sql, '') FROM sqlite_master ORDER BY name", rows);
    std::string out;
    for (const std::string& r : rows)
      out += r + "\n";
    return out;
  }
  std::string known() {
    std::string out;
    auto t = db().GetTable(
        "SELECT *, typeof(id), typeof(family), typeof(prefix), typeof(day) FROM importhash WHERE hash<>0 "
        "ORDER BY hash");
    for (; !t->Eof(); t->Next()) {
      for (unsigned c = 0; c < t->ColCount(); ++c)
        out += t->FieldAsString(c) + "|";
      out += "\n";
    }
    return out;
  }

  int64_t saved_;
};

TEST_F(BulkImportTest, ABulkImportStoresWhatAnImportKeepingIndexesStores) {
  // Each run on a new database, its steps in turn, once as a bulk import (any file is large enough) and once
  // as before (none is); after each step, every row, every known record and the schema must be the same.
  struct Step {
    std::string file;
    std::vector<std::string> sql;  // run before the import
  };
  const std::string whole = pocketQuery(1);
  const std::vector<std::vector<Step>> runs = {
      // Fresh, the same file (known), a cache changed by plain SQL, a changed file.
      {{whole, {}},
       {whole, {}},
       {whole,
        {"UPDATE geocache SET name='x' WHERE id='GC2003'", "DELETE FROM waypoint WHERE name='PK2004'"}},
       {pocketQuery(3), {}}},
      // A file that breaks half-way keeps the records before the break.
      {{whole.substr(0, whole.find("<wpt", whole.size() / 2)) + "<wpt lat=\"50\"><name>broken", {}}},
      // A failure of the database half-way keeps nothing of the file.
      {{whole,
        {"CREATE TRIGGER failing BEFORE INSERT ON geolog WHEN new.id='GC2030' BEGIN SELECT RAISE(ABORT, "
         "'disk full'); END"}}},
  };
  const std::string newSchema = schema();
  for (size_t r = 0; r < runs.size(); ++r) {
    std::vector<std::string> after[2];
    for (int bulk : {1, 0}) {
      TReadIndexScope::LeastCaches() = bulk ? 0 : int64_t{1} << 40;
      CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
      CreateTable(*CacheDB);
      for (size_t s = 0; s < runs[r].size(); ++s) {
        for (const std::string& sql : runs[r][s].sql)
          db().ExecSQL(sql);
        const std::string before = schema();
        InfoForm().Clear();
        statements.clear();
        CacheDB->SetOnQuery([this](TSQLiteDatabase&, const std::string& sql) { statements.push_back(sql); });
        importText("pq.gpx", runs[r][s].file);
        auto ran = [this](const char* prefix) {
          return std::any_of(statements.begin(), statements.end(),
                             [prefix](const std::string& sql) { return sql.rfind(prefix, 0) == 0; });
        };
        // Only a first import into an empty table drops the reading indexes.
        EXPECT_EQ(ran("DROP INDEX"), bulk && s == 0) << "run " << r << " step " << s;
        EXPECT_FALSE(CacheDB->InTransaction());
        EXPECT_EQ(schema(), before) << "run " << r << " step " << s;
        after[bulk].push_back(storedRows() + known());
      }
    }
    ASSERT_EQ(after[0].size(), after[1].size());
    for (size_t s = 0; s < after[0].size(); ++s)
      EXPECT_TRUE(after[0][s] == after[1][s]) << "run " << r << " step " << s;
  }

  // What the runs must have shown.
  TReadIndexScope::LeastCaches() = 0;
  CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
  CreateTable(*CacheDB);
  importText("pq.gpx", whole);
  EXPECT_EQ(schema(), newSchema);
  EXPECT_EQ(value("SELECT count(*) FROM geocache"), 40);
  EXPECT_EQ(text("SELECT name FROM geocache WHERE id='GC2005'"), "Cache 2-5");
  // Each cache and waypoint noted once at most, by its last record: the first copies' notes were forgotten
  // (the records read before the file was cut into parts are not noted at all).
  EXPECT_GT(value("SELECT count(*) FROM importhash WHERE kind=0"), 30);
  EXPECT_EQ(value("SELECT count(*) - count(DISTINCT id) FROM importhash WHERE kind=0"), 0);
  EXPECT_EQ(value("SELECT count(*) - count(DISTINCT id || '/' || prefix) FROM importhash WHERE kind=1"), 0);
}

// An import maps the file only when it is larger than the import's page cache (a new data folder's is not:
// what it reads back is mostly what it wrote), and leaves the connection's cache and mapping as they were.
TEST_F(BulkImportTest, AnImportMapsOnlyAFileLargerThanItsCacheAndSetsTheSizesBack) {
  const std::string file = (env_.path("data") / "caches.db3").string();
  for (bool large : {false, true}) {
    SCOPED_TRACE(large);
    std::filesystem::remove(file);
    CacheDB = std::make_unique<TSQLiteDatabase>(file);
    CreateTable(*CacheDB);
    if (large) {  // beyond the import's cache of 16 MB
      db().ExecSQL("CREATE TABLE filler (b BLOB)");
      db().ExecSQL("INSERT INTO filler VALUES (zeroblob(20 * 1024 * 1024))");
    }
    db().ExecSQL("PRAGMA cache_size=-3000");
    db().ExecSQL("PRAGMA mmap_size=0");
    statements.clear();
    CacheDB->SetOnQuery([this](TSQLiteDatabase&, const std::string& sql) { statements.push_back(sql); });
    importText("pq.gpx", pocketQuery(1));
    const bool mapped = std::any_of(statements.begin(), statements.end(), [](const std::string& sql) {
      return sql.rfind("PRAGMA mmap_size=1", 0) == 0;
    });
    EXPECT_EQ(mapped, large);
    EXPECT_EQ(value("SELECT count(*) FROM geocache"), 40);
    EXPECT_EQ(value("PRAGMA cache_size"), -3000);
    EXPECT_EQ(value("PRAGMA mmap_size"), 0);
  }
  CacheDB.reset();
}

}  // namespace
}  // namespace hx::test

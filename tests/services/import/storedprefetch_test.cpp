#include "services/import/storedprefetch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/db/importhash.h"
#include "services/import/importunit.h"
#include "tests/services/import/import_fixture.h"

namespace hx::test {
namespace {

constexpr int kPrefetchCaches = 60;

// One cache record of a pocket query.
struct Cache {
  int n = 0;  // the code is GC(1000 + n) unless given
  std::string code;
  std::string name = "cache", listing = "long", attribute = "1";
  std::vector<std::pair<std::string, std::string>> logs;  // service id and text
};

Cache plain(int n) {
  Cache c;
  c.n = n;
  c.logs = {{std::to_string(500000 + 2 * n), "log a"}, {std::to_string(500001 + 2 * n), "log b"}};
  return c;
}

std::string code(int n) {
  return "GC" + std::to_string(1000 + n);
}

std::string code(const Cache& c) {
  return c.code.empty() ? code(c.n) : c.code;
}

std::string record(const Cache& c) {
  std::string logs;
  for (const auto& [id, text] : c.logs)
    logs += "<groundspeak:log id=\"" + id +
            "\"><groundspeak:date>2024-01-10T10:00:00Z</groundspeak:date><groundspeak:type>Found it"
            "</groundspeak:type><groundspeak:finder id=\"7\">F</groundspeak:finder><groundspeak:text>" +
            text + "</groundspeak:text></groundspeak:log>";
  return "<wpt lat=\"50." + std::to_string(c.n) + "\" lon=\"14.5\"><name>" + code(c) +
         "</name><type>Geocache|Traditional Cache</type><groundspeak:cache id=\"" +
         std::to_string(100 + c.n) + "\" available=\"True\" archived=\"False\"><groundspeak:name>" + c.name +
         "</groundspeak:name><groundspeak:placed_by>O</groundspeak:placed_by><groundspeak:type>Traditional "
         "Cache</groundspeak:type><groundspeak:attributes><groundspeak:attribute id=\"" +
         c.attribute +
         "\" inc=\"1\">a</groundspeak:attribute></groundspeak:attributes>"
         "<groundspeak:long_description html=\"False\">" +
         c.listing + "</groundspeak:long_description><groundspeak:logs>" + logs +
         "</groundspeak:logs></groundspeak:cache></wpt><wpt lat=\"50.2\" lon=\"14.6\"><name>PK" +
         code(c).substr(2) + "</name><desc>Parking</desc><type>Waypoint|Parking Area</type></wpt>";
}

std::string pocketQuery(const std::vector<Cache>& caches) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx><name>Query</name>";
  for (const Cache& c : caches)
    out += record(c);
  return out + "</gpx>";
}

std::vector<Cache> plainCaches() {
  std::vector<Cache> caches;
  for (int i = 0; i < kPrefetchCaches; ++i)
    caches.push_back(plain(i));
  return caches;
}

class StoredPrefetchTest : public ImportTest {
 protected:
  ~StoredPrefetchTest() override {
    ImportReadAhead() = true;
    TStoredPrefetch::AwaitReads() = false;
  }
  // The database file after the plain file and then the second one, imported with the rows read ahead (every
  // record waiting for its rows) or on one thread.
  std::string importBoth(bool ahead, const std::string& second, TStoredPrefetch::TCounts* counts = nullptr) {
    static int files = 0;
    CacheDB = std::make_unique<TSQLiteDatabase>(env_.path("c" + std::to_string(files++) + ".db3").string());
    CreateTable(*CacheDB);
    ImportReadAhead() = ahead;
    TStoredPrefetch::AwaitReads() = ahead;
    importText("pq.gpx", pocketQuery(plainCaches()));
    clock_.advanceSeconds(90);
    TStoredPrefetch::Counts() = {};
    // Every record stored again, none known by its bytes: the rows are what is read ahead. The table's
    // stamp (hash 0) stays: the program's own write leaves the rest true.
    db().ExecSQL(std::string("DELETE FROM ") + kImportHashTable + " WHERE hash<>0");
    importText("pq.gpx", second);
    if (counts)
      *counts = TStoredPrefetch::Counts();
    clock_.advanceSeconds(-90);
    return storedRows();
  }
};

TEST_F(StoredPrefetchTest, AnUnchangedFileTakesEveryCacheReadAhead) {
  TStoredPrefetch::TCounts counts;
  const std::string ahead = importBoth(true, pocketQuery(plainCaches()), &counts);
  EXPECT_EQ(counts.taken, kPrefetchCaches);
  EXPECT_EQ(counts.stale, 0);
  EXPECT_TRUE(ahead == importBoth(false, pocketQuery(plainCaches())));
}

// Rows this import wrote before a cache's turn are read again on the import's connection: a reader sees them
// as they were before the import. Each file brings back the stored values after a record changed them, so
// that a stale read would keep the change.
TEST_F(StoredPrefetchTest, RowsTheImportChangedAreReadOnItsConnection) {
  struct Case {
    const char* what;
    std::vector<Cache> caches;
    bool stale;  // a cache's rows read ahead are sure to be found changed
  };
  std::vector<Case> cases;
  {
    // The same cache twice: its name, a log's text and its attribute changed by the first, back by the
    // second.
    std::vector<Cache> c = plainCaches();
    Cache changed = plain(40);
    changed.name = "renamed";
    changed.logs[0].second = "log changed";
    changed.attribute = "2";
    c.insert(c.begin() + 10, changed);
    cases.push_back({"same cache twice", c, true});
  }
  {
    // A log taken over (its text changed) by an earlier cache, then back as it was stored.
    std::vector<Cache> c = plainCaches();
    c[5].logs.push_back({std::to_string(500000 + 2 * 50), "moved"});
    cases.push_back({"log moved between caches", c, false});
  }
  {
    // The same cache twice in one batch of update times: only its attribute, or only its listing, changed and
    // back (the cache's row gets nothing but its update time, still waiting to be written).
    for (bool listing : {false, true}) {
      std::vector<Cache> c = plainCaches();
      Cache changed = plain(12);
      (listing ? changed.listing : changed.attribute) = "2";
      c.insert(c.begin() + 2, changed);
      cases.push_back({listing ? "listing changed and back" : "attribute changed and back", c, true});
    }
  }
  {
    // A new cache among the stored ones (its code within their range), twice: every later cache is read on
    // the import's connection.
    std::vector<Cache> c = plainCaches();
    Cache added = plain(5);
    added.code = "GC10055";
    c.insert(c.begin() + 5, added);
    added.name = "again";
    c.insert(c.begin() + 40, added);
    cases.push_back({"new cache twice", c, false});
  }
  {
    // A listing changed: every later cache is read on the import's connection.
    std::vector<Cache> c = plainCaches();
    c[3].listing = "changed";
    c.push_back(plain(3));
    cases.push_back({"listing changed", c, false});
  }
  for (const Case& c : cases) {
    TStoredPrefetch::TCounts counts;
    const std::string ahead = importBoth(true, pocketQuery(c.caches), &counts);
    EXPECT_TRUE(ahead == importBoth(false, pocketQuery(c.caches))) << c.what;
    EXPECT_GT(counts.taken, 0) << c.what;
    if (c.stale) {
      EXPECT_GT(counts.stale, 0) << c.what;
    }
  }
}

// Only a threaded import of a database file that holds caches reads ahead; otherwise nothing is started.
TEST_F(StoredPrefetchTest, NothingIsReadAheadWhereItCannotPayOrBeRight) {
  struct Case {
    const char* what;
    bool file, threaded, stored, inTransaction, written, reads;
  } cases[] = {
      {"file", true, true, true, true, false, true},
      {"memory", false, true, true, true, false, false},
      {"one thread", true, false, true, true, false, false},
      {"no cache stored", true, true, false, true, false, false},
      {"outside a transaction", true, true, true, false, false, false},
      {"written before", true, true, true, true, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    CacheDB = std::make_unique<TSQLiteDatabase>(
        c.file ? env_.path("s" + std::to_string(n++) + ".db3").string() : std::string(":memory:"));
    CreateTable(*CacheDB);
    if (c.stored)
      db().ExecSQL("INSERT INTO geocache (id, name) VALUES ('GC1', 'x')");
    std::optional<TSavepointGuard> transaction;
    if (c.inTransaction) {
      transaction.emplace(db(), "t");
      value("SELECT count(*) FROM geocache");  // the read lock
    }
    if (c.written)
      db().ExecSQL("UPDATE geocache SET name='y'");
    TStoredPrefetch prefetch(db(), c.threaded);
    EXPECT_EQ(prefetch.reading(), c.reads) << c.what;
    EXPECT_EQ(TStoredPrefetch::Request("GC1") != nullptr, c.reads) << c.what;
  }
}

// Between its batches the reader holds no lock: the import's connection can write to the file (as a spill of
// its cache does), after which the reader cannot read and leaves every record to that connection.
TEST_F(StoredPrefetchTest, AfterTheImportTookTheFileTheStoringThreadReadsAlone) {
  CacheDB = std::make_unique<TSQLiteDatabase>(env_.path("lock.db3").string());
  CreateTable(*CacheDB);
  for (int i = 0; i < 20; ++i)
    db().ExecSQL("INSERT INTO geocache (id, name) VALUES ('" + code(i) + "', 'x')");
  TSavepointGuard transaction(db(), "t");
  value("SELECT count(*) FROM geocache");
  TStoredPrefetch::AwaitReads() = true;
  TStoredPrefetch prefetch(db(), true);
  ASSERT_TRUE(prefetch.reading());
  for (int i = 0; i < 10; ++i) {
    // Held as a record holds it: the rows live as long as the request.
    const std::shared_ptr<TStoredRows> requested = TStoredPrefetch::Request(code(i));
    TStoredRows* rows = TStoredPrefetch::Take(requested);
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(rows->found);
    EXPECT_EQ(rows->geo.Key(), i + 1);
  }
  db().ExecSQL("UPDATE geocache SET name='y'");
  ASSERT_EQ(sqlite3_db_cacheflush(db().DB()), SQLITE_OK);  // the file to itself until the transaction ends
  EXPECT_EQ(TStoredPrefetch::Take(TStoredPrefetch::Request(code(10))), nullptr);
  EXPECT_EQ(TStoredPrefetch::Request(code(11)), nullptr);
}

}  // namespace
}  // namespace hx::test

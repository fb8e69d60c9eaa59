#include <gtest/gtest.h>

#include <string>

#include "services/import/importgpx.h"
#include "services/import/importunit.h"
#include "services/import/xmlreader.h"
#include "tests/services/import/import_fixture.h"

namespace hx::test {
namespace {

// A pocket query whose first cache has n logs: with and without service ids, an id given twice, finds of the
// user's among others' notes, texts that change with variant; then a cache of a few logs and a waypoint.
std::string manyLogs(int n, int variant) {
  auto log = [&](const std::string& id, int i, const std::string& finder) {
    const char* types[] = {"Found it", "Write note", "Didn't find it", "Owner Attention Requested"};
    return "<groundspeak:log id=\"" + id + "\"><groundspeak:date>2020-0" + std::to_string(1 + i % 9) + "-" +
           std::to_string(10 + i % 19) + "T1" + std::to_string(i % 10) +
           ":00:00Z</groundspeak:date><groundspeak:type>" + types[i % 4] +
           "</groundspeak:type><groundspeak:finder id=\"" + std::to_string(i % 5) + "\">" + finder +
           "</groundspeak:finder><groundspeak:text>Log " + std::to_string(i) + " &amp;amp; " +
           std::to_string(i % 3 ? 0 : variant) + "\nline</groundspeak:text></groundspeak:log>";
  };
  auto cache = [&](const std::string& code, int logs) {
    std::string out = "<wpt lat=\"50.1\" lon=\"14.5\"><name>" + code +
                      "</name><time>2019-01-02T00:00:00</time><urlname>Cache</urlname>"
                      "<type>Geocache|Traditional Cache</type><groundspeak:cache id=\"5" +
                      code.substr(2) +
                      "\"><groundspeak:name>Cache</groundspeak:name><groundspeak:short_description>Short " +
                      std::to_string(variant) + "</groundspeak:short_description><groundspeak:logs>";
    for (int i = 0; i < logs; ++i) {
      const std::string id = i % 50 == 7   ? ""
                             : i % 97 == 3 ? std::to_string(700000 + i - 1)
                                           : std::to_string(700000 + i);
      out += log(id, i, i % 13 == 0 ? "MyName" : "F" + std::to_string(i % 7));
    }
    return out + "</groundspeak:logs></groundspeak:cache></wpt>";
  };
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx><name>Query</name>" + cache("GC100", n) +
         cache("GC101", 3) +
         "<wpt lat=\"50.2\" lon=\"14.6\"><name>PK101</name><desc>Parking</desc>"
         "<type>Waypoint|Parking Area</type></wpt></gpx>";
}

class LogBatchTest : public ImportTest {
 protected:
  // The stored rows and the log counts after each file in turn, into a fresh database file (read through its
  // mapping, which storing a cache with logs kept aside turns off for that record).
  std::string importAll(const TImportOptions& options, const std::vector<std::string>& files) {
    static int databases = 0;
    CacheDB =
        std::make_unique<TSQLiteDatabase>(env_.path("lb" + std::to_string(databases++) + ".db3").string());
    CreateTable(*CacheDB);
    std::string out;
    int n = 0;
    for (const std::string& content : files) {
      InfoForm().Clear();
      EXPECT_TRUE(
          ImportFile(env_.writeFile("in/pq" + std::to_string(n++) + ".gpx", content).string(), options));
      const TInfoStats& info = InfoForm();
      out += storedRows() + std::to_string(info.logcount) + "/" + std::to_string(info.logcountign) + "/" +
             std::to_string(info.logcountadd) + "/" + std::to_string(info.logcountdel) + "\n";
    }
    return out;
  }
};

TEST_F(LogBatchTest, LogsKeptAsideInBatchesAreStoredAsTheWholeRecordWould) {
  // A fresh import, the same file again, a changed one; pruned to five logs and keeping all; read ahead and
  // on one thread.
  const std::vector<std::string> files = {manyLogs(300, 1), manyLogs(300, 1), manyLogs(300, 2)};
  for (int logcount : {5, -1})
    for (bool readAhead : {true, false}) {
      config_.logcount = logcount;
      TImportOptions options;
      options.readAhead = readAhead;
      options.logBatch = 0;
      const std::string whole = importAll(options, files);
      options.logBatch = 7;
      EXPECT_EQ(importAll(options, files), whole) << logcount << " " << readAhead;
    }
  // Kept all (the last case): every log is a row, those changed without an id twice.
  EXPECT_GT(value("SELECT count(*) FROM geolog WHERE id='GC100'"), 290);
}

TEST_F(LogBatchTest, ALogsElementIsEmptiedABatchAtATimeWhileItIsRead) {
  TXmlStreamReader reader;
  reader.recordTag = "wpt";
  reader.onInnerEnd = [](TXmlNode& node) { SpillLogs(node, 4); };
  size_t left = 0;
  bool keptAside = false;
  reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) {
    if (node.name != "wpt" || GetElement(&node, "name") != "GC100")
      return;
    const TXmlNode* logs = FindElement2(FindElement2(&node, "groundspeak:cache"), "groundspeak:logs");
    left = ChildElements(logs, "groundspeak:log").size();
    keptAside = logs->prepared != nullptr;
  };
  reader.ReadBytes(manyLogs(10, 0));
  EXPECT_EQ(left, 2u);  // 10 = two batches of 4 kept aside + 2
  EXPECT_TRUE(keptAside);
}

}  // namespace
}  // namespace hx::test

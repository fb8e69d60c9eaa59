#include "core/geo/geolog.h"

#include <gtest/gtest.h>

#include "core/db/murmurhash2.h"
#include "core/geo/geo.h"
#include "core/util/delphifmt.h"
#include "tests/core/geo/geo_fixture.h"

namespace hx::test {
namespace {

class GeoLogTest : public GeoTest {
 protected:
  // A stored log of the cache; logs are listed newest first, so give dates in falling order.
  int64_t storeLog(const std::string& code, TDateTime date, const std::string& type,
                   const std::string& finder, const std::string& logid, const std::string& text = "",
                   const std::string& finderid = "") {
    TGeoLog l;
    l.SetID(code);
    l.Setdate(date);
    l.Setlogtype(type);
    l.Setfinder(finder);
    l.SetLogID(logid);
    l.SetFinderID(finderid);
    l.Settext(text);
    l.Save();
    return l.key();
  }
  int64_t logCount() { return count("SELECT count(*) FROM geolog"); }
  std::vector<std::string> storedTypes(const std::string& code) {
    TGeo g;
    g.SetID(code);
    std::vector<std::string> types;
    for (const auto& l : g.Logs())
      types.push_back(l->logtype());
    return types;
  }
};

TEST_F(GeoLogTest, SettersMarkRealChangesOnly) {
  TGeoLog l;
  l.SetDefault();
  EXPECT_EQ(l.logtype(), "Write note");
  EXPECT_NEAR(l.date(), EncodeDateTime(2024, 3, 15, 10, 30, 0, 0), 1e-6);
  EXPECT_FALSE(l.Modified());  // the defaults alone are not a change
  l.Setfinder("");
  l.Settext("");
  l.SetLogID("");
  EXPECT_FALSE(l.Modified());
  // The service's placeholders are taken while nothing is known.
  l.Setfinder("opted-out");
  l.Settext("Content unavailable.");
  EXPECT_EQ(l.finder(), "opted-out");
  EXPECT_EQ(l.text(), "Content unavailable.");
  EXPECT_TRUE(l.Modified());

  storeLog("GC1", EncodeDate(2024, 1, 1), "Found it", "Alice", "77", "The story");
  TGeoLog r;
  r.LoadByLogID("77");
  ASSERT_GT(r.key(), 0);
  EXPECT_FALSE(r.Modified());
  r.Setfinder("Alice");
  r.Settext("The story");
  r.Setfinder("opted-out user");
  r.Settext("Content unavailable. The log was removed.");
  EXPECT_FALSE(r.Modified());
  EXPECT_EQ(r.finder(), "Alice");
  EXPECT_EQ(r.text(), "The story");
  r.Setlogtype("Write note");
  EXPECT_TRUE(r.Modified());
}

TEST_F(GeoLogTest, SaveStoresTheRowTheHashAndMovesLastFoundForward) {
  int64_t key = storeCache("GC1");
  db().ExecSQL("UPDATE geocache SET dtlast=20240110");
  TGeo g;
  g.LoadByKey(key);
  TGeoLog* l = g.AddLog();
  EXPECT_EQ(l->ID(), "GC1");
  l->Setdate(EncodeDate(2024, 1, 5));
  l->Setlogtype("Found it");
  l->Setfinder("Bob");
  l->Settext("TFTC \xC4\x8D");
  l->SetLogID("123");
  l->SetFinderID("55");
  l->Save();
  EXPECT_EQ(l->Hash(), MurmurHash2("20240105Found itTFTC \xC4\x8D"));
  EXPECT_EQ(count("SELECT dtlast FROM geocache"), 20240110);  // an older find leaves it
  l->Setdate(EncodeDate(2024, 1, 20));
  l->Save();
  EXPECT_EQ(count("SELECT dtlast FROM geocache"), 20240120);
  EXPECT_EQ(logCount(), 1);

  TGeo r;
  r.LoadByKey(key);
  ASSERT_EQ(r.Logs().Count(), 1);
  const TGeoLog& s = *r.Logs()[0];
  EXPECT_EQ(s.key(), l->key());
  EXPECT_EQ(s.date(), EncodeDate(2024, 1, 20));
  EXPECT_EQ(s.logtype(), "Found it");
  EXPECT_EQ(s.finder(), "Bob");
  EXPECT_EQ(s.text(), "TFTC \xC4\x8D");
  EXPECT_EQ(s.LogID(), "123");
  EXPECT_EQ(s.FinderID(), "55");
  EXPECT_EQ(s.Hash(), TGeoLog::ChangeHash(EncodeDate(2024, 1, 20), "Found it", "TFTC \xC4\x8D"));
  EXPECT_GT(s.Updated(), 0);
  EXPECT_TRUE(s.IsFound());
  EXPECT_FALSE(s.Modified());

  TGeoLog untouched;
  untouched.SetID("GC1");
  untouched.Save();  // nothing set: nothing written
  EXPECT_EQ(logCount(), 1);
}

TEST_F(GeoLogTest, LogIdFallsBackToTheKey) {
  TGeoLog l;
  l.Setkey(65536);
  EXPECT_EQ(l.LogID(), "65536");
  EXPECT_EQ(l.LogIDcode(), "GLG000");
  l.SetLogID("0");
  EXPECT_EQ(l.LogID(), "65536");
  l.SetLogID("255");
  EXPECT_EQ(l.LogIDcode(), "GLFF");
  l.SetLogID("abc");
  EXPECT_EQ(l.LogIDcode(), "GL");
}

TEST_F(GeoLogTest, ClearAndAssignKeepTheCacheCode) {
  TGeoLog a;
  a.SetID("GC1");
  a.Settext("x");
  a.Save();
  int64_t hash = a.Hash();
  a.clear();
  EXPECT_EQ(a.ID(), "GC1");
  EXPECT_EQ(a.Hash(), hash);
  EXPECT_EQ(a.key(), 0);
  TGeoLog b;
  b.SetID("GC2");
  b.assign(a);
  EXPECT_EQ(b.ID(), "GC2");
  EXPECT_EQ(b.Hash(), hash);
}

TEST_F(GeoLogTest, LoadIfModifiedComparesTheStoredHash) {
  storeLog("GC1", EncodeDate(2024, 1, 1), "Found it", "Bob", "1001", "text");
  int64_t stored = TGeoLog::ChangeHash(EncodeDate(2024, 1, 1), "Found it", "text");
  TGeoLog l;
  EXPECT_FALSE(l.LoadIfModified("1001", stored));
  EXPECT_EQ(l.key(), 0);
  EXPECT_TRUE(l.LoadIfModified("1001", stored + 1));
  EXPECT_GT(l.key(), 0);
  EXPECT_EQ(l.text(), "text");
  EXPECT_TRUE(l.Modified());
  EXPECT_TRUE(l.LoadIfModified("2002", stored));  // new
  EXPECT_EQ(l.key(), 0);
}

TEST_F(GeoLogTest, AnEmptyOrZeroServiceIdFindsNoStoredLog) {
  // Logs without a service id are stored with "" or "0"; an import must never take one of them over.
  storeLog("GC1", EncodeDate(2024, 1, 1), "Write note", "Bob", "", "a");
  storeLog("GC2", EncodeDate(2024, 1, 1), "Write note", "Eve", "0", "b");
  for (const char* id : {"", "0", " 0 "}) {
    TGeoLog l;
    l.LoadByLogID(id);
    EXPECT_EQ(l.key(), 0) << "'" << id << "'";
    EXPECT_TRUE(l.LoadIfModified(id, 0)) << id;
    EXPECT_EQ(l.key(), 0) << id;
    l.SetID("GC3");
    l.Settext("imported");
    l.Save();
  }
  EXPECT_EQ(logCount(), 5);
  db().AddParamText(":id", "GC1");
  EXPECT_EQ(db().GetTableValue("SELECT count(*) FROM geolog WHERE id=:id"), 1);
}

TEST_F(GeoLogTest, RefineLogsKeepsTheNewestAndTheImportantOnes) {
  int64_t key = storeCache("GC1");
  db().ExecSQL("UPDATE geocache SET gs_ownerid='9'");
  const char* types[] = {"Found it",       "Found it",       "Temporarily Disable Listing",
                         "Found it",       "Enable Listing", "Needs Maintenance",
                         "Publish Listing"};
  for (int i = 0; i < 7; ++i)
    storeLog("GC1", EncodeDate(2024, 1, 30 - i), types[i], "user" + std::to_string(i),
             std::to_string(100 - i), "", "1");
  TGeo g;
  g.LoadByKey(key);
  EXPECT_EQ(g.RefineLogs(2, false, true, ""), 2);
  EXPECT_EQ(storedTypes("GC1"),
            (std::vector<std::string>{"Found it", "Found it", "Temporarily Disable Listing",
                                      "Needs Maintenance", "Publish Listing"}));
  EXPECT_EQ(g.RefineLogs(-1, false, false, ""), 0);
  // Users to keep, the owner's logs and the user's own logs when asked.
  storeLog("GC1", EncodeDate(2023, 1, 3), "Write note", "Friend", "50", "", "2");
  storeLog("GC1", EncodeDate(2023, 1, 2), "Write note", "The Owner", "49", "", "9");
  storeLog("GC1", EncodeDate(2023, 1, 1), "Write note", "MyName", "48", "", "3");
  EXPECT_EQ(g.RefineLogs(0, true, false, "friend"), 5);
  EXPECT_EQ(storedTypes("GC1").size(), 3u);
  EXPECT_EQ(g.RefineLogs(0, false, false, ""), 2);  // only the owner's stays
  EXPECT_EQ(storedTypes("GC1").size(), 1u);
}

// Pruning that can change nothing stops early; at one row more than is kept it must still prune.
TEST_F(GeoLogTest, RefineLogsPrunesExactlyTheRowsBeyondTheKeptNumber) {
  struct Case {
    int rows;
    int leave;
    int deleted;
  };
  for (const Case& c : {Case{3, 3, 0}, Case{4, 3, 1}, Case{2, 0, 2}, Case{0, 0, 0}, Case{5, -1, 0}}) {
    db().ExecSQL("DELETE FROM geocache");
    db().ExecSQL("DELETE FROM geolog");
    int64_t key = storeCache("GC1");
    for (int i = 0; i < c.rows; ++i)
      storeLog("GC1", EncodeDate(2024, 1, 20 - i), "Write note", "user", std::to_string(100 + i), "", "1");
    TGeo g;
    g.LoadByKey(key);
    EXPECT_EQ(g.RefineLogs(c.leave, false, false, ""), c.deleted)
        << c.rows << " rows, " << c.leave << " kept";
    EXPECT_EQ(logCount(), c.rows - c.deleted);
  }
}

TEST_F(GeoLogTest, RefineLogsCompletesTheFoundDateFromTheUsersFind) {
  int64_t key = storeCache("GC1");
  db().ExecSQL("UPDATE geocache SET author='MyName', gs_ownerid='9'");
  storeLog("GC1", EncodeDate(2024, 2, 2), "Found it", "myname", "2", "Found it at 9:30 PM, thanks", "3");
  storeLog("GC1", EncodeDate(2024, 2, 1), "Write note", "Other", "1", "", "4");
  TGeo g;
  g.LoadByKey(key);
  ASSERT_TRUE(g.IsOwner());
  EXPECT_EQ(g.RefineLogs(0, false, false, ""), 0);  // nothing deleted on the user's own cache
  EXPECT_EQ(count("SELECT dtfound FROM geocache"), 20240202);
  EXPECT_EQ(count("SELECT dtfoundtime FROM geocache"), 2130);
  EXPECT_EQ(g.Logs().Count(), 2);  // dropped and read again
}

TEST_F(GeoLogTest, RefineLogsFillsOnlyAMissingTimeOfTheSameDay) {
  int64_t key = storeCache("GC1");
  storeLog("GC1", EncodeDate(2024, 2, 5), "Found it", "MyName", "3", "at 10:15", "3");
  storeLog("GC1", EncodeDate(2024, 2, 2), "Attended", "MyName", "2", "at 8:05", "3");
  struct Case {
    int found;
    int foundtime;
    int wantFound;
    int wantTime;
  };
  // A find later than the stored found date leaves it; one of the same day supplies the missing time.
  for (const Case& c : {Case{20240202, 0, 20240202, 805}, Case{20240202, 700, 20240202, 700},
                        Case{20240101, 0, 20240101, 0}}) {
    db().ExecSQL("UPDATE geocache SET dtfound=" + std::to_string(c.found) +
                 ", dtfoundtime=" + std::to_string(c.foundtime));
    TGeo g;
    g.LoadByKey(key);
    g.RefineLogs(-1, false, false, "");
    EXPECT_EQ(count("SELECT dtfound FROM geocache"), c.wantFound);
    EXPECT_EQ(count("SELECT dtfoundtime FROM geocache"), c.wantTime);
  }
}

}  // namespace
}  // namespace hx::test

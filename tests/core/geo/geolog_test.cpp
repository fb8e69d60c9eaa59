#include "core/geo/geolog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>

#include "core/db/murmurhash2.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/storedids.h"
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

// A script may hold any log or cache but one its maker keeps to itself: only that one ends unannounced (a
// cache's lists with it), and a copy or an assignment of such a log is a log like any other, while a log
// assigned into keeps what it was.
TEST_F(GeoLogTest, OnlyUnsharedRecordsEndWithoutTellingTheScripts) {
  static std::vector<const void*> gone;
  gone.clear();
  const ObjectGoneHook before = ObjectGoneHookSlot().exchange([](const void* obj) { gone.push_back(obj); });
  struct Restore {
    ObjectGoneHook hook;
    ~Restore() { ObjectGoneHookSlot().store(hook); }
  } restore{before};
  std::vector<const void*> shared;
  {
    TGeoLog unshared{TGeoLog::TUnshared()};
    unshared.SetID("GC1");
    TGeoLog copy(unshared);
    TGeoLog assigned;
    assigned = unshared;
    TGeoLog unsharedAssigned{TGeoLog::TUnshared()};
    unsharedAssigned = copy;
    EXPECT_EQ(copy.ID(), "GC1");
    EXPECT_EQ(unsharedAssigned.ID(), "GC1");
    shared = {&copy, &assigned};
  }
  std::sort(gone.begin(), gone.end());
  std::sort(shared.begin(), shared.end());
  EXPECT_EQ(gone, shared);

  gone.clear();
  const void* cache = nullptr;
  {
    TGeo unsharedCache{TGeo::TUnshared()};
    unsharedCache.SetID("GC1");
    TGeo sharedCache;
    cache = &sharedCache;
  }
  // The record and its three lists.
  EXPECT_EQ(gone.size(), 4u);
  EXPECT_NE(std::find(gone.begin(), gone.end(), cache), gone.end());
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

// A stored row is the user's find by its type (trimmed, any case) and its finder among the user's names; a
// blank name list makes nothing the user's.
TEST_F(GeoLogTest, OwnFindRowsByTypeAndFinder) {
  struct Case {
    const char* type;
    const char* finder;
    const char* owner;
    bool own;
  } cases[] = {
      {"Found it", "MyName", "MyName, Other Me", true},
      {" FOUND IT\t", " other me ", "MyName, Other Me", true},
      {"Attended", "myname", "MyName, Other Me", true},
      {"Webcam Photo Taken", "MyName", "MyName", true},
      {"Found it!", "MyName", "MyName", false},
      {"Found", "MyName", "MyName", false},
      {"Write note", "MyName", "MyName", false},
      {"Found it", "Someone", "MyName, Other Me", false},
      {"Found it", "MyName", " \t ", false},
      {"Found it", "", "", false},
  };
  for (const Case& c : cases) {
    ConfigRec().gowner = c.owner;
    EXPECT_EQ(IsOwnFindRow(c.type, c.finder), c.own) << c.type << "/" << c.finder << "/" << c.owner;
  }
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

// ----- new rows saved together

// A new log of cache GC1, saved alone or into rows.
void saveNewLog(int i, TDateTime* updated, TNewLogRows* rows, int64_t* foundDate = nullptr,
                const std::string& type = "") {
  TGeoLog l;
  l.SetID("GC1");
  l.Setdate(EncodeDate(2024, 1, 1) + i);
  l.Setlogtype(!type.empty() ? type : i % 3 ? "Write note" : "Found it");
  l.Setfinder("Finder " + std::to_string(i));
  l.SetLogID(i % 4 ? std::to_string(1000 + i) : std::string());  // some without a service id
  l.SetFinderID(std::to_string(i * 7));
  l.Settext(std::string(static_cast<size_t>(i) * 13, 'x') + "text " + std::to_string(i));
  TGeoLog::TSaveWith with;
  with.updated = updated;
  with.rows = rows;
  with.foundDate = foundDate;
  l.SaveWith(with);
}

// Each new row takes the largest key + 1, also when the last row was deleted: saving together gives the rows
// and keys of saving one by one, in statements of up to 16 rows.
TEST_F(GeoLogTest, NewRowsSavedTogetherGetTheRowsAndKeysOfSavingEachAlone) {
  for (int n : {1, 5, 16, 17, 33}) {
    SCOPED_TRACE(n);
    auto fill = [&](bool together) {
      db().ExecSQL("DELETE FROM geolog");
      for (const char* id : {"1", "2", "3"})
        storeLog("GC0", EncodeDate(2023, 1, 1), "Write note", "X", id);
      db().ExecSQL("DELETE FROM geolog WHERE key=3");
      takeStatements();
      std::vector<int64_t> keys;
      TNewLogRows rows([&](const TGeoLog& l, const std::string&) { keys.push_back(l.key()); });
      TDateTime updated = 0;
      for (int i = 0; i < n; ++i) {
        saveNewLog(i, &updated, together ? &rows : nullptr);
        if (!together)
          keys.push_back(count("SELECT max(key) FROM geolog"));
      }
      EXPECT_EQ(logCount(), together ? 2 : 2 + n);  // nothing goes in before flush
      rows.flush();
      return keys;
    };
    const std::vector<int64_t> alone = fill(false);
    const std::string aloneRows = storedBytes("SELECT * FROM geolog ORDER BY key");
    const std::vector<int64_t> together = fill(true);
    size_t inserts = 0;
    for (const auto& s : statements)
      inserts += s.rfind("INSERT INTO geolog", 0) == 0;
    std::vector<int64_t> expected(static_cast<size_t>(n));
    std::iota(expected.begin(), expected.end(), 3);
    EXPECT_EQ(alone, expected);
    EXPECT_EQ(together, expected);
    EXPECT_EQ(storedBytes("SELECT * FROM geolog ORDER BY key"), aloneRows);
    EXPECT_EQ(inserts, static_cast<size_t>((n + 15) / 16));
  }
}

// Inside a scope the largest key is asked for once; the rows written and removed between flushes still leave
// each flush's rows the keys that saving them one by one gives.
TEST_F(GeoLogTest, NewRowsInAScopeAskForTheLargestKeyOnceAndStillGetTheNextKeys) {
  TStoredIdScope scope(db());
  takeStatements();
  TDateTime updated = 0;
  std::vector<int64_t> got;
  auto saveTogether = [&](int from, int n) {
    TNewLogRows rows([&](const TGeoLog& l, const std::string&) { got.push_back(l.key()); });
    for (int i = from; i < from + n; ++i)
      saveNewLog(i, &updated, &rows);
    rows.flush();
  };
  saveTogether(0, 3);                // 1-3
  saveNewLog(3, &updated, nullptr);  // 4, alone
  storeCache("GC1");                 // rows of other tables
  saveTogether(4, 2);                // 5, 6
  db().ExecSQL("DELETE FROM geolog WHERE key=6");
  saveTogether(6, 17);  // 6-22: the largest key left is 5
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "SELECT max(key) FROM geolog"), 1);
  std::vector<int64_t> expected = {1, 2, 3, 5, 6};
  for (int64_t k = 6; k <= 22; ++k)
    expected.push_back(k);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(count("SELECT max(key) FROM geolog"), 22);
}

TEST_F(GeoLogTest, NewRowsMoveTheFoundDateOnceTheyAreIn) {
  storeCache("GC1");
  const int64_t before = count("SELECT dtlast FROM geocache WHERE id='GC1'");
  TNewLogRows rows;
  TDateTime updated = 0;
  int64_t found = 0;
  saveNewLog(31, &updated, &rows, &found, "Found it");    // 2024-02-01
  saveNewLog(60, &updated, &rows, &found, "Attended");    // 2024-03-01, the latest find
  saveNewLog(91, &updated, &rows, &found, "Write note");  // later, no find
  saveNewLog(4, &updated, &rows, nullptr, "found it");    // without a caller's date: onto the cache itself
  EXPECT_EQ(found, 0);
  EXPECT_EQ(count("SELECT dtlast FROM geocache WHERE id='GC1'"), before);
  rows.flush();
  EXPECT_EQ(found, 20240301);
  EXPECT_EQ(count("SELECT dtlast FROM geocache WHERE id='GC1'"), 20240105);
  EXPECT_EQ(logCount(), 4);
}

// Past the largest key SQLite picks keys at random: the rows go in one by one and report the keys they got.
TEST_F(GeoLogTest, NewRowsAtTheTopOfTheKeyRangeReportTheKeysTheyGot) {
  db().ExecSQL("INSERT INTO geolog (key, id) VALUES (9223372036854775806, 'GC0')");
  std::vector<std::pair<int64_t, std::string>> got;
  TNewLogRows rows([&](const TGeoLog& l, const std::string&) { got.emplace_back(l.key(), l.GivenLogID()); });
  TDateTime updated = 0;
  for (int i : {1, 2, 3})
    saveNewLog(i, &updated, &rows);
  rows.flush();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].first, INT64_MAX);
  for (const auto& [key, logid] : got)
    EXPECT_EQ(db().GetTableString("SELECT gs_logid FROM geolog WHERE key=" + std::to_string(key)), logid);
  EXPECT_EQ(logCount(), 4);
}

TEST_F(GeoLogTest, AFailedInsertOfNewRowsIsReportedAndDropsTheRowsNotIn) {
  db().ExecSQL(
      "CREATE TRIGGER refuse BEFORE INSERT ON geolog WHEN NEW.type='Bad' BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  int handed = 0;
  TNewLogRows rows([&](const TGeoLog&, const std::string&) { ++handed; });
  TDateTime updated = 0;
  for (int i = 0; i < 20; ++i)
    saveNewLog(i, &updated, &rows, nullptr, i == 17 ? "Bad" : "Write note");
  EXPECT_THROW(rows.flush(), ESQLiteException);
  EXPECT_EQ(logCount(), 16);  // the first statement's rows
  EXPECT_EQ(handed, 16);
  EXPECT_TRUE(rows.empty());
  rows.flush();
  EXPECT_EQ(logCount(), 16);
}

}  // namespace
}  // namespace hx::test

// Log downloads against the fake service: paging and stops of one cache's logs, a user's logs with the
// caches they create, and the time stamp of the logged-in user's downloads. The sqlite3 shell reads the
// results.
#include "services/gclive/gclivelogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gcliveservices.h"
#include "services/gclive/gclivestore.h"
#include "services/import/importinfo.h"
#include "tests/services/gclive/gclive_fixture.h"
#include "tests/support/fixedclock.h"

namespace hx {
namespace {

using nlohmann::json;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds one log entry in the service's JSON. The number n goes into the reference code (n = 7
// gives GL1007), so logs with different n stay distinct rows. By default the finder is not the
// logged-in user, so a test must ask for an own log explicitly.
json logOf(const std::string& cache, int n, int type = 4, const std::string& finder = "Someone",
           const std::string& date = "2024-01-10T10:00:00") {
  return {{"geocacheCode", cache},
          {"referenceCode", "GL" + std::to_string(1000 + n)},
          {"loggedDate", date},
          {"geocacheLogType", {{"id", type}}},
          {"owner", {{"username", finder}}},
          {"ownerCode", "PR1"},
          {"text", "log " + std::to_string(n)}};
}

class GCliveLogsTest : public ::testing::Test, public test::GCliveFixture {
 protected:
  // The database file and its tables have to exist before a test adds caches. The settings are
  // saved as well as set, because one test reads them back from the ini. The user is "Me", which
  // decides which logs count as own.
  GCliveLogsTest() : clock_(2026, 7, 10, 12, 0) {
    file_ = env.path("db/cache.db3").string();
    std::filesystem::create_directories(env.path("db"));
    CacheDB = std::make_unique<TSQLiteDatabase>(file_);
    CreateTable(*CacheDB);
    cfg.gclivetoken = "T";
    cfg.gcliverefresh = "R";
    cfg.gcliveusertype = 3;
    cfg.gcliveuser = "Me";
    cfg.gowner = "Me";
    GCliveSaveIni(cfg);
    fake.onApi = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
  }
  // A destructor's body runs before the members and base classes are destroyed, so the connection
  // closes while the rest of the fixture still stands.
  ~GCliveLogsTest() override { CacheDB.reset(); }

  // The name 'old' marks a row whose listing was not fetched; a listing from the fake service
  // would rename it to "Listed " plus its code.
  void addCache(const std::string& code) {
    CacheDB->AddParamText(":id", code);
    CacheDB->ExecSQL("INSERT INTO geocache (id, name) VALUES (:id, 'old')");
  }
  // Pages of `logs` as the service gives them: skip and take from the query, x-total-count.
  void page(const std::vector<json>& all, const httplib::Request& req, httplib::Response& res) {
    // Both parameters must be in the query, since stoul throws on the empty text of an absent one.
    // With 120 logs, skip=100 and take=50 give the entries 100 to 119; a skip past the end gives
    // an empty array.
    size_t skip = std::stoul(req.get_param_value("skip")), take = std::stoul(req.get_param_value("take"));
    json arr = json::array();
    for (size_t i = skip; i < std::min(all.size(), skip + take); ++i)
      arr.push_back(all[i]);
    // The header counts all logs, not those on this page, so it tells the client whether more
    // pages remain.
    res.set_header("x-total-count", std::to_string(all.size()));
    res.set_content(arr.dump(), "application/json");
  }
  // The user paths are compared whole, so "/v1/users/me/geocachelogs" passes them by and reaches
  // the log branch, which serves the logs of a cache and of a user alike.
  void answer(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/v1/users/me") {
      res.set_content(R"({"username":"Me","membershipLevelId":3})", "application/json");
    } else if (req.path == "/v1/users") {
      res.set_content(req.get_param_value("usernames") == "Other Üser"
                          ? R"([{"username":"Other Üser","referenceCode":"PR77"}])"
                          : "[]",
                      "application/json");
    } else if (req.path.find("/geocachelogs") != std::string::npos) {
      // Only the page that starts at failSkip fails, so the pages before it are still delivered.
      // The default of -1 turns this off. A 400 carries a reason in its body, other statuses an
      // empty body.
      if (failSkip >= 0 && req.get_param_value("skip") == std::to_string(failSkip)) {
        res.status = failStatus;
        if (failStatus == 400)
          res.set_content(R"({"statusCode":400,"errorMessage":"Invalid log request"})", "application/json");
        return;
      }
      page(logs, req, res);
    } else if (req.path == "/v1/geocaches") {
      json arr = json::array();
      std::string codes = req.get_param_value("referenceCodes");
      // Splits the codes at the commas. For "GC11,GC12", p = 0 and c = 4 give GC11, then p = 5 and
      // c = 9 give GC12, and p = 10 ends the loop. The min turns "no further comma" into the end
      // of the text.
      for (size_t p = 0; p <= codes.size();) {
        size_t c = std::min(codes.find(',', p), codes.size());
        arr.push_back(
            {{"referenceCode", codes.substr(p, c - p)}, {"name", "Listed " + codes.substr(p, c - p)}});
        p = c + 1;
      }
      res.set_content(arr.dump(), "application/json");
    } else {
      res.status = 404;
    }
  }
  // Reads the file from a separate process, so it sees only what is committed. The query stands in
  // double quotes on a shell command line: write SQL text in single quotes and avoid double
  // quotes, dollar signs and backticks.
  std::string sql(const std::string& query) {
    std::string cmd = "sqlite3 -separator '|' '" + file_ + "' \"" + query + "\"";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0)
      out.append(buf, n);
    // The shell ends its output with a newline; without it the result compares directly with a
    // literal. Newlines between rows stay.
    while (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }
  // Recorded paths include the query string, so tests can check skip, take and dates on them.
  std::vector<test::FakeRequest> logRequests() const {
    std::vector<test::FakeRequest> out;
    for (const auto& r : fake.requests())
      if (r.path.find("/geocachelogs") != std::string::npos)
        out.push_back(r);
    return out;
  }

  test::FixedClock clock_;
  std::string file_;
  std::vector<json> logs;
  int failSkip = -1, failStatus = 500;
};

TEST_F(GCliveLogsTest, OneCachesLogsComeInPagesUpToTheWantedNumber) {
  addCache("GC1");
  for (int i = 0; i < 120; ++i)
    logs.push_back(logOf("GC1", i));
  // A wanted number below the page size shrinks the page, and 0 means no limit. A larger number is
  // not cut exactly: 60 takes two full pages of 50, so 100 logs are handled.
  struct Case {
    int numlogs;
    std::vector<std::string> queries;  // skip and take of each request
    int handled;
  } cases[] = {
      {10, {"skip=0&take=10"}, 10},
      {0, {"skip=0&take=50", "skip=50&take=50", "skip=100&take=50"}, 120},
      {60, {"skip=0&take=50", "skip=50&take=50"}, 100},
  };
  for (const auto& c : cases) {
    // Drops the requests of the previous case, so that the count below covers this call alone.
    fake.clear();
    EXPECT_EQ(ZUZGetLogs(info, "GC1", c.numlogs, false, false), c.handled) << c.numlogs;
    auto r = logRequests();
    ASSERT_EQ(r.size(), c.queries.size()) << c.numlogs;
    for (size_t i = 0; i < r.size(); ++i)
      EXPECT_EQ(r[i].path, "/v1/geocaches/GC1/geocachelogs?" + c.queries[i] + "&fields=" + kGcliveLogFields);
  }
  // The three runs handled 10 + 120 + 100 logs, yet 120 rows remain: a log downloaded again does
  // not become a second row.
  EXPECT_EQ(sql("SELECT count(*) FROM geolog WHERE id='GC1'"), "120");
  EXPECT_EQ(info.gccount, 3);
}

TEST_F(GCliveLogsTest, StopOnFoundEndsOnTheOwnFoundPageAndSetsTheFoundDate) {
  addCache("GC2");
  // The own found log has index 70, on the second page (50 to 99). Its finder is "me" while the
  // user is "Me", so the match must ignore case.
  for (int i = 0; i < 150; ++i)
    logs.push_back(i == 70 ? logOf("GC2", i, 2, "me", "2023-05-06T08:00:00") : logOf("GC2", i));
  // Handling stops with the found log itself, 70 before it plus one, and the third page is never
  // requested.
  EXPECT_EQ(ZUZGetLogs(info, "GC2", 0, true, false), 71);
  EXPECT_EQ(logRequests().size(), 2u);
  EXPECT_EQ(sql("SELECT dtfound FROM geocache WHERE id='GC2'"), "20230506");
  EXPECT_EQ(sql("SELECT count(*) FROM geolog WHERE id='GC2'"), "71");
}

TEST_F(GCliveLogsTest, RefineKeepsTheLogCountAndTheOwnLogs) {
  addCache("GC3");
  for (int i = 0; i < 20; ++i)
    logs.push_back(i == 15
                       ? logOf("GC3", i, 2, "Me", "2020-01-01T00:00:00")
                       : logOf("GC3", i, 4, "Someone", "2024-01-" + std::to_string(30 - i) + "T00:00:00"));
  cfg.logcount = 5;
  cfg.logown = true;
  ZUZGetLogs(info, "GC3", 0, false, true);
  // Five logs by the count plus the own one make 6, and the other 14 of the 20 are reported as
  // deleted.
  EXPECT_EQ(sql("SELECT count(*) FROM geolog WHERE id='GC3'"), "6");
  EXPECT_EQ(sql("SELECT count(*) FROM geolog WHERE id='GC3' AND finder='Me'"), "1");
  EXPECT_EQ(info.logcountdel, 14);
}

// A bad request comes back without the error dialog: the result window names it with the service's reason.
TEST_F(GCliveLogsTest, OneCachesLogsTheServiceRefusesSayWhyInTheResultWindow) {
  addCache("GC5");
  logs = {logOf("GC5", 1)};
  failSkip = 0;
  failStatus = 400;
  EXPECT_EQ(ZUZGetLogs(info, "GC5", 0, false, false), 0);
  EXPECT_THAT(info.FileList, ElementsAre(AllOf(HasSubstr("GC5"), HasSubstr("Invalid log request"))));
}

// Logs of another cache than the one asked about answer nothing of the request: not stored, and no found date
// for that cache; a code that is no text is none.
TEST_F(GCliveLogsTest, LogsOfAnotherCacheAreIgnored) {
  addCache("GC6");
  addCache("GC7");
  json numbered = logOf("GC6", 4);
  numbered["geocacheCode"] = 6;
  json codeless = logOf("GC6", 5);
  codeless.erase("geocacheCode");
  // The log of GC7 is an own "Found it", so it would set a found date there if it were accepted.
  // Of the five, only logs 1 and 3 name GC6 as text.
  logs = {logOf("GC6", 1), logOf("GC7", 2, 2, "Me"), logOf("GC6", 3), numbered, codeless};
  EXPECT_EQ(ZUZGetLogs(info, "GC6", 0, false, false), 2);
  EXPECT_EQ(sql("SELECT id, count(*) FROM geolog GROUP BY id"), "GC6|2");
  EXPECT_EQ(sql("SELECT dtfound FROM geocache WHERE id='GC7'"), "0");
}

// A total of a billion logs walks no further than the service has pages with logs.
TEST_F(GCliveLogsTest, TheWalkEndsAtTheFirstEmptyPage) {
  addCache("GC8");
  // Replaces the fixture's answers. The first page is full, so the walk has reason to ask on, and
  // the second is empty.
  fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
    json arr = json::array();
    if (req.get_param_value("skip") == "0")
      for (int i = 0; i < 50; ++i)
        arr.push_back(logOf("GC8", i));
    res.set_header("x-total-count", "1000000000");
    res.set_content(arr.dump(), "application/json");
  };
  EXPECT_EQ(ZUZGetLogs(info, "GC8", 0, false, false), 50);
  EXPECT_EQ(logRequests().size(), 2u);
}

// The database is checked before the service is asked, so an unknown or empty code costs no
// request.
TEST_F(GCliveLogsTest, ACacheNotInTheDatabaseAsksNothing) {
  EXPECT_EQ(ZUZGetLogs(info, "GC404", 0, false, false), 0);
  EXPECT_TRUE(logRequests().empty());
  ASSERT_EQ(info.FileList.size(), 1u);
  EXPECT_THAT(info.FileList[0], HasSubstr("GC404: not exists in database"));
  EXPECT_EQ(ZUZGetLogs(info, "", 0, false, false), 0);
  EXPECT_TRUE(logRequests().empty());
}

TEST_F(GCliveLogsTest, AUsersLogsCreateTheMissingCachesThenTheirListings) {
  addCache("GC10");
  // Each entry is a case of its own: a cache already stored, a code in lower case, a webcam log, a
  // cache whose log gets archived below, a "Didn't find it", and a later find by someone else on
  // GC12 that must not replace the own date.
  logs = {logOf("GC10", 1, 2, "Me", "2024-02-02T09:00:00"),
          logOf("gc11", 2, 10, "Me", "2024-03-03T09:00:00"),
          logOf("GC12", 3, 11, "Me", "2024-04-04T09:00:00"),
          logOf("GC13", 4, 2, "Me"),
          logOf("GC14", 5, 3, "Me", "2024-05-05T09:00:00"),
          logOf("GC12", 6, 2, "Someone", "2024-06-06T09:00:00")};
  logs[3]["isArchived"] = true;
  cfg.gcliveDefLite = true;
  EXPECT_EQ(ZUZGetUserLogs(info, "Me"), 0);
  auto r = logRequests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(
      r[0].path,
      std::string("/v1/users/me/geocachelogs?includeArchived=true&logTypes=2,3,4,5,7,9,10,11,22,23,45,46,47,"
                  "74&fields=") +
          kGcliveLogFields + "&take=50&skip=0");
  // The archived log's cache is not created; the others get their basic listing.
  EXPECT_EQ(sql("SELECT id || ':' || name FROM geocache ORDER BY id"),
            "GC10:old\nGC11:Listed GC11\nGC12:Listed GC12\nGC14:Listed GC14");
  // The created caches share one listing request. GC10 was there before, so it is not asked for
  // and keeps its name.
  auto listings = fake.requestsTo("/v1/geocaches?");
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_THAT(listings[0].path, HasSubstr("referenceCodes=GC11,GC12,GC14&lite=true"));
  // Found dates from the own "Found it", "Attended" and "Webcam Photo Taken" logs, not from a "Didn't find
  // it" nor from another finder's "Found it".
  EXPECT_EQ(sql("SELECT id || ':' || dtfound FROM geocache ORDER BY id"),
            "GC10:20240202\nGC11:20240303\nGC12:20240404\nGC14:0");
  // Six logs came in; the archived one is not stored.
  EXPECT_EQ(sql("SELECT count(*) FROM geolog"), "5");

  // Another user: the reference from the name (encoded), every log from then on.
  fake.clear();
  ZUZGetUserLogs(info, "Other Üser");
  ASSERT_EQ(fake.requestsTo("/v1/users?").size(), 1u);
  EXPECT_THAT(fake.requestsTo("/v1/users?")[0].path, HasSubstr("usernames=Other%20%C3%9Cser&"));
  ASSERT_EQ(logRequests().size(), 1u);
  EXPECT_THAT(logRequests()[0].path, HasSubstr("/v1/users/PR77/geocachelogs?"));
  // Only the logged-in user's downloads move the stamp.
  EXPECT_EQ(MetadataRead("MyFindsTS"), FloatToStr(NowLocal(), TFormatSettings{}));
}

TEST_F(GCliveLogsTest, AUsersLogsTheServiceRefusesSayWhyInTheResultWindow) {
  for (int i = 0; i < 60; ++i)
    logs.push_back(logOf("GC21", i, 2));
  addCache("GC21");
  // The first page of 50 is stored before the second is refused, so those rows must survive the
  // failure.
  failSkip = 50;
  failStatus = 400;
  ZUZGetUserLogs(info, "Me");
  EXPECT_EQ(sql("SELECT count(*) FROM geolog"), "50");
  EXPECT_THAT(info.FileList,
              ElementsAre(AllOf(HasSubstr("Downloading logs failed"), HasSubstr("Invalid log request")),
                          HasSubstr("the next update asks for them again")));
}

TEST_F(GCliveLogsTest, AnUpdateAsksFromAMonthBeforeTheStampAndMovesItOnlyAfterACompleteWalk) {
  for (int i = 0; i < 120; ++i)
    logs.push_back(logOf("GC20", i, 2, "Someone"));
  addCache("GC20");
  // The two stores disagree on purpose: the start date expected below is a month before this
  // stamp, which the ini's 2020 date could not give.
  MetadataWrite("MyFindsTS", FloatToStr(EncodeDate(2026, 6, 1), TFormatSettings{}));
  cfg.gcliveMyfindsTS = EncodeDate(2020, 1, 1);  // the database's value wins
  const std::string dates =
      "&afterDate=2026-05-01&beforeDate=" + FormatDateTime("yyyy-mm-dd", NowLocal() + 7) + "&";

  // The second page fails: page one stays, the stamp stays and the window warns.
  failSkip = 50;
  // The failing page answers 500, and the unattended switch keeps a dialog from waiting for an
  // answer. Failed requests may be repeated, so the request count below is only a minimum.
  setenv("HARLIX_UNATTENDED", "1", 1);
  ZUZUpdateUserLogs(info, "Me");
  unsetenv("HARLIX_UNATTENDED");
  auto r = logRequests();
  ASSERT_GE(r.size(), 2u);
  EXPECT_THAT(r[0].path, HasSubstr(dates));
  EXPECT_EQ(sql("SELECT count(*) FROM geolog"), "50");
  EXPECT_EQ(MyFindsStamp(), EncodeDate(2026, 6, 1));
  ASSERT_FALSE(info.FileList.empty());
  EXPECT_THAT(info.FileList.back(), HasSubstr("the next update asks for them again"));

  // The next update asks from the same date; a complete walk moves the stamp to its start, in both stores.
  fake.clear();
  failSkip = -1;
  ZUZUpdateUserLogs(info, "Me");
  r = logRequests();
  // 120 logs in pages of 50 need three requests. The first page is downloaded again, but the total
  // is 120 rows and not 170.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_THAT(r[0].path, HasSubstr(dates));
  EXPECT_EQ(sql("SELECT count(*) FROM geolog"), "120");
  TDateTime now = NowLocal();
  EXPECT_EQ(MyFindsStamp(), now);
  // A fresh record shows what was really saved, not what cfg holds in memory. The tolerance of
  // 1e-6 days is just under a tenth of a second.
  TConfigRec stored;
  GCliveLoadIni(stored);
  EXPECT_NEAR(stored.gcliveMyfindsTS, now, 1e-6);
}

TEST_F(GCliveLogsTest, AnotherUsersUpdateAsksForEveryLogAndTheScriptRoutinesReachTheClient) {
  // The registration ties the script routines to this info, so it must stay in scope until the
  // ImportServices calls below are done.
  TGCliveRegistration reg(info);
  ZUZUpdateUserLogs(info, "Other Üser");
  ASSERT_EQ(logRequests().size(), 1u);
  EXPECT_THAT(logRequests()[0].path, ::testing::Not(HasSubstr("afterDate")));
  addCache("GC30");
  logs = {logOf("GC30", 1), logOf("GC30", 2)};
  fake.clear();
  EXPECT_EQ(ImportServices().GcLiveGetLogs("GC30", 1, false, false), 1);
  EXPECT_EQ(ImportServices().GCLiveGetUserLogs("Me"), 0);
  EXPECT_EQ(ImportServices().GCLiveUpdateUserLogs("Me"), 0);
  // One request for each of the three calls: the first wants a single log, and for the others both
  // logs fit on one page.
  EXPECT_EQ(logRequests().size(), 3u);
}

}  // namespace
}  // namespace hx

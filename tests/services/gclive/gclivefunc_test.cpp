// The API operations against the fake service: batches, allowances, modes, search terms.
#include "services/gclive/gclivefunc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gcliveservices.h"
#include "services/gclive/gclivestore.h"
#include "services/import/importinfo.h"
#include "tests/services/gclive/gclive_fixture.h"

namespace hx {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every test starts from an empty in-memory CacheDB and a default service handler. A test steers
// that handler through level, left, refuse and failSearch, or puts its own in fake.onApi. Results
// are then read from three places: the requests the fake recorded, the rows in CacheDB, and the
// texts in info or messages.
class GCliveFuncTest : public ::testing::Test, public test::GCliveFixture {
 protected:
  GCliveFuncTest() {
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    cfg.gclivetoken = "T";
    cfg.gcliverefresh = "R";
    cfg.gcliveusertype = 3;
    GCliveSaveIni(cfg);
    // Every asked code exists, with a name, except codes beginning GCX.
    fake.onApi = [this](const httplib::Request& req, httplib::Response& res) {
      // The account answer is built from level and left at the time of the request, so a test can
      // set them after construction and still decide what the client reads back.
      if (req.path == "/v1/users/me") {
        res.set_content("{\"username\":\"u\",\"membershipLevelId\":" + std::to_string(level) +
                            ",\"geocacheLimits\":{\"liteCallsRemaining\":1,\"fullCallsRemaining\":" +
                            std::to_string(left) + "}}",
                        "application/json");
        return;
      }
      // This compares the whole path without its query, so refusing /v1/geocaches leaves
      // /v1/geocaches/search answering, and the other way round.
      if (req.path == refuse) {
        res.status = 400;
        res.set_content(R"({"statusCode":400,"errorMessage":"Too many codes asked"})", "application/json");
        return;
      }
      // Only first pages (skip 0) are counted, and only while failSearch is on, because the
      // increment stands last in the condition. Using >= rather than == makes a repeated request
      // for the failed batch fail as well.
      if (failSearch && req.path == "/v1/geocaches/search" && req.get_param_value("skip") == "0" &&
          ++searches >= 2) {
        res.status = 500;
        return;
      }
      // A listing request carries its codes in referenceCodes; an existence check carries them in
      // q behind the six characters "codes:", which substr cuts off.
      std::string codes = req.has_param("referenceCodes") ? req.get_param_value("referenceCodes")
                                                          : req.get_param_value("q").substr(6);
      nlohmann::json arr = nlohmann::json::array();
      size_t p = 0;
      // Walks the comma-separated codes. The last one has no comma after it, so p jumps to the end
      // of the string and the loop stops.
      while (p < codes.size()) {
        size_t c = codes.find(',', p);
        std::string code = codes.substr(p, c == std::string::npos ? std::string::npos : c - p);
        if (code.rfind("GCX", 0) != 0) {
          nlohmann::json o = {{"referenceCode", code}};
          // A request for nothing but referenceCode gets objects without a name, so a test that
          // stores caches has to ask for more fields than that.
          if (req.get_param_value("fields") != "referenceCode")
            o["name"] = "N " + code;
          arr.push_back(o);
        }
        p = c == std::string::npos ? codes.size() : c + 1;
      }
      res.set_content(arr.dump(), "application/json");
    };
  }
  // The database and the limit dialog are dropped here so that neither outlasts the test that used
  // it.
  ~GCliveFuncTest() override {
    CacheDB.reset();
    SetGcLiveLimitDialog(nullptr);
  }
  // Numbers start at 1000, so codes(3) gives GC1000, GC1001 and GC1002. With the prefix GCX the
  // default handler treats every code as unknown.
  static std::vector<std::string> codes(int n, const char* prefix = "GC") {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
      out.push_back(prefix + std::to_string(1000 + i));
    return out;
  }
  // The question mark keeps requests to /v1/geocaches/search out of the result.
  std::vector<test::FakeRequest> listingRequests() const { return fake.requestsTo("/v1/geocaches?"); }
  int64_t cachesStored() { return CacheDB->GetTableValue("SELECT count(*) FROM geocache"); }

  int level = 3, left = 15000;
  bool failSearch = false;
  std::string refuse;  // a path the service answers as a bad request
  int searches = 0;
};

// 1e10 is above the largest 32-bit integer, -1e300 is far below the smallest, and 4294967296 is 2
// to the power of 32, one more than 32 bits can hold. Each has to come out as 0 instead of a
// converted remainder.
TEST_F(GCliveFuncTest, AnAccountAnswerWithNumbersBeyondTheirRangeReadsThemAsNone) {
  // The default handler is copied before it is replaced. A lambda that called fake.onApi itself
  // would call itself without end.
  const test::FakeGCLive::Api api = fake.onApi;
  fake.onApi = [api](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/v1/users/me")
      return api(req, res);
    res.set_content(R"({"username":"u","membershipLevelId":1e10,
      "geocacheLimits":{"liteCallsRemaining":-1e300,"fullCallsRemaining":4294967296}})",
                    "application/json");
  };
  EXPECT_EQ(ZUZUpdateUserType(), 1);
  EXPECT_EQ(ConfigRec().gcliveusertype, 0);
  EXPECT_EQ(ConfigRec().gcliveLimit, 3);
  EXPECT_EQ(ConfigRec().gcliveLiteLeft, 0);
  EXPECT_EQ(ConfigRec().gcliveLeft, 0);
}

// 120 codes make batches of 50, 50 and 20 in every mode. Mode 3 asks for the reference code alone
// and stores nothing, yet still counts each found code in info.gccount.
TEST_F(GCliveFuncTest, ListingsGoInBatchesOfFiftyWithEachModesFields) {
  struct Case {
    int mode;
    const char* lite;
    const char* fieldsStart;
    int64_t stored;
  } cases[] = {
      {0, "false", "referenceCode,name,ownerAlias", 120},
      {1, "true", "referenceCode,name,ownerAlias", 120},
      {3, "true", "referenceCode", 0},
  };
  for (const auto& c : cases) {
    // Requests, rows and counters are cleared for each mode, since the checks below expect the
    // numbers of a single run.
    fake.clear();
    CacheDB->ExecSQL("DELETE FROM geocache");
    info.Clear();
    // The list is built anew for each mode because the update empties it.
    std::vector<std::string> list = codes(120);
    ZUZUpdateListing2(info, list, c.mode);
    auto r = listingRequests();
    ASSERT_EQ(r.size(), 3u) << c.mode;
    std::vector<size_t> sizes;
    for (const auto& q : r) {
      // 15 is the length of "referenceCodes=". The value runs to the next ampersand, and its
      // commas plus one give the batch size: 49 commas mean 50 codes.
      std::string v = q.path.substr(q.path.find("referenceCodes=") + 15);
      v = v.substr(0, v.find('&'));
      sizes.push_back(static_cast<size_t>(std::count(v.begin(), v.end(), ',')) + 1);
      EXPECT_THAT(q.path, HasSubstr(std::string("&lite=") + c.lite + "&take=50&fields=" + c.fieldsStart));
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{50, 50, 20}));
    EXPECT_EQ(cachesStored(), c.stored) << c.mode;
    EXPECT_EQ(info.gccount, 120) << c.mode;  // mode 3 reports every found code
    EXPECT_TRUE(list.empty());
  }
  // The requests still recorded here are those of the last case, mode 3.
  EXPECT_THAT(listingRequests()[0].path, ::testing::Not(HasSubstr("expand")));
}

// An update and a search, as the menu actions and scripts run them, commit once at the end rather than once a
// batch (one commit each halved the import's rate); a batch that fails keeps what the ones before it stored.
TEST_F(GCliveFuncTest, AnUpdateOrASearchCommitsOnceAndKeepsWhatCameBeforeAFailure) {
  // The savepoints that end outermost: each is one commit.
  std::vector<std::string> ends;
  int depth = 0;
  // Savepoints nest, and in SQLite only the release of the outermost one commits when no other
  // transaction is open. depth follows the nesting, so a RELEASE is noted only when it brings
  // depth back to 0; inner ones pass unnoted.
  CacheDB->SetOnQuery([&](TSQLiteDatabase&, const std::string& sql) {
    if (sql.rfind("SAVEPOINT ", 0) == 0)
      ++depth;
    else if (sql.rfind("RELEASE ", 0) == 0 && --depth == 0)
      ends.push_back(sql);
  });
  std::vector<std::string> list = codes(120);
  ZUZUpdateListing2(info, list, kGcModeLite);
  EXPECT_EQ(cachesStored(), 120);
  TGCLSearch s;
  s.mode = kGcModeLite;
  ZUZGetListing(info, s);
  // One entry for each operation, although the update alone needed three batches. A commit for
  // each batch would add entries.
  EXPECT_THAT(ends, ElementsAre("RELEASE gclupdlistings", "RELEASE gclsearch"));

  CacheDB->ExecSQL("DELETE FROM geocache");
  // The handler captures by value and its copies are const, so the count sits behind a shared
  // pointer, where each call can still raise it.
  auto answered = std::make_shared<int>(0);
  auto ok = fake.onApi;
  fake.onApi = [=](const httplib::Request& req, httplib::Response& res) {
    // Only listing requests raise the count; an account request in between does not shift which
    // batch fails.
    if (req.path == "/v1/geocaches" && ++*answered == 2) {
      res.status = 404;
      return;
    }
    ok(req, res);
  };
  list = codes(120);
  ZUZUpdateListing2(info, list, kGcModeLite);
  // The 50 caches of the first batch stay. A total of 70 would mean that the third batch had still
  // been fetched after the failure.
  EXPECT_EQ(cachesStored(), 50);
}

TEST_F(GCliveFuncTest, ABasicMemberGetsTheLastCodesTheAllowanceLeaves) {
  // The client starts out with an allowance of 3, while the service will report 0 through left.
  // The two differ so that the check after the update shows which one was kept.
  cfg.gcliveusertype = 1;
  cfg.gcliveLeft = 3;
  level = 1;
  left = 0;
  std::vector<std::string> list = codes(10);
  ZUZUpdateListing2(info, list, 0);
  auto r = listingRequests();
  ASSERT_EQ(r.size(), 1u);
  // With 3 calls left for ten codes, the request takes the last three of the list, GC1007 to
  // GC1009, not the first three.
  EXPECT_THAT(r[0].path, HasSubstr("referenceCodes=GC1007,GC1008,GC1009&"));
  EXPECT_THAT(r[0].path, HasSubstr("&expand=images:30,userWaypoints:1,geocachelogs:10"));
  // The account is read afterwards: the allowance shown is the service's.
  EXPECT_EQ(cfg.gcliveLeft, 0);
  // None left: nothing is asked.
  fake.clear();
  // The allowance is now 0 from the account answer read above, so these two codes lead to no
  // listing request.
  list = codes(2);
  ZUZUpdateListing2(info, list, 0);
  EXPECT_TRUE(listingRequests().empty());
}

// A bad request comes back without the error dialog: the result window names it with the service's reason.
TEST_F(GCliveFuncTest, AListingUpdateTheServiceRefusesSaysWhyInTheResultWindow) {
  refuse = "/v1/geocaches";
  std::vector<std::string> list = codes(60);
  ZUZUpdateListing2(info, list, kGcModeLite);
  EXPECT_THAT(info.FileList,
              ElementsAre(AllOf(HasSubstr("Updating listings failed"), HasSubstr("Too many codes asked"))));
  // 60 codes would need two batches. A single request shows that the refusal ends the update and
  // is not tried again.
  EXPECT_EQ(listingRequests().size(), 1u);
  EXPECT_EQ(cachesStored(), 0);
}

TEST_F(GCliveFuncTest, CodesAreEncodedInQueries) {
  // Unescaped, the ampersand would begin another parameter, the hash would cut off the rest of the
  // address and the plus could be read as a space. The commas between codes stay as they are,
  // since they separate the list.
  std::vector<std::string> list = {"GC1&x=1", "GC../2", "GC#3+4"};
  ZUZUpdateListing2(info, list, 1);
  auto r = listingRequests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_THAT(r[0].path, HasSubstr("referenceCodes=GC1%26x%3D1,GC..%2F2,GC%233%2B4&lite="));
}

TEST_F(GCliveFuncTest, AStatusUpdateWritesWhatTheAnswerHoldsAndKeepsTheRest) {
  class ListWindow : public test::RecordingMainWindow {
   public:
    void ListUpdateID(const std::string& code) override { rec("ListUpdateID", {code}); }
  } window;
  // GC1000 archived, GC1001 active, GC1002 unpublished, GC1003 premium-only and unpublished, GC1004 without
  // name and type; the others disabled.
  fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json arr = nlohmann::json::array();
    std::string asked = req.get_param_value("referenceCodes");
    // The codes arrive separated by commas and are put on lines of their own before SplitCodes
    // takes them apart.
    std::replace(asked.begin(), asked.end(), ',', '\n');
    for (const std::string& code : SplitCodes(asked)) {
      const char* status = code == "GC1000"                       ? "Archived"
                           : code == "GC1001"                     ? "Active"
                           : code == "GC1002" || code == "GC1003" ? "Unpublished"
                                                                  : "Disabled";
      // An empty name and type id 0 stand for an answer that lacks both. The row must then keep
      // its old name and type while its status still changes.
      bool bare = code == "GC1004";
      arr.push_back({{"referenceCode", code},
                     {"name", bare ? "" : "N " + code},
                     {"status", status},
                     {"geocacheType", {{"id", bare ? 0 : 2}}},
                     {"isPremiumOnly", code == "GC1003"}});
    }
    res.set_content(arr.dump(), "application/json");
  };
  // Both rows start with status 2. GC1003 ends with 2 although it is unpublished, because it is
  // premium-only, whereas the plain unpublished GC1002 gets 1. GC1004 goes from 2 to 1 as disabled
  // and stays old4, Multi-cache.
  CacheDB->ExecSQL(
      "INSERT INTO geocache (id, name, cachetype, cachestatus) VALUES ('GC1003', 'old3', 'Multi-cache', 2), "
      "('GC1004', 'old4', 'Multi-cache', 2)");
  std::vector<std::string> list = codes(60);
  ZUZUpdateStatus(list);
  EXPECT_EQ(listingRequests().size(), 2u);
  // 58 of the 60 caches were not in the table before, so a status update also adds rows.
  EXPECT_EQ(cachesStored(), 60);
  std::vector<std::string> rows;
  CacheDB->GetTableStrings(
      "SELECT id || '|' || name || '|' || cachetype || '|' || cachestatus FROM geocache WHERE id IN "
      "('GC1000','GC1001','GC1002','GC1003','GC1004','GC1059') ORDER BY id",
      rows);
  EXPECT_THAT(rows, ::testing::ElementsAre(
                        "GC1000|N GC1000|Traditional Cache|2", "GC1001|N GC1001|Traditional Cache|0",
                        "GC1002|N GC1002|Traditional Cache|1", "GC1003|N GC1003|Traditional Cache|2",
                        "GC1004|old4|Multi-cache|1", "GC1059|N GC1059|Traditional Cache|1"));
  // The list lines of the updated caches show the new status.
  const auto lines = window.named("ListUpdateID");
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines.front(), "ListUpdateID(GC1000)");
  EXPECT_EQ(lines.back(), "ListUpdateID(GC1059)");
}

TEST_F(GCliveFuncTest, AStatusBatchOfUnknownCodesDoesNotEndTheUpdate) {
  // The first batch holds only codes the service does not know: it answers an empty array.
  fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json arr = nlohmann::json::array();
    std::string asked = req.get_param_value("referenceCodes");
    std::replace(asked.begin(), asked.end(), ',', '\n');
    for (const std::string& code : SplitCodes(asked))
      if (code.rfind("GCX", 0) != 0)
        arr.push_back({{"referenceCode", code}, {"name", "N"}, {"status", "Active"}});
    res.set_content(arr.dump(), "application/json");
  };
  // Exactly 50 unknown codes fill the first batch, which leaves the 20 known ones to the second.
  // If an empty answer counted as a failure, nothing would be stored.
  std::vector<std::string> list = codes(50, "GCX");
  for (const auto& c : codes(20))
    list.push_back(c);
  ZUZUpdateStatus(list);
  EXPECT_EQ(listingRequests().size(), 2u);
  EXPECT_EQ(cachesStored(), 20);
}

TEST_F(GCliveFuncTest, AStatusUpdateTheServiceRefusesSaysWhyInAMessage) {
  refuse = "/v1/geocaches";
  std::vector<std::string> list = codes(60);
  ZUZUpdateStatus(list);
  EXPECT_THAT(messages.named("MyErrorMessage"), ElementsAre(AllOf(HasSubstr("status could not be updated"),
                                                                  HasSubstr("Too many codes asked"))));
  EXPECT_EQ(listingRequests().size(), 1u);
}

TEST_F(GCliveFuncTest, ExistenceChecksReplaceTheListOnlyWhenEveryBatchSucceeded) {
  std::vector<std::string> list = codes(60);
  // The unknown code sits in the first of two batches; the other 59 codes must survive the joining
  // of both answers.
  list[5] = "GCX1";
  GCLexistsGC(list);
  EXPECT_EQ(list.size(), 59u);
  EXPECT_EQ(std::count(list.begin(), list.end(), "GCX1"), 0);
  auto search = fake.requestsTo("/v1/geocaches/search");
  ASSERT_EQ(search.size(), 2u);
  EXPECT_THAT(search[0].path, HasSubstr("sort=id%2B&q=codes%3AGC1000,GC1001,"));

  // The count starts again at 0, so the first batch succeeds and the second gets the server error.
  failSearch = true;
  searches = 0;
  std::vector<std::string> again = codes(60);
  // GCX2 belongs to the batch that succeeds. Were the list changed batch by batch, it would be
  // missing afterwards.
  again[1] = "GCX2";
  SetGcliveErrorDialog(nullptr);
  // The environment belongs to the whole process, so the variable is set only around this one call
  // and later tests do not see it.
  setenv("HARLIX_UNATTENDED", "1", 1);
  GCLexistsGC(again);
  unsetenv("HARLIX_UNATTENDED");
  EXPECT_EQ(again, [] {
    auto l = codes(60);
    l[1] = "GCX2";
    return l;
  }());
}

TEST_F(GCliveFuncTest, ACodeCheckTheServiceRefusesSaysWhyInAMessage) {
  refuse = "/v1/geocaches/search";
  std::vector<std::string> list = codes(3);
  GCLexistsGC(list);
  EXPECT_EQ(list, codes(3));
  EXPECT_THAT(messages.named("MyErrorMessage"),
              ElementsAre(AllOf(HasSubstr("could not be checked"), HasSubstr("Too many codes asked"))));
}

// Each case gives a membership level, a search record and the terms expected in q, joined by plus
// signs. A record with nothing set gives an empty q at level 3.
TEST_F(GCliveFuncTest, SearchTermsFollowTheRecordAndTheMembership) {
  struct Case {
    int level;
    TGCLSearch search;
    const char* q;  // decoded q value
  } cases[] = {
      {3,
       [] {
         TGCLSearch s;
         return s;
       }(),
       ""},
      {3,
       [] {
         // The radius is cut to whole kilometres, not rounded: 2.9 becomes 2km.
         TGCLSearch s;
         s.cx = 50.5;
         s.cy = 14.25;
         s.cr = 2.9;
         return s;
       }(),
       "loc:[50.5,14.25]+radius:2km"},
      {3,
       [] {
         // A centre with only cx set and a radius of 0 makes no loc term; the country term stands
         // alone.
         TGCLSearch s;
         s.cx = 50.5;
         s.cr = 0;
         s.Country = "Czechia";
         return s;
       }(),
       "co:Czechia"},
      {1,
       [] {
         // At level 1 the chosen type and size do not reach the query. Fixed difficulty, terrain
         // and type terms take their place.
         TGCLSearch s;
         s.cachetypes = "Multi-cache";
         s.cachesizes = "Micro";
         return s;
       }(),
       "diff:1,1.5+terr:1,1.5+type:2,6,453,7005"},
      {2,
       [] {
         // The same size choice does count at level 2: two lines become one term with two ids, and
         // pmo 0 asks for lvl:basic.
         TGCLSearch s;
         s.cachesizes = "Micro\nSmall";
         s.available = 1;
         s.pmo = 0;
         return s;
       }(),
       "size:2,8+ia:true+lvl:basic"},
      {3,
       [] {
         // Names are given one to a line and trimmed, and the line break at the end adds no empty
         // name. Found-by and hidden-by exclusions are wrapped in not().
         TGCLSearch s;
         s.notfoundby = "a\n b \n";
         s.hiddenby = " me ";
         s.nothiddenby = "you";
         s.hasNote = true;
         return s;
       }(),
       "fby:not(a),not(b)+hn+hby:me+hby:not(you)"},
  };
  for (const auto& c : cases) {
    cfg.gcliveusertype = c.level;
    std::string query = GCLSearchQuery(c.search);
    // q is compared after decoding, which keeps the expected terms readable. The next check looks
    // at the raw text, where the plus of the sort order must be encoded.
    EXPECT_EQ(QueryParam("?" + query, "q"), c.q) << query;
    EXPECT_EQ(query.rfind("sort=id%2B&lite=false&q=", 0), 0u) << query;
  }
}

TEST_F(GCliveFuncTest, ASearchImportsPageByPage) {
  fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/v1/geocaches/search") {
      res.set_content("{}", "application/json");
      return;
    }
    int skip = std::stoi(req.get_param_value("skip"));
    nlohmann::json arr = nlohmann::json::array();
    // With 70 caches in all, skip 0 returns 50 and skip 50 returns the remaining 20, so two
    // requests are enough.
    for (int i = skip; i < std::min(skip + 50, 70); ++i)
      arr.push_back({{"referenceCode", "GC" + std::to_string(500 + i)}, {"name", "x"}});
    res.set_header("x-total-count", "70");
    res.set_content(arr.dump(), "application/json");
  };
  TGCLSearch s;
  s.mode = 1;
  ZUZGetListing(info, s);
  EXPECT_EQ(fake.requestsTo("/v1/geocaches/search").size(), 2u);
  EXPECT_EQ(cachesStored(), 70);
}

// A total of a billion caches walks no further than the service has pages with caches.
TEST_F(GCliveFuncTest, ASearchEndsAtTheFirstEmptyPage) {
  fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json arr = nlohmann::json::array();
    // Only the first page holds caches. Trusting the announced total at 50 a page would take 20
    // million requests; the empty second page has to end the walk.
    if (req.get_param_value("skip") == "0")
      for (int i = 0; i < 50; ++i)
        arr.push_back({{"referenceCode", "GC" + std::to_string(600 + i)}, {"name", "x"}});
    res.set_header("x-total-count", "1000000000");
    res.set_content(arr.dump(), "application/json");
  };
  TGCLSearch s;
  s.mode = 1;
  ZUZGetListing(info, s);
  EXPECT_EQ(fake.requestsTo("/v1/geocaches/search").size(), 2u);
  EXPECT_EQ(cachesStored(), 50);
}

// A listing or status answer may name only caches it was asked for: one it adds of its own, or one whose code
// is no text, makes no cache.
TEST_F(GCliveFuncTest, CachesTheRequestDidNotAskForAreIgnored) {
  fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json arr = nlohmann::json::array();
    // The whole referenceCodes value is echoed as one code, which works because the test asks for
    // a single code at a time.
    arr.push_back(
        {{"referenceCode", req.get_param_value("referenceCodes")}, {"name", "asked"}, {"status", "Active"}});
    arr.push_back({{"referenceCode", "GC666"}, {"name", "planted"}, {"status", "Active"}});
    arr.push_back({{"referenceCode", 12}, {"name", "planted"}, {"status", "Active"}});
    res.set_content(arr.dump(), "application/json");
  };
  std::vector<std::string> asked{"GC1000"};
  ZUZUpdateListing(info, asked, true);
  EXPECT_EQ(CacheDB->GetTableString("SELECT group_concat(id) FROM (SELECT id FROM geocache ORDER BY id)"),
            "GC1000");
  // Both extras are counted: GC666, which was not asked for, and the entry whose code is the
  // number 12.
  EXPECT_THAT(info.FileList, ElementsAre("#2 caches of the answer were not asked for and were ignored."));
  asked = {"GC1001"};
  // The status update goes through the same kind of answer. GC1001 is added beside GC1000, and
  // GC666 again makes no row.
  ZUZUpdateStatus(asked);
  EXPECT_EQ(CacheDB->GetTableString("SELECT group_concat(id) FROM (SELECT id FROM geocache ORDER BY id)"),
            "GC1000,GC1001");
}

TEST_F(GCliveFuncTest, ASearchTheServiceRefusesSaysWhyInTheResultWindow) {
  refuse = "/v1/geocaches/search";
  TGCLSearch s;
  s.mode = 1;
  s.geocachename = "x";
  ZUZGetListing(info, s);
  EXPECT_THAT(info.FileList,
              ElementsAre(AllOf(HasSubstr("Searching caches failed"), HasSubstr("Too many codes asked"))));
  EXPECT_EQ(cachesStored(), 0);
}

TEST_F(GCliveFuncTest, TheScriptRoutinesReachTheClientThroughTheImportServices) {
  TGCliveRegistration reg(info);
  // The input mixes line endings; the result drops the unknown code and ends every remaining one
  // with a carriage return and line feed.
  EXPECT_EQ(ImportServices().GCLiveExistsGC("GC1000\r\nGCX1\nGC1002\n"), "GC1000\r\nGC1002\r\n");
  ImportServices().GcLiveUpdateListing2("GC1000\r\nGC1001", 1);
  EXPECT_EQ(cachesStored(), 2);
  std::string answer;
  // This handler replaces the default one, so it comes after the calls that need codes answered.
  // With a page size of 2 and a total of 3, the pages [1,2] and [3] must be merged into one array.
  fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("x-total-count", "3");
    res.set_content(req.get_param_value("skip") == "0" ? "[1,2]" : "[3]", "application/json");
  };
  EXPECT_EQ(ImportServices().GCliveRestPaged("GET", "v1/x", "", "", 2, answer), 200);
  EXPECT_EQ(answer, "[1,2,3]");
  EXPECT_EQ(ImportServices().GCliveCallDummy(), -1);
  // Exactly one message in the whole test: the dummy call reports an error, and the routines
  // before it reported none.
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
}

}  // namespace
}  // namespace hx

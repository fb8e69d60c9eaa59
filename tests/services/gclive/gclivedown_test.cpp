// The API kind of the data-download profiles against the fake service: which pocket queries are fetched,
// the state file between runs, failures and hostile reference codes.
#include "services/download/gclivedown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "core/env/files.h"
#include "services/download/pqdown.h"
#include "services/download/pqdownconfig.h"
#include "services/gclive/gclivestore.h"
#include "services/import/importinfo.h"
#include "tests/services/gclive/gclive_fixture.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct FakePq {
  std::string name, code, updated;
};

class GCliveDownTest : public ::testing::Test, public test::GCliveFixture {
 protected:
  GCliveDownTest() {
    savedDb_ = CurrentDBName();
    CurrentDBName() = "harlix";
    cfg.gclivetoken = "T";
    cfg.gcliverefresh = "R";
    GCliveSaveIni(cfg);
    fake.onApi = [this](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/v1/users/me/lists") {
        if (refuseLists) {
          res.status = 400;
          res.set_content(R"({"statusCode":400,"errorMessage":"Unknown list type"})", "application/json");
          return;
        }
        const size_t take = std::stoul(req.get_param_value("take"));
        const size_t skip = std::stoul(req.get_param_value("skip"));
        nlohmann::json page = nlohmann::json::array();
        for (size_t i = skip; i < std::min(pqs.size(), skip + take); ++i)
          page.push_back({{"name", pqs[i].name},
                          {"referenceCode", pqs[i].code},
                          {"lastUpdatedDateUtc", pqs[i].updated}});
        res.set_header("x-total-count", std::to_string(pqs.size()));
        res.set_content(page.dump(), "application/json");
        return;
      }
      const std::string prefix = "/v1/lists/", suffix = "/geocaches/zipped";
      if (req.path.rfind(prefix, 0) == 0 && req.path.size() > prefix.size() + suffix.size() &&
          req.path.compare(req.path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::string code =
            req.path.substr(prefix.size(), req.path.size() - prefix.size() - suffix.size());
        zipAsked.push_back(code);
        if (failing.count(code)) {
          res.status = 400;
          return;
        }
        if (auto f = failStatus.find(code); f != failStatus.end()) {
          if (f->second == 0) {  // an answer without end
            res.set_chunked_content_provider("application/zip", [](size_t, httplib::DataSink& sink) {
              const std::string chunk(64 * 1024, 'z');
              return sink.write(chunk.data(), chunk.size());
            });
            return;
          }
          res.status = f->second;
          res.set_content(R"({"statusCode":400,"errorMessage":"No such list"})", "application/json");
          return;
        }
        res.set_content(std::string("PK\x03\x04", 4) + code + std::string("\0z", 2), "application/zip");
      }
    };
  }
  ~GCliveDownTest() override { CurrentDBName() = savedDb_; }

  TPqDownConfig profile(const std::string& filter, bool newOnly = true) {
    TPqDownConfig p;
    p.name = "Api";
    p.pop3type = 2;
    p.filter = filter;
    p.pop3unread = newOnly;
    PqDownSave(p);
    PqDownLoad("Api", p);
    return p;
  }
  std::vector<std::string> pqFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(DataDir()) / "pq", ec))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string state() const {
    return FileToString((fs::path(DataDir()) / "pqdown" / "Api.gclive.txt").string());
  }
  double lastrun() const {
    TPqDownConfig p;
    PqDownLoad("Api", p);
    return p.lastrun;
  }

  std::vector<FakePq> pqs;
  std::vector<std::string> zipAsked;
  std::set<std::string> failing;
  std::map<std::string, int> failStatus;  // 0: an answer without end
  bool refuseLists = false;
  std::string savedDb_;
};

TEST(PqFilterMasks, CommaTextItems) {
  EXPECT_THAT(PqFilterMasks(""), ElementsAre("*"));
  EXPECT_THAT(PqFilterMasks(" , "), ElementsAre("*"));
  EXPECT_THAT(PqFilterMasks("My*,Other"), ElementsAre("My*", "Other"));
  EXPECT_THAT(PqFilterMasks("a b,\"c d\", e"), ElementsAre("a", "b", "c d", "e"));
}

TEST_F(GCliveDownTest, MatchingPocketQueriesAreFetchedNewOnlyAndFailuresAgain) {
  // 12 lists: two pages of ten.
  pqs = {{"My one", "PQ1", "2026-12-01T10:00:00"},
         {"Other", "PQ2", "2026-12-01T10:00:00"},
         {"Another", "PQ3", "2026-12-01T10:00:00"},
         {"my two", "PQ4", "2026-12-02T10:00:00"},
         {"No code", "", "2026-12-02T10:00:00"}};
  for (int i = 0; i < 7; ++i)
    pqs.push_back({"Filler " + std::to_string(i), "PQF" + std::to_string(i), "2026-12-01"});
  failing = {"PQ4"};
  gcliveDown(info, profile("My*,Other"));
  EXPECT_EQ(fake.requestsTo("/v1/users/me/lists").size(), 2u);
  EXPECT_EQ(fake.requestsTo("/v1/users/me/lists")[0].path,
            "/v1/users/me/lists?types=pq&fields=name,referenceCode,lastUpdatedDateUtc&take=10&skip=0");
  EXPECT_THAT(zipAsked, ElementsAre("PQ1", "PQ2", "PQ4"));
  EXPECT_THAT(pqFiles(), ElementsAre("PQ1.zip", "PQ2.zip"));
  EXPECT_EQ(test::ReadFileBytes((fs::path(DataDir()) / "pq" / "PQ1.zip").string()),
            std::string("PK\x03\x04PQ1\0z", 9));
  // Unmatched entries are remembered too; the failed one and the one without code are not.
  std::string expected = "PQ1|2026-12-01T10:00:00\r\nPQ2|2026-12-01T10:00:00\r\nPQ3|2026-12-01T10:00:00\r\n";
  for (int i = 0; i < 7; ++i)
    expected += "PQF" + std::to_string(i) + "|2026-12-01\r\n";
  EXPECT_EQ(state(), expected);
  EXPECT_GT(lastrun(), 0);

  // Second run: PQ2 changed, PQ4 now works, PQ1 is unchanged and not fetched again.
  zipAsked.clear();
  failing.clear();
  pqs[1].updated = "2026-12-03T08:00:00";
  gcliveDown(info, profile("My*,Other"));
  EXPECT_THAT(zipAsked, ElementsAre("PQ2", "PQ4"));
  EXPECT_THAT(pqFiles(), ElementsAre("PQ1.zip", "PQ2.zip", "PQ2_0.zip", "PQ4.zip"));

  // Without "new only" every match is fetched again.
  zipAsked.clear();
  gcliveDown(info, profile("My*,Other", false));
  EXPECT_THAT(zipAsked, ElementsAre("PQ1", "PQ2", "PQ4"));
}

// A bad request comes back without the API's error dialog: the pocket query it left out is named in the
// result window.
TEST_F(GCliveDownTest, APocketQueryRefusedAsABadRequestIsNamedInTheResultWindow) {
  pqs = {{"My one", "PQ1", "2026-12-01T10:00:00"}, {"my two", "PQ4", "2026-12-02T10:00:00"}};
  failing = {"PQ4"};
  gcliveDown(info, profile("My*"));
  EXPECT_THAT(info.FileList, ElementsAre(HasSubstr("my two")));
}

// Every pocket query that did not come is named in the result window with why, whatever the failure (the
// error dialog of the others is gone by the time the user reads the results, and in an unattended run it was
// never shown); after a Cancel the rest are named as cancelled.
TEST_F(GCliveDownTest, EveryFailedPocketQueryIsNamedInTheResultWindow) {
  fake.writeBootIni(ProgDir(), "MaxAnswerMB=1");
  struct Case {
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {400, {"#Download failed: Broken (HTTP 400: No such list)"}},
      {404, {"#Download failed: Broken (HTTP 404)", "#Download failed: Fine (cancelled)"}},
      // A failing server is retried, then given up for this one alone.
      {500, {"#Download failed: Broken (HTTP 500)"}},
      {0,
       {"#Download failed: Broken (The answer was larger than 1 MB and was refused.)",
        "#Download failed: Fine (cancelled)"}},
  };
  pqs = {{"Broken", "PQB", "d"}, {"Fine", "PQF", "d"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    info.Clear();
    failStatus = {{"PQB", c.status}};
    gcliveDown(info, profile("*", false));
    EXPECT_EQ(info.FileList, c.lines);
  }
}

TEST_F(GCliveDownTest, AListOfPocketQueriesRefusedAsABadRequestSaysWhyInTheResultWindow) {
  pqs = {{"My one", "PQ1", "2026-12-01T10:00:00"}};
  refuseLists = true;
  gcliveDown(info, profile("*"));
  EXPECT_THAT(info.FileList, ElementsAre(HasSubstr("Unknown list type")));
  EXPECT_THAT(zipAsked, IsEmpty());
}

TEST_F(GCliveDownTest, AHostileReferenceCodeStaysInItsRouteAndInThePqFolder) {
  pqs = {{"Evil", "../../x", "d"}, {"Evil2", "PQ/../../v1/users/me", "d"}};
  gcliveDown(info, profile("*"));
  ASSERT_EQ(fake.requestsTo("/v1/lists/").size(), 2u);
  EXPECT_EQ(fake.requestsTo("/v1/lists/")[0].path, "/v1/lists/..%2F..%2Fx/geocaches/zipped");
  EXPECT_THAT(zipAsked, ElementsAre("../../x", "PQ/../../v1/users/me"));
  EXPECT_THAT(pqFiles(), ElementsAre(".._.._x.zip", "PQ_.._.._v1_users_me.zip"));
  EXPECT_FALSE(fs::exists(fs::path(DataDir()).parent_path() / "x.zip"));
}

TEST_F(GCliveDownTest, AFailedListOrAnotherApiVersionChangesNothing) {
  gcliveDown(info, profile("*"));  // the fake answers nothing but an empty list
  EXPECT_EQ(state(), "");
  fake.onApi = [](const httplib::Request&, httplib::Response& res) { res.status = 400; };
  fs::remove(fs::path(DataDir()) / "pqdown" / "Api.gclive.txt");
  gcliveDown(info, profile("*"));
  EXPECT_FALSE(fs::exists(fs::path(DataDir()) / "pqdown" / "Api.gclive.txt"));
  fake.clear();
  cfg.gclivever = 2;
  gcliveDown(info, profile("*"));
  EXPECT_THAT(fake.requests(), IsEmpty());
}

TEST_F(GCliveDownTest, PocketQueryDownRunsTheApiKind) {
  pqs = {{"A", "PQA", "d"}};
  profile("*");
  SetPqDownList({"Api"});
  PocketQueryDown(info);
  EXPECT_THAT(pqFiles(), ElementsAre("PQA.zip"));
}

}  // namespace
}  // namespace hx

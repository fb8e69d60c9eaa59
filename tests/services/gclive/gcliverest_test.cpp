#include "services/gclive/gcliverest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/base/messages.h"
#include "services/gclive/gclivefunc.h"
#include "services/gclive/gclivejson.h"
#include "services/gclive/gclivestore.h"
#include "services/import/importinfo.h"
#include "tests/services/gclive/gclive_fixture.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The error dialog, answering from a list and recording what it was shown.
class ScriptedDialog : public IGcliveErrorDialog {
 public:
  std::vector<int> answers;
  std::vector<std::string> shown;  // "counted 19: memo" / "normal: memo"
  int ShowCounted(const std::string& memo, int countDown) override {
    shown.push_back("counted " + std::to_string(countDown) + ": " + memo);
    return next();
  }
  int ShowNormal(const std::string& memo) override {
    shown.push_back("normal: " + memo);
    return next();
  }

 private:
  int next() {
    if (answers.empty())
      return kGcCancel;
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

class GCliveRestTest : public ::testing::Test, public test::GCliveFixture {
 protected:
  GCliveRestTest() {
    cfg.gclivetoken = "TOK%2B1";
    cfg.gcliverefresh = "R";
    GCliveSaveIni(cfg);
    SetGcliveErrorDialog(&dialog);
    unsetenv("HARLIX_UNATTENDED");
  }
  // Answers the API with the statuses in order (then 200 "[]"); the headers go with each answer.
  void statuses(std::vector<std::pair<int, std::string>> list, std::string header = "",
                std::string value = "") {
    auto queue = std::make_shared<std::vector<std::pair<int, std::string>>>(std::move(list));
    fake.onApi = [=](const httplib::Request&, httplib::Response& res) {
      std::pair<int, std::string> a{200, "[]"};
      if (!queue->empty()) {
        a = queue->front();
        queue->erase(queue->begin());
      }
      res.status = a.first;
      res.set_content(a.second, "application/json");
      if (!header.empty())
        res.set_header(header, value);
    };
  }
  size_t apiCalls() const { return fake.requestsTo("/v1/").size(); }

  ScriptedDialog dialog;
};

TEST_F(GCliveRestTest, ARequestCarriesTheDecodedTokenAndItsDumpsDoNot) {
  statuses({{200, "{\"a\":1}"}});
  std::string answer;
  EXPECT_EQ(GCliveRest("GET", "/v1/users/me?fields=x", "", "", answer), 200);
  EXPECT_EQ(answer, "{\"a\":1}");
  auto r = fake.requestsTo("/v1/");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].path, "/v1/users/me?fields=x");
  EXPECT_EQ(r[0].authorization, "Bearer TOK+1");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(DataDir()) / "temp")) {
    names.push_back(e.path().filename().string().substr(20));
    std::string dump = test::ReadFileBytes(e.path());
    EXPECT_THAT(dump, Not(HasSubstr("TOK"))) << e.path();
    EXPECT_THAT(dump, Not(HasSubstr("Authorization")));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"200_v1-users-me.txt", "REQ_v1-users-me.txt"}));
}

TEST(GCliveAnalytics, CodesAreRemovedFromTheAnalyticsPath) {
  struct Case {
    const char* path;
    const char* anal;
  } cases[] = {
      {"v1/geocaches/GC12345/geocachelogs", "v1-geocaches-GC-geocachelogs"},
      {"/v1/lists/BM1A2B3/geocaches?take=50", "v1-lists-BM-geocaches"},
      {"v1/geocaches?referenceCodes=GC1,GC2", "v1-geocaches"},
      {"v1/users/PR1AB/lists", "v1-users-PR-lists"},
      {"v1/lists/PQ12/geocaches/zipped", "v1-lists-PQ-geocaches-zipped"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GCliveAnalyticsPath(c.path), c.anal) << c.path;
  std::string p = "x-GC1-GC2";
  AnomUrl(p, "-GC");
  EXPECT_EQ(p, "x-GC-GC2");
}

TEST(GCliveAnalytics, TheCountDownFollowsTheRateLimitReset) {
  struct Case {
    long long reset;
    int wait;
  } cases[] = {{17, 19}, {1, 3}, {59, 61}, {0, 25}, {60, 25}, {-1, 25}, {3600, 25}};
  for (const auto& c : cases)
    EXPECT_EQ(GcliveCountDown(c.reset), c.wait) << c.reset;
}

TEST_F(GCliveRestTest, ServerFailuresAreCountedAndClientErrorsGoBackToTheCaller) {
  std::string answer;
  // 5xx: counted dialog, Retry, then success.
  statuses({{503, "{\"statusMessage\":\"Busy\",\"errorMessage\":\"try later\"}"}});
  dialog.answers = {kGcRetry};
  EXPECT_EQ(GCliveRest("GET", "v1/geocaches?x=1", "", "", answer), 200);
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_THAT(dialog.shown[0], HasSubstr("counted 25: Unable connect to Geocaching API server!\r\n"
                                         "HTTP error: 503 Service Unavailable\r\nSocket error: 0 \r\n"
                                         "SSL error: 0 \r\n\r\nv1/geocaches [503] Busy\r\n\r\ntry later"));
  // 400 and the 403 of final coordinates: no dialog.
  dialog.shown.clear();
  statuses({{400, "{\"statusMessage\":\"Bad\"}"}});
  EXPECT_EQ(GCliveRest("GET", "v1/geocaches", "", "", answer), 400);
  statuses({{403, "{}"}});
  EXPECT_EQ(GCliveRest("PUT", "v1/geocaches/GC1/finalcoordinates", "{}", "application/json", answer), 403);
  EXPECT_TRUE(dialog.shown.empty());
  // Any other 403: the normal dialog; Ignore answers the status.
  statuses({{403, "{\"statusMessage\":\"Forbidden\",\"errorMessage\":\"no\"}"}});
  dialog.answers = {kGcIgnore};
  EXPECT_EQ(GCliveRest("GET", "v1/geocaches/GC1", "", "", answer), 403);
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_EQ(dialog.shown[0], "normal: v1/geocaches/GC1 [403] Forbidden\r\n\r\nno");
}

TEST_F(GCliveRestTest, AFailedConnectionNamesTheLayerThatFailed) {
  struct Case {
    const char* api;  // the API's address, in place of the fake's
    const char* memo;
  };
  const std::string plain = fake.url("");
  const Case cases[] = {
      // TLS spoken to a plain HTTP listener: the handshake fails.
      {"https", "HTTP error: 0 \r\nSocket error: 0 \r\nSSL error: 35 "},
      // Nothing listens there.
      {"http://127.0.0.1:1", "HTTP error: 0 \r\nSocket error: 7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api);
    const std::string api = std::string(c.api) == "https" ? "https" + plain.substr(4) : std::string(c.api);
    fake.writeBootIni(ProgDir());
    std::string ini = test::ReadFileBytes(env.path("prog/harlixboot.ini"));
    for (size_t at = ini.find("ApiUrl=" + plain); at != std::string::npos; at = ini.find("ApiUrl=" + plain))
      ini.replace(at + 7, plain.size(), api);
    env.writeFile("prog/harlixboot.ini", ini);
    dialog.shown.clear();
    std::string answer;
    EXPECT_EQ(GCliveRest("GET", "v1/x", "", "", answer), 0);
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_THAT(dialog.shown[0],
                HasSubstr(std::string("Unable connect to Geocaching API server!\r\n") + c.memo));
  }
  EXPECT_THAT(dialog.shown.at(0), HasSubstr("\r\nSSL error: 0 ")) << "a refused connection is no TLS failure";
}

TEST_F(GCliveRestTest, TooManyRequestsWaitTheResetPlusTwo) {
  std::string answer;
  statuses({{429, "{}"}}, "x-rate-limit-reset", "17");
  dialog.answers = {kGcRetry};
  EXPECT_EQ(GCliveRest("GET", "v1/geocaches", "", "", answer), 200);
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_THAT(dialog.shown[0],
              HasSubstr("counted 19: Sorry, number of Geocaching API calls exceed your limit."));
}

TEST_F(GCliveRestTest, A401LogsInOnceAndThenShowsTheDialog) {
  std::string answer;
  statuses({{401, "{}"}});
  EXPECT_EQ(GCliveRest("GET", "v1/users/me", "", "", answer), 200);
  EXPECT_EQ(fake.requestsTo("/token").size(), 1u);  // the refresh grant
  EXPECT_EQ(fake.requestsTo("/v1/").back().authorization, "Bearer AT2");
  // A service that keeps answering 401: one login, then the dialog (Cancel) instead of a loop.
  fake.clear();
  statuses({{401, "{}"}, {401, "{}"}, {401, "{}"}, {401, "{}"}});
  dialog.answers = {kGcCancel};
  EXPECT_EQ(GCliveRest("GET", "v1/users/me", "", "", answer), 401);
  EXPECT_EQ(apiCalls(), 2u);
  EXPECT_EQ(dialog.shown.size(), 1u);
}

TEST_F(GCliveRestTest, CancelAnswersMinusOneUntilTheNextOperation) {
  std::string answer;
  statuses({{404, "{}"}});
  dialog.answers = {kGcCancel};
  EXPECT_EQ(GCliveRest("GET", "v1/x", "", "", answer), 404);
  EXPECT_EQ(GCliveRest("GET", "v1/x", "", "", answer), -1);
  EXPECT_EQ(apiCalls(), 1u);
  GCliveClearWantStop();
  EXPECT_EQ(GCliveRest("GET", "v1/x", "", "", answer), 200);
}

TEST_F(GCliveRestTest, OfflineSendsNothingAndShowsTheNormalDialog) {
  cfg.NoDown = true;
  std::string answer;
  dialog.answers = {kGcCancel};
  EXPECT_EQ(GCliveRest("GET", "v1/x", "", "", answer), 0);
  EXPECT_EQ(fake.requests().size(), 0u);
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_THAT(dialog.shown[0], HasSubstr("normal: Unable connect"));
  EXPECT_THAT(dialog.shown[0], HasSubstr("You have enabled Offline mode!"));
}

TEST_F(GCliveRestTest, UnattendedRunsRetryACountedFailureThreeTimesThenCancel) {
  setenv("HARLIX_UNATTENDED", "1", 1);
  std::string answer;
  statuses({{500, "{}"}, {500, "{}"}, {500, "{}"}, {500, "{}"}, {500, "{}"}});
  EXPECT_EQ(GCliveRest("GET", "v1/x", "", "", answer), 500);
  EXPECT_EQ(apiCalls(), 4u);
  EXPECT_EQ(waited, (std::vector<int>{25, 25, 25}));
  EXPECT_TRUE(dialog.shown.empty());
  // A normal showing answers Cancel.
  statuses({{404, "{}"}});
  EXPECT_EQ(GCliveRest("GET", "v1/x", "", "", answer), 404);
  EXPECT_EQ(GCliveRest("GET", "v1/x", "", "", answer), -1);
  unsetenv("HARLIX_UNATTENDED");
}

// The message boxes, the limit dialog and the error dialog take the variable alike: "0" and "" mean someone
// is there to answer.
TEST_F(GCliveRestTest, EveryDialogReadsTheUnattendedSwitchAlike) {
  struct Limit : IGcLiveLimitDialog {
    int asked = 0;
    bool Confirm() override {
      ++asked;
      return false;
    }
  } limit;
  SetGcLiveLimitDialog(&limit);
  cfg.gcliveusertype = 1;
  struct Case {
    const char* value;
    bool unattended;
  } cases[] = {{"1", true}, {"yes", true}, {"0", false}, {"", false}};
  for (const auto& c : cases) {
    setenv("HARLIX_UNATTENDED", c.value, 1);
    limit.asked = 0;
    dialog.shown.clear();
    cfg.gcliveLeft = 4;
    EXPECT_EQ(UnattendedRun(), c.unattended) << c.value;
    EXPECT_EQ(ZUZCacheLimit(10), c.unattended ? 4 : 0) << c.value;
    EXPECT_EQ(limit.asked, c.unattended ? 0 : 1) << c.value;
    // A failure the service asks to retry: the dialog counts down, or the unattended run waits by itself.
    statuses({{500, "{}"}, {500, "{}"}, {500, "{}"}, {500, "{}"}});
    std::string answer;
    waited.clear();
    GCliveRest("GET", "v1/x", "", "", answer);
    EXPECT_EQ(dialog.shown.size(), c.unattended ? 0u : 1u) << c.value;
    EXPECT_EQ(waited.size(), c.unattended ? 3u : 0u) << c.value;
  }
  unsetenv("HARLIX_UNATTENDED");
  SetGcLiveLimitDialog(nullptr);
}

// A page is given as the count of its elements (numbered on from the earlier pages), -1 for one that is no
// array. The walk asks on while the pages are full, and stops at the first empty page and at the total.
std::string pageOf(int count, int& next) {
  if (count < 0)
    return "{\"not\":\"an array\"}";
  std::string out = "[";
  for (int i = 0; i < count; ++i)
    out += (i ? "," : "") + std::to_string(++next);
  return out + "]";
}

TEST_F(GCliveRestTest, PagesJoinIntoOneValidArray) {
  struct Case {
    long long total;
    int pageSize;
    std::vector<int> pages;
    size_t requests;
    const char* joined;
  } cases[] = {
      {50, 50, {50}, 1, nullptr},
      {51, 50, {50, 1}, 2, nullptr},
      {6, 2, {2, 2, 2, 2}, 3, "[1,2,3,4,5,6]"},
      // The service runs dry before its total: the first empty page ends the walk.
      {1000000000, 2, {2, 0, 2}, 2, "[1,2]"},
      {1000000000, 2, {2, 2, -1, 2}, 3, "[1,2,3,4]"},
      {60, 50, {0, 0}, 1, "[]"},
      // A first page shorter than asked was everything: a larger total is no reason to ask on.
      {1000000000, 50, {1, 1}, 1, "[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    fake.clear();
    auto pages = std::make_shared<std::vector<std::string>>();
    int next = 0;
    for (int n : c.pages)
      pages->push_back(pageOf(n, next));
    const long long total = c.total;
    fake.onApi = [=](const httplib::Request&, httplib::Response& res) {
      res.set_header("x-total-count", std::to_string(total));
      res.set_content(pages->empty() ? "[]" : pages->front(), "application/json");
      if (!pages->empty())
        pages->erase(pages->begin());
    };
    std::string answer;
    EXPECT_EQ(GCliveRestPaged(info, "GET", "v1/lists?types=pq", "", "", c.pageSize, answer), 200);
    if (c.joined) {
      EXPECT_EQ(answer, c.joined);
    }
    EXPECT_TRUE(nlohmann::json::parse(answer, nullptr, false).is_array());
    auto r = fake.requestsTo("/v1/");
    ASSERT_EQ(r.size(), c.requests);
    const std::string take = "take=" + std::to_string(c.pageSize);
    EXPECT_EQ(r[0].path, "/v1/lists?types=pq&" + take + "&skip=0");
    if (r.size() > 1) {
      EXPECT_EQ(r[1].path, "/v1/lists?types=pq&" + take + "&skip=" + std::to_string(c.pageSize));
    }
  }
  // The handler form gets each page with its skip and the total.
  fake.clear();
  fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("x-total-count", "3");
    const std::string skip = req.get_param_value("skip");
    res.set_content(skip == "0" ? "[\"0\",\"1\"]" : "[\"" + skip + "\"]", "application/json");
  };
  std::vector<std::string> seen;
  EXPECT_EQ(
      GCliveRestPagedCall(info, "GET", "v1/x", "", "", 2,
                          [&](const std::string& page, int skip, long long total) {
                            seen.push_back(page + " " + std::to_string(skip) + " " + std::to_string(total));
                          }),
      200);
  EXPECT_EQ(seen, (std::vector<std::string>{"[\"0\",\"1\"] 0 3", "[\"2\"] 2 3"}));
}

// However many entries the service names, a walk asks for no more pages than a full account could fill; the
// result window says that the rest is not read.
TEST_F(GCliveRestTest, AWalkAsksForNoMorePagesThanPlausible) {
  struct Case {
    long long total, firstCount;
    int pageSize;
    long long end;
    bool warned;
  } cases[] = {
      {120, 50, 50, 120, false},
      {120, 7, 50, 7, false},
      {120, -1, 50, 0, false},
      {1000000000, 10, 10, 10LL * kGCliveMostPages, true},
      {10LL * kGCliveMostPages, 10, 10, 10LL * kGCliveMostPages, false},
      {1000, 10, 0, 0, false},
  };
  for (const auto& c : cases) {
    info.Clear();
    EXPECT_EQ(GClivePlausibleTotal(info, c.total, c.firstCount, c.pageSize, "/v1/users/me/lists?x=1"), c.end)
        << c.total << " " << c.firstCount;
    if (c.warned)
      EXPECT_THAT(info.FileList, ::testing::ElementsAre(HasSubstr(
                                     "announced 1000000000 entries for v1/users/me/lists; only the first")));
    else
      EXPECT_TRUE(info.FileList.empty());
  }
}

// Hostile answers to an API call: nested 100 000 levels deep (200 KB), endless, or trickling on. None crashes
// or takes memory without bound; a deep one reaches the caller as no JSON on every path (the plain and the
// paged call, the error message's reading), and its debug dumps stay within their bound; an endless or slow
// one fails the call with its reason, shown without an automatic retry.
TEST_F(GCliveRestTest, HostileAnswersAreBoundedOnEveryPath) {
  fake.writeBootIni(ProgDir(), "MaxAnswerMB=1\nAnswerSeconds=1");
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deepObject = [] {
    std::string t;
    for (int i = 0; i < 100000; ++i)
      t += "{\"a\":";
    return t + "1" + std::string(100000, '}');
  }();
  std::string answer;
  for (const std::string* body : {&deep, &deepObject}) {
    cfg.gclivedebug = body == &deep;  // its dumps would be the largest
    fake.onApi = [=](const httplib::Request&, httplib::Response& res) {
      res.set_header("x-total-count", "1000000000");
      res.set_content(*body, "application/json");
    };
    // Compared without printing: a failure would print megabytes.
    EXPECT_EQ(GCliveRest("GET", "v1/plain", "", "", answer), 200);
    EXPECT_TRUE(answer == *body);
    EXPECT_EQ(GCliveRestPaged(info, "GET", "v1/paged", "", "", 10, answer), 200);
    EXPECT_TRUE(answer == *body);
    EXPECT_TRUE(GCliveRefusalReason(*body) == *body);
    fake.onApi = [=](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(*body, "application/json");
    };
    dialog.answers = {kGcIgnore};
    EXPECT_EQ(GCliveRest("GET", "v1/refused", "", "", answer), 404);
  }
  EXPECT_EQ(apiCalls(), 6u);
  for (const auto& e : fs::directory_iterator(fs::path(DataDir()) / "temp"))
    EXPECT_LE(fs::file_size(e.path()), kApiDumpBytes + 100) << e.path();

  auto endless = [](int pauseMs) {
    return [=](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [=](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        const std::string chunk(pauseMs > 0 ? 1 : 64 * 1024, '[');
        return sink.write(chunk.data(), chunk.size());
      });
    };
  };
  struct Case {
    test::FakeGCLive::Api api;
    const char* reason;
  } cases[] = {
      {endless(0), "The answer was larger than 1 MB and was refused."},
      {endless(100), "The answer took longer than 1 seconds and was cut off."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    fake.onApi = c.api;
    dialog.shown.clear();
    dialog.answers = {kGcCancel};
    EXPECT_EQ(GCliveRest("GET", "v1/endless?x=1", "", "", answer), 0);
    EXPECT_EQ(answer, "");
    EXPECT_THAT(dialog.shown, ::testing::ElementsAre("normal: v1/endless\r\n\r\n" + std::string(c.reason)));
    EXPECT_TRUE(waited.empty());
    GCliveClearWantStop();
  }
  // The bound the last call passed is no reason of the next one, which sends nothing while offline.
  cfg.NoDown = true;
  dialog.shown.clear();
  EXPECT_EQ(GCliveRest("GET", "v1/x", "", "", answer), 0);
  EXPECT_THAT(dialog.shown, ::testing::ElementsAre(HasSubstr("You have enabled Offline mode!")));
}

}  // namespace
}  // namespace hx

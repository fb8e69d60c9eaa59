#include "services/gclive/gclivelogin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/util/dates.h"
#include "core/util/inifile.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gcliverest.h"
#include "services/gclive/gclivestore.h"
#include "tests/services/gclive/gclive_fixture.h"
#include "tests/support/formatsettings_fixture.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The server, window, settings record, message recorder and folders come from GCliveFixture; this
// class adds the helpers that several login tests need. The store tests below derive from it too.
class GCliveLoginTest : public ::testing::Test, public test::GCliveFixture {
 protected:
  // Names of the query parameters of an address, in order.
  static std::vector<std::string> paramNames(const std::string& url) {
    std::vector<std::string> names;
    // Without a '?' find gives npos, and adding 1 wraps it to 0, so the whole text is then read as
    // the query.
    std::string q = url.substr(url.find('?') + 1);
    // The <= admits the position just past the end, so a trailing '&' shows up as one last empty
    // name. "a=1&b=2" gives a, then p = 4 gives b, and the missing '&' ends the loop.
    for (size_t p = 0; p <= q.size();) {
      size_t amp = q.find('&', p);
      std::string part = q.substr(p, amp == std::string::npos ? std::string::npos : amp - p);
      names.push_back(part.substr(0, part.find('=')));
      if (amp == std::string::npos)
        break;
      p = amp + 1;
    }
    return names;
  }
  void answerAccount(int level = 3, const std::string& name = "Hr\xC3\xA1\xC4\x8D") {
    // Captured by copy, since the server calls the handler long after this function has returned.
    // Any path but the account's gets 404, so an unexpected API call does not pass for a success.
    fake.onApi = [=](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/v1/users/me")
        res.set_content("{\"username\":\"" + name +
                            "\",\"referenceCode\":\"PR1\",\"membershipLevelId\":" + std::to_string(level) +
                            ",\"homeCoordinates\":{\"latitude\":50.5,\"longitude\":14.25},"
                            "\"geocacheLimits\":{\"liteCallsRemaining\":9990,\"fullCallsRemaining\":15000}}",
                        "application/json");
      else
        res.status = 404;
    };
  }
};

TEST(GCliveCodes, PkceChallengeAndStateComeFromTheSecureSource) {
  // RFC 7636, appendix B.
  EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "S256"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // With "plain" the verifier is its own challenge.
  EXPECT_EQ(PkceChallenge("abc", "plain"), "abc");
  // Two draws must differ, and with letters and digits alone the verifier needs no encoding in an
  // address or a form.
  std::string a = GetPKCE(), b = GetPKCE();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
            std::string::npos);
  std::string s = MakeOAuthState();
  EXPECT_EQ(s.size(), 32u);  // 128 bits
  EXPECT_NE(s, MakeOAuthState());
}

TEST(GCliveCodes, QueryElementsAreEncodedAndDecoded) {
  // A space becomes %20 and not '+', a comma stays, and a letter outside ASCII is encoded byte by
  // byte: \xC3\xA1 gives %C3%A1.
  EXPECT_EQ(EncodeURLElement("a b&c=d#e%f+g/h?i:j@k,l\"m\xC3\xA1"),
            "a%20b%26c%3Dd%23e%25f%2Bg%2Fh%3Fi%3Aj%40k,l%22m%C3%A1");
  // A '+' is read as a space, and a '%' without two hex digits after it is kept as it stands.
  EXPECT_EQ(DecodeURL("a%2Fb+c%zz"), "a/b c%zz");
  // The value is decoded after it has been cut out, so %2B comes back as a real plus sign.
  EXPECT_EQ(QueryParam("https://h/oauth?state=s1&code=C%2B1", "code"), "C+1");
  // The name has to match as a whole; xstate must not pass for state, or a callback could be
  // checked against the wrong value.
  EXPECT_EQ(QueryParam("https://h/oauth?xstate=s1", "state"), "");
}

TEST_F(GCliveLoginTest, TheWindowsLoginExchangesTheCodeAndStoresTheTokens) {
  answerAccount();
  ASSERT_TRUE(GcLiveLogin());
  EXPECT_EQ(window.shown, 1);

  // The authorize address: parameters in order, S256 challenge of the verifier, our state.
  auto auth = fake.requestsTo("/oauth/authorize.aspx");
  // The window loads the address itself, so the server has seen exactly one request for it.
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_EQ(paramNames(window.authorizeUrl),
            (std::vector<std::string>{"client_id", "response_type", "scope", "redirect_uri", "state",
                                      "code_challenge", "code_challenge_method"}));
  EXPECT_THAT(window.authorizeUrl, HasSubstr("client_id=CLIENT-ID&response_type=code&scope=*&redirect_uri="
                                             "https%3A%2F%2Flocalhost%3A54546%2Foauth&state="));
  EXPECT_THAT(window.authorizeUrl, HasSubstr("&code_challenge_method=S256"));
  // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character that is 43 characters of
  // base64url without padding.
  EXPECT_EQ(QueryParam(window.authorizeUrl, "code_challenge").size(), 43u);

  // The exchange: its own client's user agent, the form MIME type, every value encoded.
  auto token = fake.requestsTo("/token");
  // One request is the code exchange alone: no refresh grant was tried ahead of the window.
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].userAgent, "DotNetOpenAuth/3.4.6.10357");
  EXPECT_EQ(token[0].contentType, "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_THAT(token[0].body,
              HasSubstr("client_id=CLIENT-ID&client_secret=CLIENT%2BSECRET&grant_type=authorization_"
                        "code&redirect_uri=https%3A%2F%2Flocalhost%3A54546%2Foauth&code=C0DE%2B1"
                        "&code_verifier="));
  // The client identifies itself in the form body, so no Authorization header goes with it.
  EXPECT_EQ(token[0].authorization, "");

  // The token written "AT\/x" in JSON is "AT/x".
  EXPECT_EQ(cfg.gclivetoken, "AT/x");
  EXPECT_EQ(cfg.gcliverefresh, "RT1");
  // The account was read with the new token, and an empty owner name became the API user name.
  auto me = fake.requestsTo("/v1/users/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].authorization, "Bearer AT/x");
  // The level and the 15000 full calls left are those of answerAccount, carried from the account
  // answer into the settings.
  EXPECT_EQ(cfg.gcliveusertype, 3);
  EXPECT_EQ(cfg.gowner, "Hr\xC3\xA1\xC4\x8D");
  EXPECT_EQ(cfg.gcliveLeft, 15000);

  // Stored enciphered; nothing of it in clear in the store or the dumps.
  TConfigRec again;
  // A fresh record, so the tokens found in it can have come from nowhere but the file. The flag
  // selects the production tokens.
  again.gclivebeta = false;
  GCliveLoadIni(again);
  EXPECT_EQ(again.gclivetoken, "AT/x");
  EXPECT_EQ(again.gcliverefresh, "RT1");
  EXPECT_THAT(test::ReadFileBytes(GCliveIniName()), Not(HasSubstr("AT/x")));
  for (const auto& e : fs::directory_iterator(fs::path(DataDir()) / "temp")) {
    std::string dump = test::ReadFileBytes(e.path());
    EXPECT_THAT(dump, Not(HasSubstr("AT/x"))) << e.path();
    EXPECT_THAT(dump, Not(HasSubstr("AT\\/x"))) << e.path();  // nor as the answer wrote it
    EXPECT_THAT(dump, Not(HasSubstr("RT1"))) << e.path();
    EXPECT_THAT(dump, Not(HasSubstr("Bearer"))) << e.path();
  }
}

TEST_F(GCliveLoginTest, ACallbackIsRefusedWithAForeignStateAndTheSecondTime) {
  TGCliveLogin& flow = GCliveLoginFlow();
  std::string authorize = flow.StartLogin();
  // Copied, because the next StartLogin replaces the state in the shared flow object.
  std::string state = flow.oauthbit;
  // One extra character is enough to refuse the callback, and the refusal comes before anything is
  // sent to /token.
  EXPECT_FALSE(flow.LoginEnd(flow.oauthcallback + "?code=C&state=" + state + "0"));
  EXPECT_TRUE(fake.requestsTo("/token").empty());
  // A new attempt gets a new state, and the good callback is built from that one.
  flow.StartLogin();
  std::string good = flow.oauthcallback + "?code=C&state=" + flow.oauthbit;
  EXPECT_TRUE(flow.LoginEnd(good));
  // The state serves once. The same address again is refused without another exchange, so the
  // count below stays at 1.
  EXPECT_FALSE(flow.LoginEnd(good));
  EXPECT_EQ(fake.requestsTo("/token").size(), 1u);
  EXPECT_NE(state, flow.oauthbit);
}

TEST_F(GCliveLoginTest, PlainPkceOnlyWhenTheInstallationSaysSo) {
  fake.writeBootIni(ProgDir(), "PkceMethod=plain");
  TGCliveLogin& flow = GCliveLoginFlow();
  std::string url = flow.StartLogin();
  // Under "plain" the address shows the verifier itself, where S256 would show its digest.
  EXPECT_EQ(QueryParam(url, "code_challenge"), flow.pkce);
  EXPECT_EQ(QueryParam(url, "code_challenge_method"), "plain");
}

TEST_F(GCliveLoginTest, TheRefreshGrantComesFirstAndAFailedOneFallsBackToTheWindow) {
  answerAccount();
  // With a refresh token at hand the login tries the refresh grant first; when that succeeds the
  // window stays closed. The slash shows that the token is encoded in the form, as R%2F1.
  cfg.gcliverefresh = "R/1";
  ASSERT_TRUE(GcLiveLogin());
  EXPECT_EQ(window.shown, 0);
  auto token = fake.requestsTo("/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].body,
            "client_id=CLIENT-ID&client_secret=CLIENT%2BSECRET&grant_type=refresh_token&redirect_uri="
            "https%3A%2F%2Flocalhost%3A54546%2Foauth&refresh_token=R%2F1");
  EXPECT_EQ(cfg.gclivetoken, "AT2");
  EXPECT_EQ(cfg.gcliverefresh, "RT2");

  // The fake's refresh answer now carries no access token, so the grant fails although the server
  // replied. cfg still holds RT2, so the refresh is tried again before the window opens.
  fake.refreshAccess.clear();
  ASSERT_TRUE(GcLiveLogin());
  EXPECT_EQ(window.shown, 1);
  EXPECT_EQ(cfg.gclivetoken, "AT/x");
}

TEST_F(GCliveLoginTest, AnotherApiVersionBuildsNoAuthorizeAddressAndRefusesTheRefresh) {
  cfg.gclivever = 2;
  // The address is built for one API version; with 2 it comes back empty.
  EXPECT_EQ(GCliveLoginFlow().StartLogin(), "");
  GCliveLoginFlow().RefreshToken = "R";
  EXPECT_TRUE(GCliveLoginFlow().GcLiveRelogin());  // version 2 still refreshes; 0 or less does not
  cfg.gclivever = 0;
  // Set again because the successful refresh above may have replaced it, and the refusal has to
  // come from the version and not from a missing token.
  GCliveLoginFlow().RefreshToken = "R";
  EXPECT_FALSE(GCliveLoginFlow().GcLiveRelogin());
  // The one request is that of version 2; version 0 was refused before anything was sent.
  EXPECT_EQ(fake.requestsTo("/token").size(), 1u);
}

TEST_F(GCliveLoginTest, TheSecondRunFindsTheStoredTokenAndLogsInNoMore) {
  answerAccount();
  ASSERT_TRUE(GcLiveInit());
  EXPECT_EQ(window.shown, 1);
  // Plays a restart of the program: the flow object and the token in cfg are both emptied, and the
  // store on disk is all that is left to find the token in.
  GCliveLoginFlow() = TGCliveLogin();
  cfg.gclivetoken.clear();
  ASSERT_TRUE(GcLiveInit());
  EXPECT_EQ(window.shown, 1);
  EXPECT_EQ(GCliveLoginFlow().AccessToken, "AT/x");
}

// The token address answering with a redirect to another host, or without end: the login fails with a plain
// message, the decoy hears nothing, and no token of such an answer is stored or used. The refresh grant runs
// first (through the shared client), then the window's code exchange (a client of its own).
TEST_F(GCliveLoginTest, AHostileTokenAnswerFailsTheLoginAndReachesNoOtherHost) {
  test::LoopbackHttpServer decoy;
  // Atomic, as the decoy's handlers count on the server's thread while the test reads here.
  std::atomic<int> decoyHeard{0};
  auto steal = [&](const httplib::Request&, httplib::Response& res) {
    ++decoyHeard;
    res.set_content(R"({"access_token":"STOLEN","refresh_token":"STOLEN2"})", "application/json");
  };
  decoy.server().Post(".*", steal);
  // Both methods are caught because clients differ by status: 307 and 308 repeat the POST with its
  // body, while a 302 is commonly followed with a GET.
  decoy.server().Get(".*", steal);
  decoy.start();
  // Small limits keep the endless cases short. The expected messages quote these very numbers.
  fake.writeBootIni(ProgDir(), "MaxAnswerMB=1\nAnswerSeconds=1");
  using Api = test::FakeGCLive::Api;
  auto redirect = [&](int status, std::string location) -> Api {
    return [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", location);
    };
  };
  // Neither form ever ends its answer. Without a pause, 16 chunks of 64 KB reach the limit of 1
  // MB; with 100 ms between single bytes about ten arrive in a second, so the time limit strikes
  // first.
  auto endless = [](int pauseMs) -> Api {
    return [=](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [=](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        const std::string chunk(pauseMs > 0 ? 1 : 64 * 1024, ' ');
        return sink.write(chunk.data(), chunk.size());
      });
    };
  };
  // The location that starts with "//" names a host but no scheme, so a check that looks for
  // "http" at the start would take it for a path on the same server.
  struct Case {
    const char* name;
    Api token;
    const char* message;
  } cases[] = {
      {"307 to another host", redirect(307, decoy.url("/token")),
       "redirected it to another address (HTTP 307)"},
      {"308 scheme-relative", redirect(308, "//127.0.0.1:" + std::to_string(decoy.port()) + "/token"),
       "redirected it to another address (HTTP 308)"},
      {"302 to another host", redirect(302, decoy.url("/token")),
       "redirected it to another address (HTTP 302)"},
      {"an endless answer", endless(0), "The answer was larger than 1 MB and was refused."},
      {"a trickle", endless(100), "The answer took longer than 1 seconds and was cut off."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts afresh: its own token answer, no old messages and no access token, but a
    // refresh token, so that both ways of getting a token are tried.
    fake.onToken = c.token;
    messages.calls.clear();
    cfg.gclivetoken.clear();
    cfg.gcliverefresh = "R";
    EXPECT_FALSE(GcLiveLogin());
    // The refresh grant says why at once; the window's exchange shows it in its status line.
    EXPECT_THAT(messages.named("MyErrorMessage"), ::testing::ElementsAre(HasSubstr(c.message)));
    // The error text of the flow is where the window's exchange leaves its reason, so this checks
    // the second attempt, as the message box checks the first.
    EXPECT_THAT(GCliveLoginFlow().errorText(), HasSubstr(c.message));
    EXPECT_EQ(decoyHeard.load(), 0);
    EXPECT_EQ(cfg.gclivetoken, "");
    // The store is read as well: an empty cfg alone would not show that nothing was written to
    // disk.
    TConfigRec stored;
    GCliveLoadIni(stored);
    EXPECT_EQ(stored.gclivetoken, "");
  }
  // Two requests a case, the refresh and the code exchange, so 10 for the five cases. A retry or a
  // redirect followed back to this server would raise the number.
  EXPECT_EQ(fake.requestsTo("/token").size(), 2 * std::size(cases));
}

// A debug dump masks the tokens by their members: an access token that begins the refresh token does not
// show a piece of it ("STOLEN2" once came out as "(accesstoken)2").
TEST_F(GCliveLoginTest, TheDumpsMaskTheTokensByTheirMembers) {
  // Either token may begin the other, both may be equal, or one may be a single letter found
  // elsewhere in the answer. Replacing by text would garble such dumps; replacing by member does
  // not.
  struct Case {
    const char* access;
    const char* refresh;
  } cases[] = {{"STOLEN", "STOLEN2"}, {"ABC2", "ABC"}, {"T", "T"}, {"x", "xy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access + std::string(" ") + c.refresh);
    // Cleared for each case so that the one dump expected below belongs to this refresh.
    fs::remove_all(fs::path(DataDir()) / "temp");
    fake.refreshAccess = c.access;
    fake.refreshRefresh = c.refresh;
    // The refresh of the case before left its own token here; each case starts from a known one.
    GCliveLoginFlow().RefreshToken = "OLD";
    ASSERT_TRUE(GCliveLoginFlow().GcLiveRelogin());
    std::vector<std::string> dumps;
    for (const auto& e : fs::directory_iterator(fs::path(DataDir()) / "temp"))
      dumps.push_back(test::ReadFileBytes(e.path()));
    ASSERT_EQ(dumps.size(), 1u);
    const nlohmann::json j = nlohmann::json::parse(dumps[0]);
    EXPECT_EQ(j["access_token"], "(accesstoken)");
    EXPECT_EQ(j["refresh_token"], "(refreshtoken)");
    // A member that is no secret stays readable, so the dump keeps its use for debugging.
    EXPECT_EQ(j["token_type"], "bearer");
  }
}

// ---- the store ----

class GCliveStoreTest : public GCliveLoginTest {};

TEST_F(GCliveStoreTest, NameKeyAndModes) {
  std::string name = GCliveIniName();
  EXPECT_EQ(fs::path(name).parent_path(), fs::path(LocalDataDir()));
  EXPECT_THAT(fs::path(name).filename().string(), ::testing::MatchesRegex("gclive\\.[0-9A-F]{8}\\.ini"));
  // Asking with false does not create a key, so there is none yet. The save below makes the key
  // file.
  EXPECT_EQ(GetEncKey(false), "");
  cfg.gclivetoken = "T";
  ASSERT_TRUE(GCliveSaveIni(cfg));
  EXPECT_EQ(fs::file_size(GCliveKeyName()), 24u);
  // Compared for equality with owner read and write, so any further permission for group or others
  // fails, on the key as well as on the store.
  for (const std::string& f : {GCliveKeyName(), name})
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << f;
  // Another data folder has a store of its own.
  DataDir() = env.path("data2").string();
  // The file name depends on the data folder, so tokens of one folder are not picked up in
  // another.
  EXPECT_NE(GCliveIniName(), name);
}

TEST_F(GCliveStoreTest, DefaultsDependOnTheLevelAndExpiredAllowancesRestart) {
  struct Case {
    // Levels 2 and 3 get 16000 full calls. Level 1, and a store without a level, which reads as
    // -1, get 3. What is left starts at the limit, and the lite allowance is the same for all
    // four.
    const char* text;
    int usertype, limit, left, liteLimit, liteTimeout;
  } cases[] = {
      {"", -1, 3, 3, 10000, 1440},
      {"[gclive]\nusertype=2\n", 2, 16000, 16000, 10000, 1440},
      {"[gclive]\nusertype=3\n", 3, 16000, 16000, 10000, 1440},
      {"[gclive]\nusertype=1\n", 1, 3, 3, 10000, 1440},
  };
  for (const auto& c : cases) {
    // writeFile wants a path below the test's root, while GCliveIniName gives a full one.
    env.writeFile(fs::relative(GCliveIniName(), env.root()).string(), c.text);
    TConfigRec r;
    GCliveLoadIni(r);
    EXPECT_EQ(r.gcliveusertype, c.usertype) << c.text;
    EXPECT_EQ(r.gcliveLimit, c.limit) << c.text;
    EXPECT_EQ(r.gcliveLeft, c.left) << c.text;
    EXPECT_EQ(r.gcliveLiteLimit, c.liteLimit) << c.text;
    EXPECT_EQ(r.gcliveLiteTimeout, c.liteTimeout) << c.text;
    EXPECT_EQ(r.gcliveRateLimit, 30);
  }
  // A period that ended two days ago restarts; one that began an hour ago stays.
  TDateTime now = NowLocal();
  // A TDateTime counts days, so now - 2 is two days ago and 1.0 / 24 is one hour. The first period
  // is over: its stamp returns to 0 and the stored 0 calls become the level's limit of 3. The
  // second still runs and keeps its 7.
  env.writeFile(fs::relative(GCliveIniName(), env.root()).string(),
                "[gclive]\nusertype=1\nCacheTS=" + StoreDateTime(now - 2) +
                    "\nCacheLeft=0\nCacheLiteTS=" + StoreDateTime(now - 1.0 / 24) + "\nCacheLiteLeft=7\n");
  TConfigRec r;
  GCliveLoadIni(r);
  EXPECT_EQ(r.gcliveTS, 0);
  EXPECT_EQ(r.gcliveLeft, 3);
  EXPECT_NEAR(r.gcliveLiteTS, now - 1.0 / 24, 1e-6);
  EXPECT_EQ(r.gcliveLiteLeft, 7);
}

TEST_F(GCliveStoreTest, FloatsAndDateTimesAreWrittenInOneFormAndReadInTheLocalesToo) {
  // The dot is the date separator here and the comma the decimal one, so a float written by locale
  // would differ from the form the store wants.
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = ",";
  comma.DateSeparator = ".";
  comma.ShortDateFormat = "dd.MM.yyyy";
  test::ScopedFormatSettings locale(comma);
  cfg.gcliveTS = EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
  cfg.gcliveMyfindsTS = EncodeDateTime(2025, 12, 31, 23, 59, 58, 0);
  ASSERT_TRUE(GCliveSaveIni(cfg));
  TMemIniFile ini(GCliveIniName());
  // Year first and milliseconds always, whatever the locale, so a store stays readable after the
  // user changes it.
  EXPECT_EQ(ini.ReadString("gclive", "CacheTS", ""), "2026-03-04 05:06:07.000");
  EXPECT_EQ(ini.ReadString("gclive", "MyFindsTS", ""), "2025-12-31 23:59:58.000");
  // Older stores: a float with the locale's comma, or the locale's date-time text.
  EXPECT_NEAR(ReadStoreDateTime("46085,5"), 46085.5, 1e-9);
  // The dot is accepted as the decimal mark even where the locale uses it in dates. 46085 is
  // 2026-03-04, the day of the text below, and .25 is six in the morning.
  EXPECT_NEAR(ReadStoreDateTime("46085.25"), 46085.25, 1e-9);
  EXPECT_NEAR(ReadStoreDateTime("04.03.2026 05:06:07"), EncodeDateTime(2026, 3, 4, 5, 6, 7, 0), 1e-6);
  TConfigRec r;
  GCliveLoadIni(r);
  EXPECT_NEAR(r.gcliveMyfindsTS, cfg.gcliveMyfindsTS, 1e-6);
}

TEST_F(GCliveStoreTest, AForeignTokenIsClearedWhileTheCountersStay) {
  cfg.gclivetoken = "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.payload";
  cfg.gcliverefresh = "refresh-token-value";
  cfg.gcliveusertype = 2;
  cfg.gcliveLeft = 1234;
  ASSERT_TRUE(GCliveSaveIni(cfg));
  // Another key (a store copied from another machine).
  std::string other = SecureRandomBytes(24);
  {
    // The braces close the stream, so the new key is on disk before the load reads it.
    std::ofstream out(GCliveKeyName(), std::ios::binary | std::ios::trunc);
    out << other;
  }
  TConfigRec r;
  GCliveLoadIni(r);
  // Tokens that do not decipher become empty instead of garbage sent as a login. The level and the
  // counters are stored in clear and do not depend on the key.
  EXPECT_EQ(r.gclivetoken, "");
  EXPECT_EQ(r.gcliverefresh, "");
  EXPECT_EQ(r.gcliveusertype, 2);
  EXPECT_EQ(r.gcliveLeft, 1234);
  // No key at all: the same.
  fs::remove(GCliveKeyName());
  // The record is reused on purpose no further than the token: a load without a key must leave it
  // empty, too.
  GCliveLoadIni(r);
  EXPECT_EQ(r.gclivetoken, "");
}

TEST_F(GCliveStoreTest, StagingTokensLeaveTheProductionOnesAlone) {
  cfg.gclivetoken = "PROD";
  cfg.gcliverefresh = "PRODR";
  ASSERT_TRUE(GCliveSaveIni(cfg));
  // The flag switches both the client id and the pair of tokens that load and save work on.
  cfg.gclivebeta = true;
  EXPECT_EQ(GetCKey(), "STAGE-ID");
  // The load overwrites PROD in cfg with the empty staging token, so a production token is not
  // sent to the staging server.
  GCliveLoadIni(cfg);
  EXPECT_EQ(cfg.gclivetoken, "");
  cfg.gclivetoken = "STAGE";
  cfg.gcliverefresh = "STAGER";
  ASSERT_TRUE(GCliveSaveIni(cfg));
  cfg.gclivebeta = false;
  // Saving the staging pair must have left the production pair in the same file, and the last load
  // shows the reverse.
  GCliveLoadIni(cfg);
  EXPECT_EQ(cfg.gclivetoken, "PROD");
  EXPECT_EQ(cfg.gcliverefresh, "PRODR");
  cfg.gclivebeta = true;
  GCliveLoadIni(cfg);
  EXPECT_EQ(cfg.gclivetoken, "STAGE");
}

TEST_F(GCliveStoreTest, AFailedWriteIsShown) {
  // A folder of that name makes the write fail whatever rights the user running the test has.
  fs::create_directories(GCliveIniName());  // a folder where the file should be
  EXPECT_FALSE(GCliveSaveIni(cfg));
  EXPECT_TRUE(messages.called("MyErrorMessage"));
}

// Every key of the store: read from its name into its field (a missing key gives its default), and written
// back under that name. The tokens and time stamps have forms of their own and are checked after the table.
TEST_F(GCliveStoreTest, EveryKeyIsReadAndWrittenUnderItsName) {
  // The pointer to member lets one table drive default, write and read. Each value differs from
  // its default and from the other rows' values, so two keys swapped, or one not read, cannot go
  // unnoticed.
  struct Row {
    const char* key;
    int TConfigRec::*field;
    int def;  // when the key is missing (an account of level 1)
    int value;
  } rows[] = {
      {"CacheLiteLimit", &TConfigRec::gcliveLiteLimit, 10000, 20000},
      {"CacheLiteTimeout", &TConfigRec::gcliveLiteTimeout, 1440, 2880},
      {"CacheLiteLeft", &TConfigRec::gcliveLiteLeft, 10000, 9000},
      {"CacheLimit", &TConfigRec::gcliveLimit, 3, 16000},
      {"CacheTimeout", &TConfigRec::gcliveTimeout, 1440, 2881},
      {"CacheLeft", &TConfigRec::gcliveLeft, 3, 15000},
      {"RateLimit", &TConfigRec::gcliveRateLimit, 30, 60},
  };
  const std::string store = fs::relative(GCliveIniName(), env.root()).string();
  // Level 1 fixes the defaults the table expects, 3 for the full calls.
  env.writeFile(store, "[gclive]\nusertype=1\n");
  TConfigRec missing;
  GCliveLoadIni(missing);
  EXPECT_EQ(missing.gcliveuser, "");
  for (const Row& r : rows)
    EXPECT_EQ(missing.*r.field, r.def) << r.key << ": default";

  const TDateTime now = NowLocal();
  cfg.gcliveusertype = 2;
  cfg.gcliveuser = "Hr\xC3\xA1\xC4\x8D";
  for (const Row& r : rows)
    cfg.*r.field = r.value;
  // Six and twelve hours ago lie within the allowance periods; older stamps would be reset on
  // loading, and the calls left with them. MyFindsTS is three days old and must still come back
  // unchanged.
  cfg.gcliveLiteTS = now - 0.25;
  cfg.gcliveTS = now - 0.5;
  cfg.gcliveMyfindsTS = now - 3;
  cfg.gclivetoken = "ACCESS";
  cfg.gcliverefresh = "REFRESH";
  ASSERT_TRUE(GCliveSaveIni(cfg));

  TMemIniFile ini(GCliveIniName());
  // Names that differ just in letter case would otherwise be found, and the test could not tell.
  ini.SetCaseSensitive(true);
  EXPECT_EQ(ini.ReadString("info", "datadir", ""), DataDir());
  EXPECT_EQ(ini.ReadInteger("gclive", "usertype", 0), 2);
  EXPECT_EQ(ini.ReadString("gclive", "username", ""), cfg.gcliveuser);
  // -7 is the answer for a key that is missing; it equals no value of the table.
  for (const Row& r : rows)
    EXPECT_EQ(ini.ReadInteger("gclive", r.key, -7), r.value) << r.key << ": written";
  EXPECT_NEAR(ReadStoreDateTime(ini.ReadString("gclive", "CacheLiteTS", "")), now - 0.25, 1e-6);
  EXPECT_NEAR(ReadStoreDateTime(ini.ReadString("gclive", "CacheTS", "")), now - 0.5, 1e-6);
  EXPECT_NEAR(ReadStoreDateTime(ini.ReadString("gclive", "MyFindsTS", "")), now - 3, 1e-6);
  // The stored text is enciphered, so it is compared after deciphering with the key the save
  // created.
  EXPECT_EQ(DecodeToken(ini.ReadString("gclive", "AccessToken", ""), GetEncKey(false)), "ACCESS");
  EXPECT_EQ(DecodeToken(ini.ReadString("gclive", "RefreshToken", ""), GetEncKey(false)), "REFRESH");
  // Nothing else is written.
  std::vector<std::string> keys;
  // The full list of names, in any order: a key added to the store has to be added here as well.
  ini.ReadSection("gclive", keys);
  EXPECT_THAT(keys, ::testing::UnorderedElementsAre("usertype", "username", "CacheLiteLimit",
                                                    "CacheLiteTimeout", "CacheLiteTS", "CacheLiteLeft",
                                                    "CacheLimit", "CacheTimeout", "CacheTS", "CacheLeft",
                                                    "RateLimit", "AccessToken", "RefreshToken", "MyFindsTS"));

  // The way back, again into a fresh record, so a field that the load forgets shows its default
  // and not the value set above.
  TConfigRec r;
  GCliveLoadIni(r);
  EXPECT_EQ(r.gcliveusertype, 2);
  EXPECT_EQ(r.gcliveuser, cfg.gcliveuser);
  for (const Row& row : rows)
    EXPECT_EQ(r.*row.field, row.value) << row.key << ": read";
  EXPECT_NEAR(r.gcliveLiteTS, now - 0.25, 1e-6);
  EXPECT_NEAR(r.gcliveTS, now - 0.5, 1e-6);
  EXPECT_NEAR(r.gcliveMyfindsTS, now - 3, 1e-6);
  EXPECT_EQ(r.gclivetoken, "ACCESS");
  EXPECT_EQ(r.gcliverefresh, "REFRESH");
}

}  // namespace
}  // namespace hx

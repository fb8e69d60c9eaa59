/*
 * Drives the HTTP client against servers on the loopback interface and checks both sides of a
 * call: the bytes the server received and the values the caller gets back. Much of the client's
 * interface is global state, such as HttpAuthorization and HttpIfNoneMatch going in and HttpCode,
 * HttpETag and HttpFileName coming out, so the fixture resets a good part of it and swaps in its
 * own configuration and busy display. A typical case starts a server with a handler, sets the
 * globals, makes one call, then reads the recorded requests. HttpAsk and HttpAskUA follow
 * redirects and report the status in HttpCode, while HttpREST follows none and returns the status.
 * Both work through one shared client, whose connection, user agent and limits can outlive a call,
 * so the order of calls within a case matters.
 */
#include "core/net/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/base/configrec.h"
#include "tests/support/doubles.h"
#include "tests/support/loopback.h"
#include "tests/support/loopback_http.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

using test::RawHttpServer;
using test::RawRequest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives each case a fresh configuration and a clean set of client globals. The globals live for
// the whole process, so a value left by one case would otherwise be sent or read by the next.
class HttpTest : public ::testing::Test {
 protected:
  // cfgScope_ receives the address of cfg_, which works because cfg_ is declared before it: it is
  // constructed earlier and destroyed later. Keep that order when adding members.
  HttpTest() : cfgScope_(&cfg_) {
    cfg_.proxyena = 0;
    HttpAuthorization.clear();
    HttpIfNoneMatch.clear();
    HttpReferer.clear();
    HttpVarsChanged = false;
    ProxyDetected = false;
    // Drops a shared client left by an earlier case, so its open connection, user agent and
    // counters do not carry over.
    HttpClientDone();
  }
  // The client goes first and the authority file is reset after it, so a case that trusted its own
  // test authority does not pass that trust on.
  ~HttpTest() override {
    HttpClientDone();
    SetHttpCAFile("");
  }

  // Members are destroyed in reverse order: the busy display goes first, and the temporary
  // environment goes last, after whatever was built on it.
  test::TempEnv env_;
  test::ClearedProxyEnv proxyEnv_;
  TConfigRec cfg_;
  ScopedConfigRec cfgScope_;
  test::RecordingBusy busy_;
};

// Builds a handler that gives the same answer to any request. The lambda captures by copy, because
// it runs long after the arguments of this call are gone.
RawHttpServer::Handler Fixed(int status, std::vector<std::string> headers = {}, std::string body = {}) {
  return [=](const RawRequest&) { return RawHttpServer::Answer(status, headers, body); };
}

// ---- request lines ----

TEST_F(HttpTest, HttpAskUASendsTheHeaderLinesInOrderAndConsumesTheOneShotFields) {
  RawHttpServer srv(Fixed(200, {}, "ok"));
  // The query part must not leak to the server: the Referer line expected below ends at
  // /from/page, without "?secret=1".
  HttpReferer = "http://127.0.0.1/from/page?secret=1";
  HttpAuthorization = "Bearer T0K";
  HttpIfNoneMatch = "\"v7\"";
  std::string dl = "old";
  EXPECT_TRUE(HttpAskUA("POST", srv.url("/post?a=1"), "application/json", "{\"x\":1}", "Agent/1.0", dl));
  EXPECT_EQ(dl, "ok");
  auto reqs = srv.requests();
  // Stops the case here if the count is wrong, since the lines below index the first element.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].requestLine, "POST /post?a=1 HTTP/1.1");
  // ElementsAre checks order and completeness together, so an extra, missing or moved header line
  // fails. The length 7 is the byte count of {"x":1}.
  EXPECT_THAT(
      reqs[0].headerLines,
      ElementsAre("Host: 127.0.0.1:" + std::to_string(srv.port()), "User-Agent: Agent/1.0",
                  "Authorization: Bearer T0K",
                  "Accept: text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,"
                  "image/png,*/*;q=0.5",
                  "Accept-Language: cs,en-us;q=0.7,en;q=0.3",
                  "Accept-Charset: windows-1250,utf-8;q=0.7,*;q=0.7", "Referer: http://127.0.0.1/from/page",
                  "If-None-Match: \"v7\"", "Content-Type: application/json", "Content-Length: 7"));
  EXPECT_EQ(reqs[0].body, "{\"x\":1}");
  // Authorization and If-None-Match serve one request. Were they left set, the next call would
  // send them to whatever address it asks.
  EXPECT_TRUE(HttpAuthorization.empty());
  EXPECT_TRUE(HttpIfNoneMatch.empty());
  EXPECT_TRUE(HttpVarsChanged);
}

TEST_F(HttpTest, HttpAskUsesTheBrowserAgentAndAGetCarriesNoBodyLines) {
  RawHttpServer srv(Fixed(200));
  std::string dl;
  EXPECT_TRUE(HttpAsk("GET", srv.url("/"), "", "", dl));
  auto r = srv.requests().at(0);
  EXPECT_EQ(r.header("User-Agent"), kHttpAskUserAgent);
  // With the referer, validator and authorization globals empty, their lines are left out
  // altogether instead of being sent with empty values.
  EXPECT_THAT(r.headerNames(),
              ElementsAre("Host", "User-Agent", "Accept", "Accept-Language", "Accept-Charset"));
}

// Only HttpREST's empty POST carries "Content-Length: 0"; other methods without body carry no length at all.
TEST_F(HttpTest, ContentLengthZeroOnlyForAnEmptyRestPost) {
  RawHttpServer srv(Fixed(200));
  struct Case {
    bool rest;
    const char* method;
    const char* body;
    // nullopt means the header must be absent, which is different from a header with the value
    // "0".
    std::optional<std::string> length;
  } cases[] = {
      {true, "POST", "", "0"},         {true, "PUT", "", std::nullopt}, {true, "DELETE", "", std::nullopt},
      {true, "GET", "", std::nullopt}, {true, "POST", "abc", "3"},      {false, "POST", "", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string out;
    if (c.rest)
      EXPECT_EQ(HttpREST(c.method, srv.url("/x"), "", c.body, out), 200);
    else
      EXPECT_TRUE(HttpAskUA(c.method, srv.url("/x"), "", c.body, "A", out));
    // The server keeps its requests over the whole loop, so the last one belongs to the current
    // case.
    auto r = srv.requests().back();
    SCOPED_TRACE(std::string(c.rest ? "REST " : "Ask ") + c.method + " '" + c.body + "'");
    EXPECT_EQ(r.method(), c.method);
    EXPECT_EQ(r.header("Content-Length"), c.length);
    auto names = r.headerNames();
    // Looking up a header gives one value and would hide a duplicate line, so the names are
    // counted as well.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Content-Length"), c.length ? 1 : 0);
  }
}

// ---- result fields ----

TEST_F(HttpTest, ResultFieldsComeFromTheAnswerHeaders) {
  // The header names come in mixed case and the ETag value has blanks around it: names must match
  // without regard to case, and the value is trimmed but keeps its quotes.
  RawHttpServer srv(Fixed(200,
                          {"content-disposition: attachment; filename=\"pq 1.zip\"", "ETag:   \"abc\"  ",
                           "X-Total-Count: 1234", "x-rate-limit-reset: 77"},
                          "body"));
  std::string dl;
  EXPECT_TRUE(HttpAsk("GET", srv.url("/"), "", "", dl));
  EXPECT_EQ(HttpCode, 200);
  EXPECT_EQ(HttpFileName, "pq 1.zip");
  EXPECT_EQ(HttpETag, "\"abc\"");
  EXPECT_EQ(HttpTotalCount, 1234);
  // The header text keeps the server's spelling and joins lines with CRLF. Content-Length: 4 is
  // added by the test server for "body".
  EXPECT_THAT(HttpHeaders, HasSubstr("X-Total-Count: 1234\r\nx-rate-limit-reset: 77\r\nContent-Length: 4"));
  EXPECT_EQ(HttpResultHeaders(), HttpHeaders);

  // Zeroed so that the 77 checked below can only come from the HttpREST call.
  HttpRateReset = 0;
  std::string resp;
  // A marker no answer here carries. It shows that HttpREST reports its status through the return
  // value and does not write HttpCode.
  HttpCode = 555;
  EXPECT_EQ(HttpREST("GET", srv.url("/"), "", "", resp), 200);
  EXPECT_EQ(resp, "body");
  EXPECT_EQ(HttpRateReset, 77);
  EXPECT_EQ(HttpTotalCount, 1234);
  EXPECT_EQ(HttpCode, 555) << "HttpREST leaves the status of HttpAskUA alone";
}

TEST_F(HttpTest, CountsThatAreNotNumbersReadAsZeroAndAbsentFieldsAreEmptied) {
  // "12abc" must give 0, not the leading 12. The filename* parameter is a different parameter from
  // filename, so the name stays empty.
  RawHttpServer first(
      Fixed(200, {"x-total-count: 12abc", "Content-Disposition: inline; filename*=UTF-8''a.zip"}));
  // Stale values are planted because an answer without these headers must empty them, or a caller
  // would take the previous answer's name or tag for the current one.
  HttpFileName = "stale";
  HttpETag = "stale";
  std::string dl;
  EXPECT_TRUE(HttpAsk("GET", first.url("/"), "", "", dl));
  EXPECT_EQ(HttpTotalCount, 0);
  EXPECT_EQ(HttpFileName, "");
  EXPECT_EQ(HttpETag, "");
}

// The filename parameter is read as a quoted string where it is one: a ";" inside the quotes belongs to the
// name, and a parameter quoted inside another one is not taken for it.
TEST_F(HttpTest, TheFileNameOfAQuotedParameterKeepsItsSemicolonsAndEscapes) {
  // The handler captures this by reference and reads it on each request, so one server serves the
  // whole table. It is changed only between calls, when no request is running.
  std::string disposition;
  RawHttpServer srv(
      [&](const RawRequest&) { return RawHttpServer::Answer(200, {"Content-Disposition: " + disposition}); });
  // Inside quotes, \" becomes a plain quote, while the backslashes of C:\dir\a.zip stay because
  // they precede ordinary letters. The title case has "filename=" inside another quoted value and
  // must be passed over. The last case needs a name match without regard to case and blanks
  // trimmed on both sides of the value.
  struct Case {
    const char* disposition;
    const char* name;
  } cases[] = {
      {R"(attachment; filename="pq; part 1.zip")", "pq; part 1.zip"},
      {R"(attachment; filename="say \"hi\".zip"; size=3)", R"(say "hi".zip)"},
      {R"(attachment; title="x; filename=evil.zip"; filename=real.zip)", "real.zip"},
      {"attachment;filename=plain.zip", "plain.zip"},
      {R"(attachment; filename="C:\dir\a.zip")", R"(C:\dir\a.zip)"},
      {"attachment; FileName = spaced.zip ;", "spaced.zip"},
  };
  for (const auto& c : cases) {
    disposition = c.disposition;
    std::string dl;
    EXPECT_TRUE(HttpAsk("GET", srv.url("/"), "", "", dl));
    EXPECT_EQ(HttpFileName, c.name) << c.disposition;
  }
}

TEST_F(HttpTest, ErrorStatusesDeliverTheirBodyAnd304IsNotSuccess) {
  RawHttpServer srv([](const RawRequest& r) -> std::optional<std::string> {
    // Checked before the path, so a request carrying the known tag gets 304 whatever it asks for.
    if (r.header("If-None-Match") == "\"e1\"")
      return RawHttpServer::Answer(304, {"ETag: \"e1\""});
    if (r.target() == "/missing")
      return RawHttpServer::Answer(404, {}, "no such page");
    return RawHttpServer::Answer(200, {"ETag: \"e1\""}, "data");
  });
  std::string dl;
  EXPECT_TRUE(HttpAsk("GET", srv.url("/pq"), "", "", dl));
  EXPECT_EQ(HttpETag, "\"e1\"");

  HttpIfNoneMatch = HttpETag;
  // 304 gives false although nothing went wrong: dl is emptied, so a caller has to look at
  // HttpCode to tell "unchanged" from a failure.
  EXPECT_FALSE(HttpAsk("GET", srv.url("/pq"), "", "", dl));
  EXPECT_EQ(HttpCode, 304);
  EXPECT_EQ(dl, "");
  EXPECT_TRUE(HttpIfNoneMatch.empty());

  // This also depends on the tag having been consumed: sent again, it would reach the 304 branch
  // instead of the 404 one. The body of an error answer is still delivered.
  EXPECT_FALSE(HttpAsk("GET", srv.url("/missing"), "", "", dl));
  EXPECT_EQ(HttpCode, 404);
  EXPECT_EQ(dl, "no such page");
}

TEST_F(HttpTest, RefusedConnectionGivesFalseAndStatusZero) {
  int port;
  {
    // The server lives only in this inner block. Once it is destroyed, its port was valid a moment
    // ago but has no listener, so the connection is refused at once instead of timing out.
    RawHttpServer gone(Fixed(200));
    port = gone.port();
  }
  std::string dl = "x";
  // A stale success, which the failed call must overwrite with 0.
  HttpCode = 200;
  EXPECT_FALSE(HttpAsk("GET", "http://127.0.0.1:" + std::to_string(port) + "/", "", "", dl));
  EXPECT_EQ(HttpCode, 0);
  EXPECT_EQ(dl, "");
}

// A name given with its addresses is not looked up: the request goes to those addresses (a ".invalid" name
// reaches the server; "localhost" pinned to an address where nothing listens does not), and the client
// forgets them before its next request.
TEST_F(HttpTest, GivenAddressesServeOneRequestInsteadOfALookUp) {
  RawHttpServer server(Fixed(200, {}, "tile"));
  const std::string port = std::to_string(server.port());
  THttpClient c;
  // Each entry reads host:port:address. The request address must use the same host and port for
  // the entry to apply.
  c.resolve = {"tiles.invalid:" + port + ":127.0.0.1"};
  ASSERT_TRUE(c.httpMethod("GET", "http://tiles.invalid:" + port + "/1.png")) << c.errorText;
  EXPECT_EQ(c.resultCode, 200);
  EXPECT_EQ(c.document, "tile");

  c.clear();
  EXPECT_TRUE(c.resolve.empty());
  c.resolve = {"localhost:" + port + ":127.0.0.2"};
  EXPECT_FALSE(c.httpMethod("GET", "http://localhost:" + port + "/1.png"));
  EXPECT_EQ(c.resultCode, 0);
  c.clear();
  ASSERT_TRUE(c.httpMethod("GET", "http://localhost:" + port + "/1.png")) << c.errorText;
  EXPECT_EQ(c.document, "tile");
}

// A client with a size limit fails an answer that announces more, before taking room for it: a peer's
// Content-Length alone does not make the client set aside gigabytes.
TEST_F(HttpTest, AnAnswerAnnouncingMoreThanTheLimitFailsWithoutTakingRoomForIt) {
  RawHttpServer srv([](const RawRequest&) -> std::optional<std::string> {
    // Written by hand because the answer has to lie: it announces 3,000,000,000 bytes and delivers
    // five.
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\nabcde");
  });
  THttpClient c;
  c.maxBodySize = 1000;
  // Limits the wait in case the client should go on reading for bytes that never come.
  c.readTimeout = 1000;
  EXPECT_FALSE(c.httpMethod("GET", srv.url("/big")));
  // Looks at capacity, not size: space reserved from the announced length would not show in size.
  EXPECT_LE(c.document.capacity(), size_t{1000});
}

// ---- redirects ----

TEST_F(HttpTest, RedirectsFollowTheLocationRules) {
  // The port is known only once the server exists, so the handler holds a reference and the value
  // is filled in before the first request.
  std::string self;  // "127.0.0.1:port"
  RawHttpServer srv([&](const RawRequest& r) -> std::optional<std::string> {
    std::string t = r.target();
    if (t == "/slash?q=1")
      return RawHttpServer::Answer(301, {"Location: /landed?z=2"});
    if (t == "/double")
      return RawHttpServer::Answer(302, {"location: //" + self + "/landed"});
    if (t == "/dir/relative")
      return RawHttpServer::Answer(303, {"Location: next"});
    if (t == "/dir/next")
      return RawHttpServer::Answer(307, {"Location: http://" + self + "/landed"});
    return RawHttpServer::Answer(200, {}, "landed at " + t);
  });
  self = "127.0.0.1:" + std::to_string(srv.port());
  std::string dl;

  EXPECT_TRUE(HttpAsk("GET", srv.url("/slash?q=1"), "", "", dl));
  EXPECT_EQ(dl, "landed at /landed?z=2");
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The referer is the address that redirected, without its query: /slash, not /slash?q=1.
  EXPECT_EQ(reqs[1].header("Referer"), srv.url("/slash"));
  EXPECT_EQ(reqs[1].header("Host"), self);

  EXPECT_TRUE(HttpAsk("GET", srv.url("/double"), "", "", dl));
  EXPECT_EQ(dl, "landed at /landed");

  // Two hops: "next" replaces the last path segment, turning /dir/relative into /dir/next, and
  // from there an absolute address leads to /landed.
  EXPECT_TRUE(HttpAsk("GET", srv.url("/dir/relative"), "", "", dl));
  EXPECT_EQ(dl, "landed at /landed");
  reqs = srv.requests();
  // Requests from the earlier calls are still in the list, so this chain is counted from its end.
  EXPECT_EQ(reqs[reqs.size() - 2].target(), "/dir/next");
  EXPECT_EQ(reqs.back().header("Referer"), srv.url("/dir/next"));
}

TEST_F(HttpTest, ASlashLocationAlwaysWritesThePortEvenTheDefault) {
  // Through a proxy, so a host without a port needs no name look-up and never leaves the machine.
  RawHttpServer proxy([](const RawRequest& r) -> std::optional<std::string> {
    if (r.target() == "http://example.invalid/a?k=v")
      return RawHttpServer::Answer(302, {"Location: /b?k=v"});
    // The address being asked holds ":80", yet the request line does not show it. If it did, this
    // branch would not match and the chain would stop after two requests.
    if (r.target() == "http://example.invalid/b?k=v")
      return RawHttpServer::Answer(302, {"Location: /c"});
    return RawHttpServer::Answer(200);
  });
  cfg_.proxyena = 1;
  cfg_.proxyip = "127.0.0.1";
  cfg_.proxyport = std::to_string(proxy.port());
  std::string dl;
  EXPECT_TRUE(HttpAsk("GET", "http://example.invalid/a?k=v", "", "", dl));
  auto reqs = proxy.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].header("Referer"), "http://example.invalid/a");
  // The second address was written with its port; the third request names it as its referer.
  EXPECT_EQ(reqs[2].header("Referer"), "http://example.invalid:80/b");
  EXPECT_EQ(reqs[2].target(), "http://example.invalid/c");
}

TEST_F(HttpTest, AtMostSixRequestsAndTheLastAnswerIsTheResult) {
  // Answer number n points to /hop<n>, so request k asks for /hop<k-1>. The sixth asks for /hop5
  // and its Location, /hop6, is not followed.
  int n = 0;
  RawHttpServer srv([&](const RawRequest&) -> std::optional<std::string> {
    ++n;
    return RawHttpServer::Answer(302, {"Location: /hop" + std::to_string(n)}, "hop body");
  });
  std::string dl;
  // Running out of redirects is not a separate error: the last 302 is returned like any answer
  // outside success, with its status and body.
  EXPECT_FALSE(HttpAsk("GET", srv.url("/hop0"), "", "", dl));
  EXPECT_EQ(srv.requests().size(), 6u);
  EXPECT_EQ(srv.requests().back().target(), "/hop5");
  EXPECT_EQ(HttpCode, 302);
  EXPECT_EQ(dl, "hop body");
}

TEST_F(HttpTest, ARedirectWithoutLocationAsksTheSameAddressAgain) {
  RawHttpServer srv(Fixed(302));
  std::string dl;
  // The repeated request keeps the query, while its referer drops it. The limit on requests is
  // what ends the loop.
  EXPECT_FALSE(HttpAsk("GET", srv.url("/same?x=1"), "", "", dl));
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 6u);
  for (const auto& r : reqs)
    EXPECT_EQ(r.target(), "/same?x=1");
  EXPECT_EQ(reqs[1].header("Referer"), srv.url("/same"));
}

TEST_F(HttpTest, AuthorizationFollowsARedirectOnlyToTheSameOrigin) {
  // Same host but another port, which is enough to make it another origin.
  RawHttpServer other(Fixed(200, {}, "other"));
  RawHttpServer srv([&](const RawRequest& r) -> std::optional<std::string> {
    if (r.target() == "/away")
      return RawHttpServer::Answer(302, {"Location: " + other.url("/x")});
    if (r.target() == "/stay")
      return RawHttpServer::Answer(302, {"Location: /home"});
    return RawHttpServer::Answer(200);
  });
  std::string dl;
  HttpAuthorization = "Bearer secret";
  EXPECT_TRUE(HttpAsk("GET", srv.url("/away"), "", "", dl));
  EXPECT_EQ(srv.requests().at(0).header("Authorization"), "Bearer secret");
  EXPECT_EQ(other.requests().at(0).header("Authorization"), std::nullopt);

  // Has to be set again, because the first call consumed it.
  HttpAuthorization = "Bearer secret";
  EXPECT_TRUE(HttpAsk("GET", srv.url("/stay"), "", "", dl));
  EXPECT_EQ(srv.requests().back().target(), "/home");
  EXPECT_EQ(srv.requests().back().header("Authorization"), "Bearer secret");
  EXPECT_TRUE(HttpAuthorization.empty());
}

// What a request sends beyond its address (a token request's client secret, a form's password) goes only to
// the origin it was sent to: a redirect of it elsewhere ends the call with the redirect's answer, and the
// other host hears nothing. A GET is followed as before; its one secret, Authorization, stays behind (above).
TEST_F(HttpTest, ARequestWithContentIsRedirectedOnlyWithinItsOrigin) {
  // Stands for the foreign host. Its answer looks like a usable token, so a wrongly followed
  // redirect would show in the download as well as in the request count.
  RawHttpServer decoy(Fixed(200, {}, "{\"access_token\":\"STOLEN\"}"));
  std::string location;
  RawHttpServer srv([&](const RawRequest& r) -> std::optional<std::string> {
    if (r.target() == "/start")
      return RawHttpServer::Answer(307, {"Location: " + location}, "moved");
    if (r.target() == "/hop")
      return RawHttpServer::Answer(307, {"Location: " + decoy.url("/hop")}, "moved on");
    return RawHttpServer::Answer(200, {}, "home " + r.method() + " " + r.body);
  });
  const std::string elsewhere = decoy.url("/token");
  // Differs from the server's own address in the scheme alone, so a comparison of host and port
  // would wrongly let it pass. The server does not speak TLS, so following it would end in a
  // failure instead of the expected 307.
  const std::string sameHostOtherScheme = "https://127.0.0.1:" + std::to_string(srv.port()) + "/token";
  // Method decides as well as body: POST and DELETE with an empty body are held back too. Where a
  // redirect is refused, the call returns the redirecting answer itself, so the "/hop" case ends
  // with "moved on" from the second answer, not "moved" from the first.
  struct Case {
    std::string method, body, location;
    bool ok;
    std::string download;
    int code;
  } cases[] = {
      {"POST", "client_secret=S&refresh_token=R", elsewhere, false, "moved", 307},
      {"POST", "client_secret=S", "//127.0.0.1:" + std::to_string(decoy.port()) + "/t", false, "moved", 307},
      {"POST", "client_secret=S", sameHostOtherScheme, false, "moved", 307},
      {"POST", "", elsewhere, false, "moved", 307},
      {"PUT", "x", elsewhere, false, "moved", 307},
      {"DELETE", "", elsewhere, false, "moved", 307},
      // Within the origin first, then away: the second hop is not taken.
      {"POST", "client_secret=S", "/hop", false, "moved on", 307},
      // Within the origin: followed, the body with it.
      {"POST", "client_secret=S", "/home", true, "home POST client_secret=S", 200},
      {"GET", "", elsewhere, true, "{\"access_token\":\"STOLEN\"}", 200},
  };
  // The decoy's list grows over the loop, so the expected count is a running total. It stays at
  // zero until the final GET.
  size_t decoyHeard = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.location);
    location = c.location;
    std::string dl;
    EXPECT_EQ(HttpAsk(c.method, srv.url("/start"), "application/x-www-form-urlencoded", c.body, dl), c.ok);
    EXPECT_EQ(dl, c.download);
    EXPECT_EQ(HttpCode, c.code);
    if (c.method == "GET")
      ++decoyHeard;
    EXPECT_EQ(decoy.requests().size(), decoyHeard);
  }
}

// A call's bounds: a body past its size, or an answer past the deadline of the whole call (its redirects
// included), fails it with a plain reason; the peer's endless answer too, which the idle time-out alone would
// never end. The shared client's own bounds are back for the next call.
TEST_F(HttpTest, AnAnswerPastItsBoundsFailsWithAPlainReason) {
  test::LoopbackHttpServer srv;
  srv.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      const std::string chunk(64 * 1024, '[');
      // Passing on the result of write ends the provider once the client has hung up. Otherwise
      // the server would go on producing data for nobody.
      return sink.write(chunk.data(), chunk.size());
    });
  });
  srv.server().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      // A byte each 50 ms never looks idle, so only a deadline on the whole call can stop it, here
      // at 500 ms after roughly ten bytes.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return sink.write("[", 1);
    });
  });
  srv.server().Get("/slowhop", [](const httplib::Request&, httplib::Response& res) {
    // Redirects to itself, 200 ms a time. Two hops take about 400 ms and the third crosses the 500
    // ms deadline, well before the limit on redirects is reached. No single request is too slow,
    // so the deadline must span the hops.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    res.status = 302;
    res.set_header("Location", "/slowhop");
  });
  srv.start();
  struct Case {
    const char* path;
    // The first number bounds the body in bytes, the second the whole call in milliseconds, and 0
    // leaves that bound off.
    THttpBounds bounds;
    bool rest;  // HttpREST follows no redirect
    // It is 200 where the headers had arrived before the body was cut off, and 0 for the slow hop,
    // whose third request had no answer yet.
    int code;   // of the request the bound ended
    THttpLimit limit;
    const char* reason;
  } cases[] = {
      {"/endless",
       {1024 * 1024, 0},
       true,
       200,
       THttpLimit::Body,
       "The answer was larger than 1 MB and was refused."},
      {"/endless",
       {1000, 0},
       true,
       200,
       THttpLimit::Body,
       "The answer was larger than 1000 bytes and was refused."},
      {"/trickle",
       {0, 500},
       true,
       200,
       THttpLimit::Deadline,
       "The answer took longer than 0.5 seconds and was cut off."},
      {"/slowhop",
       {0, 500},
       false,
       0,
       THttpLimit::Deadline,
       "The answer took longer than 0.5 seconds and was cut off."},
  };
  // Sets the idle time-out far above the deadlines, so that it cannot be what ends a call.
  cfg_.httptimeout = 60000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string dl = "old";
    if (c.rest) {
      // HttpREST reports a broken bound as status 0 and hands over nothing, even though a 200 had
      // been received.
      EXPECT_EQ(HttpREST("GET", srv.url(c.path), "", "", dl, c.bounds), 0);
      EXPECT_EQ(dl, "");
      EXPECT_EQ(HttpClient().limit, c.limit);
      EXPECT_EQ(HttpClient().errorText, c.reason);
    }
    dl = "old";
    EXPECT_FALSE(HttpAsk("GET", srv.url(c.path), "", "", dl, c.bounds));
    // Unlike HttpREST, HttpAsk keeps the status that arrived, so a 200 here does not mean success:
    // the return value has to be checked.
    EXPECT_EQ(HttpCode, c.code);
    EXPECT_EQ(HttpClient().limit, c.limit);
    EXPECT_EQ(HttpClient().errorText, c.reason);
    // HttpAsk may hand over part of the body. The allowance is the larger of the bound and 64 KB,
    // which also covers the deadline cases, where maxBody is 0.
    EXPECT_LE(dl.size(), std::max<uint64_t>(c.bounds.maxBody, 64 * 1024));
    // limit and errorText stay readable after the call, but the bounds themselves are taken off
    // the shared client, or they would cut short a later call that set none.
    EXPECT_EQ(HttpClient().maxBodySize, 0u);
    EXPECT_EQ(HttpClient().deadline, 0);
  }
}

// ---- connections ----

TEST_F(HttpTest, RestRenewsTheClientAfterAnAnswerOutside2xx) {
  int status = 200;
  RawHttpServer srv([&](const RawRequest&) { return RawHttpServer::Answer(status, {}, "r"); });
  std::string resp;
  // The serial tells one client object from its successor, so comparing it shows whether the
  // shared client was replaced.
  uint64_t first = HttpClient().serial();
  EXPECT_EQ(HttpREST("GET", srv.url("/1"), "", "", resp), 200);
  EXPECT_EQ(HttpREST("GET", srv.url("/2"), "", "", resp), 200);
  EXPECT_EQ(HttpClient().serial(), first);
  status = 401;
  EXPECT_EQ(HttpREST("GET", srv.url("/3"), "", "", resp), 401);
  EXPECT_EQ(resp, "r");
  // The replacement comes after the 401 has been read: its body was still delivered, and the
  // request itself travelled on the old connection, as checked below.
  EXPECT_NE(HttpClient().serial(), first);
  status = 200;
  EXPECT_EQ(HttpREST("GET", srv.url("/4"), "", "", resp), 200);
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].connection, 1);
  EXPECT_EQ(reqs[1].connection, 1) << "keep-alive reuses the connection";
  EXPECT_EQ(reqs[2].connection, 1);
  EXPECT_EQ(reqs[3].connection, 2) << "a new client after the 401";
}

TEST_F(HttpTest, RestKeepsAuthorizationWhenTheRequestDidNotGoThrough) {
  // Returning nullopt makes the server give no answer, so the request is received but the call
  // fails.
  RawHttpServer dropping([](const RawRequest&) -> std::optional<std::string> { return std::nullopt; });
  std::string resp = "x";
  HttpAuthorization = "Bearer keep";
  EXPECT_EQ(HttpREST("GET", dropping.url("/"), "", "", resp), 0);
  EXPECT_EQ(resp, "");
  EXPECT_EQ(HttpAuthorization, "Bearer keep");

  RawHttpServer ok(Fixed(204));
  // The header is not set again here. It survived the failed call, is sent now, and is consumed
  // because this request got an answer.
  EXPECT_EQ(HttpREST("GET", ok.url("/"), "", "", resp), 204);
  EXPECT_EQ(ok.requests().at(0).header("Authorization"), "Bearer keep");
  EXPECT_TRUE(HttpAuthorization.empty());
}

TEST_F(HttpTest, RestKeepsTheUserAgentOfTheClientsPreviousRequest) {
  RawHttpServer srv(Fixed(200));
  std::string out;
  EXPECT_TRUE(HttpAskUA("GET", srv.url("/"), "", "", "Earlier/2", out));
  // HttpREST takes no agent argument, so the one set by HttpAskUA on the shared client is still in
  // force.
  EXPECT_EQ(HttpREST("GET", srv.url("/"), "", "", out), 200);
  EXPECT_EQ(srv.requests().back().header("User-Agent"), "Earlier/2");
}

// ---- offline ----

TEST_F(HttpTest, IsLocalhostLooksAtTheParsedHost) {
  // The false cases put a loopback name where a plain text search would find it: in the query, in
  // the path, or as the front part of a longer host name. The true ones cover the wider 127.x.x.x
  // range, a bracketed IPv6 address, upper case and an address without a scheme.
  struct Case {
    const char* url;
    bool local;
  } cases[] = {
      {"http://localhost/x", true},           {"https://LOCALHOST:8443/", true},
      {"http://127.0.0.1:5/", true},          {"http://127.200.3.4/", true},
      {"http://[::1]:8080/a", true},          {"localhost:80/x", true},
      {"http://evil.test/?127.0.0.1", false}, {"http://localhost.evil.test/", false},
      {"http://127.0.0.1.evil.test/", false}, {"http://evil.test/localhost", false},
      {"http://128.0.0.1/", false},           {"not a url at all", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsLocalhost(c.url), c.local) << c.url;
}

TEST_F(HttpTest, OfflineSendsNothingToOtherHostsAndLeavesEverythingAlone) {
  // Any request that left would reach this proxy.
  RawHttpServer proxy(Fixed(200, {}, "via proxy"));
  cfg_.proxyena = 1;
  cfg_.proxyip = "127.0.0.1";
  cfg_.proxyport = std::to_string(proxy.port());
  cfg_.NoDown = true;
  HttpAuthorization = "Bearer a";
  // A marker value: a refused call must not even reset the status, unlike a connection that fails,
  // which sets it to 0.
  HttpCode = 42;
  std::string dl = "unchanged";
  // Both addresses mention the local machine in the path or query, which must not count as being
  // local.
  EXPECT_FALSE(HttpAsk("GET", "http://example.invalid/127.0.0.1", "", "", dl));
  EXPECT_EQ(HttpREST("GET", "https://api.example.invalid/v1?localhost", "", "", dl), 0);
  EXPECT_EQ(dl, "unchanged");
  EXPECT_EQ(HttpAuthorization, "Bearer a");
  EXPECT_EQ(HttpCode, 42);
  EXPECT_FALSE(HttpVarsChanged);
  EXPECT_EQ(proxy.requests().size(), 0u);
  // The refusal comes before the busy display is touched, so not even the clearing calls are
  // recorded.
  EXPECT_TRUE(busy_.calls.empty());
}

TEST_F(HttpTest, OfflineTheLocalMachineIsReachedButARedirectOutIsNotFollowed) {
  cfg_.NoDown = true;
  RawHttpServer srv([](const RawRequest& r) -> std::optional<std::string> {
    if (r.target() == "/out")
      return RawHttpServer::Answer(302, {"Location: http://example.invalid/x"});
    return RawHttpServer::Answer(200, {}, "local");
  });
  std::string dl;
  EXPECT_TRUE(HttpAsk("GET", srv.url("/in"), "", "", dl));
  EXPECT_EQ(dl, "local");
  // The offline rule is applied to each hop, not just to the first address. The unfollowed 302
  // becomes the result.
  EXPECT_FALSE(HttpAsk("GET", srv.url("/out"), "", "", dl));
  EXPECT_EQ(HttpCode, 302);
  EXPECT_EQ(srv.requests().size(), 2u);
}

// ---- proxy modes ----

TEST_F(HttpTest, ProxyModes) {
  RawHttpServer proxy(Fixed(200, {}, "via proxy"));
  RawHttpServer direct(Fixed(200, {}, "direct"));
  std::string proxyAddr = "http://127.0.0.1:" + std::to_string(proxy.port());
  std::string dl;

  // 0: no proxy, whatever the environment says.
  setenv("http_proxy", proxyAddr.c_str(), 1);
  cfg_.proxyena = 0;
  EXPECT_TRUE(HttpAsk("GET", direct.url("/0"), "", "", dl));
  EXPECT_EQ(dl, "direct");

  // 1: the user's proxy, with its login.
  unsetenv("http_proxy");
  cfg_.proxyena = 1;
  cfg_.proxyip = "127.0.0.1";
  cfg_.proxyport = std::to_string(proxy.port());
  cfg_.proxyuser = "joe";
  cfg_.proxypass = "pw";
  EXPECT_TRUE(HttpAsk("GET", "http://example.invalid/1", "", "", dl));
  EXPECT_EQ(dl, "via proxy");
  // A proxy receives the complete address in the request line, where a direct server sees just the
  // path.
  auto r = proxy.requests().back();
  EXPECT_EQ(r.requestLine, "GET http://example.invalid/1 HTTP/1.1");
  EXPECT_EQ(r.header("Proxy-Authorization"), "Basic am9lOnB3");  // joe:pw
  // The machine itself is reached directly, whatever the proxy.
  const size_t proxied = proxy.requests().size();
  for (const std::string& host : {std::string("127.0.0.1"), std::string("localhost")}) {
    EXPECT_TRUE(HttpAsk("GET", "http://" + host + ":" + std::to_string(direct.port()) + "/1", "", "", dl));
    EXPECT_EQ(dl, "direct") << host;
  }
  EXPECT_EQ(proxy.requests().size(), proxied);

  // 2: the system's proxy, looked up once; user and password cleared.
  cfg_.proxyena = 2;
  setenv("https_proxy", proxyAddr.c_str(), 1);
  // The variable named for https serves this plain http address too. The lookup happens during the
  // call and writes the address it finds into the configuration.
  EXPECT_TRUE(HttpAsk("GET", "http://example.invalid/2", "", "", dl));
  EXPECT_TRUE(ProxyDetected);
  EXPECT_EQ(cfg_.proxyip, "127.0.0.1");
  EXPECT_EQ(cfg_.proxyport, std::to_string(proxy.port()));
  // The login from mode 1 must go: otherwise the user's password would be sent to a proxy it was
  // not meant for.
  EXPECT_EQ(cfg_.proxyuser, "");
  EXPECT_EQ(proxy.requests().back().target(), "http://example.invalid/2");
  EXPECT_EQ(proxy.requests().back().header("Proxy-Authorization"), std::nullopt);
}

TEST_F(HttpTest, SystemProxyLookupFailureMeansDirectAndAsksAgain) {
  RawHttpServer direct(Fixed(200, {}, "direct"));
  cfg_.proxyena = 2;
  // Leftovers of another proxy. A failed lookup has to erase them, password included, instead of
  // falling back to them.
  cfg_.proxyip = "10.9.9.9";
  cfg_.proxyport = "3128";
  cfg_.proxypass = "old";
  std::string dl;
  EXPECT_TRUE(HttpAsk("GET", direct.url("/"), "", "", dl));
  EXPECT_EQ(dl, "direct");
  // Staying false after a failure lets a later lookup try again, as the one below does once a
  // proxy is set.
  EXPECT_FALSE(ProxyDetected);
  EXPECT_EQ(cfg_.proxyip, "");
  EXPECT_EQ(cfg_.proxypass, "");

  // The value has no scheme, and still has to split into host and port.
  setenv("all_proxy", "127.0.0.1:3999", 1);
  ProxyDetect();
  EXPECT_TRUE(ProxyDetected);
  EXPECT_EQ(cfg_.proxyip, "127.0.0.1");
  EXPECT_EQ(cfg_.proxyport, "3999");
}

// ---- TLS ----

TEST_F(HttpTest, HttpsPeersAreVerifiedAgainstTheTrustedAuthorities) {
  test::TestCA ca(env_.path("ca"));
  test::LoopbackHttpServer srv(ca);
  srv.server().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret data", "text/plain");
  });
  srv.server().Get("/jump", [&srv](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "//127.0.0.1:" + std::to_string(srv.port()) + "/secure");
  });
  srv.start();
  std::string dl;
  EXPECT_FALSE(HttpAsk("GET", srv.url("/secure"), "", "", dl)) << "an unknown authority is refused";
  // The handshake fails before any HTTP is exchanged, so there is no status to report.
  EXPECT_EQ(HttpCode, 0);

  // Takes effect on the next call within the same case, though the shared client has already been
  // used with the old setting.
  SetHttpCAFile(ca.caFile().string());
  EXPECT_TRUE(HttpAsk("GET", srv.url("/secure"), "", "", dl));
  EXPECT_EQ(dl, "secret data");
  // A Location beginning "//" stays on https.
  dl.clear();
  EXPECT_TRUE(HttpAsk("GET", srv.url("/jump"), "", "", dl));
  EXPECT_EQ(dl, "secret data");

  // The certificate names 127.0.0.1 and localhost, nothing else.
  EXPECT_FALSE(HttpAsk("GET", "https://127.0.0.2:" + std::to_string(srv.port()) + "/secure", "", "", dl));
}

// ---- busy service ----

TEST_F(HttpTest, TheTransferIsReportedToTheNetworkDisplay) {
  std::string body(100000, 'z');
  RawHttpServer srv(Fixed(200, {}, body));
  std::string dl;
  EXPECT_TRUE(HttpAsk("GET", srv.url("/big"), "", "", dl));
  EXPECT_EQ(dl.size(), body.size());
  std::string hostPort = "127.0.0.1:" + std::to_string(srv.port());
  auto status = busy_.named("SocketStatus");
  // At least one entry each for resolving, connecting and data. The indexes below rely on it.
  ASSERT_GE(status.size(), 3u);
  EXPECT_EQ(status[0], "SocketStatus(0," + hostPort + ",0)");
  EXPECT_EQ(status[1], "SocketStatus(1," + hostPort + ",0)");
  int64_t sum = 0;
  // How many pieces the body arrives in is not fixed, so the sizes are added up instead of being
  // compared one by one.
  for (size_t i = 2; i < status.size(); ++i) {
    EXPECT_THAT(status[i], ::testing::StartsWith("SocketStatus(2,"));
    EXPECT_THAT(status[i], ::testing::EndsWith(",100000)"));
    // "SocketStatus(2," is 15 characters long, so the number starts there, and stoll stops at the
    // comma after it. Each number is the size of one piece, not a running total, hence the sum of
    // 100000.
    sum += std::stoll(status[i].substr(15));
  }
  EXPECT_EQ(sum, 100000);
  EXPECT_EQ(busy_.calls.front(), "SocketStatusClear()");
  EXPECT_EQ(busy_.calls.back(), "SocketStatusClear()");
}

TEST_F(HttpTest, CancelStopsTheTransferAtTheNextHeartbeat) {
  RawHttpServer slow([](const RawRequest&) {
    // Long enough for a heartbeat to come while the client is still waiting for the answer.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return RawHttpServer::Answer(200, {}, "late");
  });
  busy_.cancelAfter = 3;  // after resolving and connecting: the first heartbeat cancels
  std::string dl;
  EXPECT_FALSE(HttpAsk("GET", slow.url("/"), "", "", dl));
  EXPECT_EQ(HttpCode, 0);
  EXPECT_TRUE(busy_.called("BusyHeartbeat"));
}

// A handler reached from the heartbeat's message pump calls the client again: that call returns at once.
class ReenteringBusy : public test::RecordingBusy {
 public:
  // Makes both kinds of call from inside a running one. They must leave dl alone, and since a
  // refused call does not consume HttpAuthorization, it is cleared by hand to keep it out of later
  // requests.
  bool BusyHeartbeat() override {
    std::string dl = "untouched";
    HttpAuthorization = "nested";
    nestedAsk = HttpAsk("GET", url, "", "", dl);
    nestedRest = HttpREST("GET", url, "", "", dl);
    nestedDownload = dl;
    HttpAuthorization.clear();
    return RecordingBusy::BusyHeartbeat();
  }
  std::string url;
  // The starting values are the opposite of what is expected, so the checks also fail if no
  // heartbeat ever ran.
  bool nestedAsk = true;
  int nestedRest = -1;
  std::string nestedDownload;
};

TEST_F(HttpTest, ANestedCallFromTheHeartbeatReturnsAtOnce) {
  // While it lives, this object receives the heartbeats in place of the fixture's busy_.
  ReenteringBusy busy;
  RawHttpServer srv([](const RawRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    return RawHttpServer::Answer(200, {"ETag: \"outer\""}, "outer");
  });
  // Set before the outer call, because the heartbeat reads it during that call.
  busy.url = srv.url("/nested");
  std::string dl;
  EXPECT_TRUE(HttpAsk("GET", srv.url("/outer"), "", "", dl));
  EXPECT_TRUE(busy.called("BusyHeartbeat"));
  EXPECT_FALSE(busy.nestedAsk);
  EXPECT_EQ(busy.nestedRest, 0);
  EXPECT_EQ(busy.nestedDownload, "untouched");
  EXPECT_EQ(dl, "outer");
  // The result globals belong to the outer call. A nested call that reset them or the shared
  // client would spoil the answer still being received.
  EXPECT_EQ(HttpETag, "\"outer\"");
  EXPECT_EQ(srv.requests().size(), 1u);
}

// ---- time-out ----

TEST_F(HttpTest, TheTimeOutLimitsInactivityNotTheWholeTransfer) {
  test::LoopbackHttpServer srv;
  srv.server().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      // The offset counts the bytes sent so far. With one byte per piece, the eighth piece brings
      // it to 8 and ends the body.
      if (offset >= 8) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      sink.write("a", 1);
      return true;
    });
  });
  srv.server().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
    // Silent for twice the 500 ms limit before the first byte, so the idle time-out ends this
    // request with no status received.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    res.set_content("too late", "text/plain");
  });
  srv.start();
  cfg_.httptimeout = 500;
  std::string dl;
  // 8 pieces 100 ms apart: longer than the limit in total, never idle for that long.
  EXPECT_TRUE(HttpAsk("GET", srv.url("/trickle"), "", "", dl));
  EXPECT_EQ(dl, "aaaaaaaa");
  EXPECT_FALSE(HttpAsk("GET", srv.url("/stall"), "", "", dl));
  EXPECT_EQ(HttpCode, 0);
}

}  // namespace
}  // namespace hx

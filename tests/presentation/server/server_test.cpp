/*
 * Runs the HTTP and HTTPS listeners on the loopback interface and checks their answers over
 * sockets, together with the functions that judge hosts, run keys and tile addresses. Tests built
 * on ServerTest share its setup: a ServerEnv with its GUI thread and recording host, then a
 * listener that is bound and resumed before the first request. A list change or an editor callback
 * goes from the connection to the GUI thread and back before the answer comes, so the recorded
 * calls can be read once the answer is in. The port, TLS and name tests build what they need
 * themselves.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/importservices.h"
#include "presentation/maps/mapicons.h"
#include "presentation/server/httpserver.h"
#include "presentation/server/servercert.h"
#include "presentation/server/tileguard.h"
#include "tests/presentation/server/serverfixture.h"
#include "tests/support/doubles.h"

namespace hx {
namespace {

using test::RawClient;

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The argument is the first port to try, not the port that is got: taken ones are skipped, so
    // the real one is read back below. A failed assertion here keeps the test body from running.
    ASSERT_TRUE(daemon.Bind(kHttpFirstPort));
    daemon.Resume();
    port = daemon.port();
    // Requests need this line: one without a Host header is answered 403. It ends with its own
    // line break, so further header lines can follow it directly.
    host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  }
  // Sends one GET on a connection of its own, which closes on return. The extra text must be whole
  // header lines, each ended by a line break, since the empty line that ends the head is put right
  // after it.
  test::RawAnswer get(const std::string& target, const std::string& extra = "") {
    RawClient c(port);
    return c.Ask("GET " + target + " HTTP/1.1\r\n" + host + extra + "\r\n");
  }
  // Reads the number after the first space: in "HTTP/1.1 504 ..." the space is at 8, and atoi
  // reads from 9 up to the next space. A failed exchange leaves the status line empty and gives 0,
  // which equals no expected status.
  int status(const test::RawAnswer& a) {
    const size_t sp = a.statusLine.find(' ');
    return sp == std::string::npos ? 0 : std::atoi(a.statusLine.c_str() + sp + 1);
  }

  // Declared before the listener, so it is built first and destroyed last: the listener is gone
  // before the host and the GUI thread it works with.
  test::ServerEnv s;
  TTCPHttpDaemon daemon;
  int port = 0;
  std::string host;
};

TEST_F(ServerTest, RootAnswersNameAndVersionAndKeepsTheConnection) {
  RawClient c(port);
  // The second round goes over the same connection, which shows that the first answer left it
  // usable.
  for (int i = 0; i < 2; ++i) {
    const test::RawAnswer a = c.Ask("GET / HTTP/1.1\r\n" + host + "\r\n");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.statusLine.substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(a.headers.at("content-type"), "Text/Plain; charset=utf-8");
    EXPECT_EQ(a.headers.at("server"), "Harlix");
    EXPECT_TRUE(a.headers.count("date"));
    EXPECT_EQ(a.body, "Harlix " + GetFileVer() + "\r\n");
    EXPECT_EQ(a.headers.at("content-length"), std::to_string(a.body.size()));
    // The header may be absent, and at would throw then, so its presence is tested first.
    EXPECT_FALSE(a.headers.count("connection") && a.headers.at("connection") == "close");
  }
  // This waits out the full second that ClosedByServer allows, since an open connection with
  // nothing to read gives no sign earlier.
  EXPECT_FALSE(c.ClosedByServer());
}

// A kept connection holds its thread: connections that stay open side by side are each answered at once, the
// later ones while the earlier ones wait for their next request.
TEST_F(ServerTest, ConnectionsKeptOpenSideBySideAreEachAnswered) {
  // Held by pointer because a client closes its descriptor when destroyed: copies made as the
  // vector grows would close connections still in use.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::make_unique<RawClient>(port));
    const test::RawAnswer a = clients.back()->Ask("GET / HTTP/1.1\r\n" + host + "\r\n");
    ASSERT_TRUE(a.ok) << i;
    EXPECT_EQ(a.statusLine.substr(0, 12), "HTTP/1.1 200") << i;
  }
  // Counts down from 5 to 0: the comparison sees the value before the decrement, so the unsigned
  // index does not wrap inside the body. The oldest connection, idle the longest, is asked last.
  for (size_t i = clients.size(); i-- > 0;)
    EXPECT_TRUE(clients[i]->Ask("GET / HTTP/1.1\r\n" + host + "\r\n").ok) << i;
}

TEST_F(ServerTest, OldProtocolAndConnectionCloseEndTheConnection) {
  // HTTP/1.0 closes by default and HTTP/1.1 only when asked to, so both ways to the same ending
  // are tried.
  for (const std::string& request :
       {"GET / HTTP/1.0\r\n" + host + "\r\n", "GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"}) {
    RawClient c(port);
    const test::RawAnswer a = c.Ask(request);
    ASSERT_TRUE(a.ok) << request;
    EXPECT_EQ(a.headers.at("connection"), "close");
    EXPECT_TRUE(c.ClosedByServer()) << request;
  }
}

TEST_F(ServerTest, RoutesAnswerByTargetAndRefuseUnsafeRequests) {
  std::filesystem::create_directories(std::filesystem::path(DataDir()) / "hxmap");
  s.env.writeFile("data/hxmap/page.html", "<html>map</html>");
  // The address part cachemap is served from the folder map, unlike hxmap, whose address and
  // folder share a name.
  s.env.writeFile("data/map/list.js", "var x;");
  s.env.writeFile("secret.txt", "secret");
  const std::string nc = "nc=" + s.key;
  // An expected answer. An empty type means that no Content-Type header may come; the body is a
  // beginning to match, and an empty one means that the answer must have no body. Refusals use two
  // statuses: 403 for a request with a foreign or missing host or from another site's script, 504
  // for an unknown route, a missing file, a bad path or a missing run key.
  struct Case {
    std::string request;
    int status;
    std::string type;
    std::string body;
  } cases[] = {
      {"PUT / HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\nab", 504, "", ""},
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 200, "Text/Plain; charset=utf-8",
       "Harlix"},
      {"GET /ico/Final HTTP/1.1\r\n" + host + "\r\n", 200, "image/png",
       std::string(MapResource("tilorafinalPng"))},
      {"GET /ico/zzz HTTP/1.1\r\n" + host + "\r\n", 200, "image/png",
       std::string(MapResource("tiloragreenPng"))},
      {"GET /ico/ HTTP/1.1\r\n" + host + "\r\n", 504, "", ""},
      {"GET /ico/x..y HTTP/1.1\r\n" + host + "\r\n", 504, "", ""},
      {"GET /hxmap/page.html?lat=1 HTTP/1.1\r\n" + host + "\r\n", 200, "text/html; charset=utf-8",
       "<html>map</html>"},
      {"GET /cachemap/list.js HTTP/1.1\r\n" + host + "\r\n", 200, "text/javascript", "var x;"},
      // Never compressed: on the loopback interface that costs more than it saves.
      {"GET /cachemap/list.js HTTP/1.1\r\n" + host + "Accept-Encoding: gzip, deflate, br\r\n\r\n", 200,
       "text/javascript", "var x;"},
      {"GET /cachemap/list.js HTTP/1.1\r\nACCEPT-ENCODING: gzip\r\n" + host + "\r\n", 200, "text/javascript",
       "var x;"},
      {"GET /cachemap/missing.js HTTP/1.1\r\n" + host + "\r\n", 504, "", ""},
      {"GET /cachemap/../secret.txt HTTP/1.1\r\n" + host + "\r\n", 504, "", ""},
      {"GET /hxmap//etc/passwd HTTP/1.1\r\n" + host + "\r\n", 504, "", ""},
      {"GET /nothing HTTP/1.1\r\n" + host + "\r\n", 504, "", ""},
      {"GET /ajaxmap/box?1,2,3,4 HTTP/1.1\r\n" + host + "\r\n", 504, "", ""},
      {"GET /ajaxmap/box?1,2,3,4&nc=FFFFFFFF HTTP/1.1\r\n" + host + "\r\n", 504, "", ""},
      {"GET /ajaxmap/unknown?x&" + nc + " HTTP/1.1\r\n" + host + "\r\n", 200, "application/json", ""},
      // A query may hold a "?" of its own, as a tile address with a query passed to the proxy does.
      {"GET /ajaxmap/unknown?https://t.example/1.png?key=a?b&" + nc + " HTTP/1.1\r\n" + host + "\r\n", 200,
       "application/json", ""},
      {"GET /hxmap/page.html?a=1?b HTTP/1.1\r\n" + host + "\r\n", 200, "text/html; charset=utf-8",
       "<html>map</html>"},
      {"GET /rest/addlist/GC1 HTTP/1.1\r\n" + host + "\r\n", 504, "", ""},
      {"GET /mapedit/ajax.html?h=1 HTTP/1.1\r\n" + host + "\r\n", 504, "", ""},
      // Another site's page must not read our answers (the key in the layer script above all).
      {"GET /hxmap/page.html HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n\r\n", 403, "",
       ""},
      {"GET / HTTP/1.1\r\n" + host + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: cors\r\n\r\n", 403, "",
       ""},
      {"GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
           "\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n\r\n",
       200, "Text/Plain; charset=utf-8", "Harlix"},
      {"GET / HTTP/1.1\r\n\r\n", 403, "", ""},
  };
  for (const Case& c : cases) {
    // A new connection for each case, so a connection ended after a refusal cannot spoil the next
    // case.
    RawClient client(port);
    const test::RawAnswer a = client.Ask(c.request);
    ASSERT_TRUE(a.ok) << c.request;
    EXPECT_EQ(status(a), c.status) << c.request;
    EXPECT_EQ(a.headers.count("content-type") ? a.headers.at("content-type") : "", c.type) << c.request;
    // Just the beginning is compared, as the root's answer goes on with the version after the
    // name.
    EXPECT_EQ(a.body.substr(0, c.body.size()), c.body) << c.request;
    // An empty beginning matches any body, so the empty body needs a check of its own.
    if (c.body.empty()) {
      EXPECT_EQ(a.body, "") << c.request;
    }
  }
}

// A large answer becomes the answer where it lies, and its memory serves the next: each comes whole and the
// same on a kept connection, and a range of it as asked for.
TEST_F(ServerTest, LargeAnswersComeWholeEachTimeAndInRanges) {
  std::filesystem::create_directories(std::filesystem::path(DataDir()) / "hxmap");
  std::string big(size_t(3) << 20, ' ');
  // 7919 leaves 15 when divided by 26, so the letters run a, p, e, t and so on and repeat after 26
  // bytes. Bytes that are shifted by anything but a multiple of 26 therefore show up as a
  // difference.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = char('a' + i * 7919 % 26);
  s.env.writeFile("data/hxmap/big.js", big);
  RawClient c(port);
  for (int i = 0; i < 3; ++i) {
    const test::RawAnswer a = c.Ask("GET /hxmap/big.js HTTP/1.1\r\n" + host + "\r\n");
    ASSERT_TRUE(a.ok) << i;
    EXPECT_EQ(a.headers.at("content-length"), std::to_string(big.size())) << i;
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of three megabytes.
    EXPECT_TRUE(a.body == big) << i;
  }
  // Both ends of a range count, so 1000-1009 is ten bytes. It is asked on the connection that has
  // just carried the three whole answers.
  const test::RawAnswer r = c.Ask("GET /hxmap/big.js HTTP/1.1\r\n" + host + "Range: bytes=1000-1009\r\n\r\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(status(r), 206);
  EXPECT_EQ(r.body, big.substr(1000, 10));
}

TEST_F(ServerTest, RestChangesTheListOnTheGuiThread) {
  // The run key has to be in the query: the same kind of address without it is refused with 504.
  const std::string nc = "?nc=" + s.key;
  EXPECT_EQ(status(get("/rest/addlist/GC12" + nc)), 200);
  // The code ends at the next slash, so the extra part is dropped and GC99 is what reaches the
  // host.
  EXPECT_EQ(status(get("/rest/dellist/GC99/extra" + nc)), 200);
  // An unknown command is answered 200 like the others but causes no call, as the list below
  // shows.
  EXPECT_EQ(status(get("/rest/other/GC1" + nc)), 200);
  // The map page sends the code URL-encoded.
  EXPECT_EQ(status(get("/rest/addlist/My%20%C3%85%2F1" + nc)), 200);
  // The escapes are decoded after the address is split: %2F becomes a slash inside the code, where
  // a plain slash would have ended it. %C3%85 becomes the two bytes of one UTF-8 letter.
  EXPECT_EQ(s.host.calls, (std::vector<std::string>{"add GC12", "del GC99", "add My \xC3\x85/1"}));
  // The host notes the thread at each call, so this is the thread of the last one.
  EXPECT_EQ(s.host.callThread, s.gui.id());
}

// A list change that fails on the GUI thread is said to the user there; the page is answered as refused.
TEST_F(ServerTest, AListChangeThatFailsIsReported) {
  // Must exist before the request, since the message is raised while the request is being handled.
  test::RecordingMessages messages;
  // With this set, the host throws from AddorFocusID on the GUI thread, and the text must reach
  // the message unchanged.
  s.host.addFailure = "database disk image is malformed";
  EXPECT_EQ(status(get("/rest/addlist/GC12?nc=" + s.key)), 504);
  EXPECT_EQ(messages.named("MyErrorMessage"),
            std::vector<std::string>{"MyErrorMessage(database disk image is malformed)"});
}

TEST_F(ServerTest, ShutDownRefusesGuiStepsAndLetsAWaitingRequestGo) {
  // Work posted from here on stays in the queue, so the request below waits for a GUI step that
  // does not come.
  s.gui.Hold();
  // Asked from another thread because get returns only with the answer, and this thread has to
  // start the shutdown meanwhile.
  auto pending = std::async(std::launch::async, [&] { return status(get("/rest/addlist/GC1?nc=" + s.key)); });
  // Gives the request time to reach its wait. One that came later would be refused like GC2 below,
  // so a slow machine does not fail the test.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  BeginGuiShutdown();
  EXPECT_EQ(pending.get(), 504);
  // A request that arrives after the shutdown began is refused too, although the GUI thread is
  // still held and could not answer it.
  EXPECT_EQ(status(get("/rest/addlist/GC2?nc=" + s.key)), 504);
  // Lets the GUI thread take up what is still queued. The step of the request given up above must
  // not reach the host any more, and the short sleep leaves it time to do so if it would.
  s.gui.Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(s.host.calls.empty());
  // The shutdown state belongs to the process, not to the fixture, so it is taken back for
  // whatever runs next.
  ResetGuiShutdown();
}

TEST_F(ServerTest, LoginRedirectNeedsTheExactStateOnce) {
  s.host.oauthState = "abc";
  // One letter too many and one too few: neither a match at the start nor a partial one may pass,
  // and a failed try must leave the state in place for the right one.
  EXPECT_EQ(status(get("/oauth?code=1&state=abcd")), 504);
  EXPECT_EQ(status(get("/oauth?code=1&state=ab")), 504);
  const test::RawAnswer a = get("/oauth?code=1&state=abc");
  EXPECT_EQ(status(a), 200);
  EXPECT_EQ(a.headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(a.body.find("Geocaching API login finished!"), std::string::npos);
  // The successful login cleared the state, so the same address is refused the second time.
  EXPECT_EQ(status(get("/oauth?code=1&state=abc")), 504);
}

// A map editor that fills one placeholder of its page and keeps the last posted body with the
// thread it came on, so a test can tell what arrived and where.
struct Editor : IMapEditorPage {
  std::string posted;
  std::thread::id thread;
  void ReplacePar(std::string& page) override { page = ReplaceAll(page, "%lat%", "50.5"); }
  void Ajax(const std::string& body) override {
    posted = body;
    thread = std::this_thread::get_id();
  }
  static std::string ReplaceAll(std::string s, const std::string& a, const std::string& b) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again: "x" to "xx" turns "axb" into "axxb" and ends. The searched text
    // must not be empty, as it would be found without end.
    for (size_t p = s.find(a); p != std::string::npos; p = s.find(a, p + b.size()))
      s.replace(p, a.size(), b);
    return s;
  }
};

TEST_F(ServerTest, MapEditorPagesScriptsAndCallback) {
  Editor editor;
  // The number returned here ties a request to this editor through the h parameter. The editor is
  // a local object, so it has to be unregistered before the test returns.
  const int h = RegisterMapEditor(&editor);
  s.env.writeFile("prog/mapedit/mapedit.html", "<p>%lat%</p>");
  const std::string hq = "?h=" + std::to_string(h);
  test::RawAnswer a = get("/mapedit/mapedit.html" + hq);
  EXPECT_EQ(a.body, "<p>50.5</p>");
  // With a number that no editor has, the page is still served, but its placeholder stays as it is
  // in the file.
  EXPECT_EQ(get("/mapedit/mapedit.html?h=999").body, "<p>%lat%</p>");
  // The header is needed because these scripts hold the run key and are refused to a client that
  // does not show it is one of our pages.
  a = get("/mapedit/lfmapdef.js", "Sec-Fetch-Site: same-origin\r\n");
  EXPECT_EQ(a.headers.at("content-type"), "text/javascript");
  EXPECT_EQ(a.body.substr(0, 27), "//file generated by Harlix!");
  EXPECT_EQ(get("/mapedit/gmmapdef.js", "Sec-Fetch-Site: same-origin\r\n").body.substr(0, 27),
            "//file generated by Harlix!");

  RawClient c(port);
  // Sent by hand because get makes no POST. The length of 9 is that of "point|1|2", and the key
  // follows the editor's number as a second parameter.
  a = c.Ask("POST /mapedit/ajax.html" + hq + "&nc=" + s.key + " HTTP/1.1\r\n" + host +
            "Content-Length: 9\r\n\r\npoint|1|2");
  EXPECT_EQ(status(a), 200);
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(editor.posted, "point|1|2");
  EXPECT_EQ(editor.thread, s.gui.id());
  UnregisterMapEditor(h);
}

// The scripts that hold the run key go to our own pages only: a browser that says same-origin, or one that
// says nothing but comes from a page of this server. Any other client (a local process, another port's
// page) gets no key.
TEST_F(ServerTest, ScriptsWithTheKeyOnlyForOwnPages) {
  std::filesystem::create_directories(std::filesystem::path(DataDir()) / "hxmap");
  // This script is a file in the data folder, while those under mapedit are generated, so both
  // ways of serving a script are held to the same rule.
  s.env.writeFile("data/hxmap/lfmapdef.js", "var hxkey = '" + s.key + "';");
  const std::string self = "http://127.0.0.1:" + std::to_string(port);
  // Sec-Fetch-Site decides when it is there: same-site is refused even with a Referer of our own.
  // Without it the Referer must name exactly this origin, followed by a slash or nothing. A mere
  // comparison of beginnings would not do: with port 8080, self followed by 0 is port 80800, and
  // self followed by .evil.example is another host.
  const struct {
    std::string headers;
    bool served;
  } cases[] = {
      {"", false},
      {"Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: no-cors\r\n", true},
      {"Sec-Fetch-Site: same-site\r\nReferer: " + self + "/hxmap/hxmap.html\r\n", false},
      {"Sec-Fetch-Site: none\r\n", false},
      {"Referer: " + self + "/mapedit/mapedit.html?h=1\r\n", true},
      {"Referer: " + self + "\r\n", true},
      {"Referer: " + self + "0/x.html\r\n", false},
      {"Referer: " + self + ".evil.example/x.html\r\n", false},
      {"Referer: http://127.0.0.1:1/x.html\r\n", false},
      {"Referer: http://evil.example/" + self + "/\r\n", false},
  };
  for (const auto& c : cases)
    for (const char* target :
         {"/mapedit/lfmapdef.js", "/mapedit/gmmapdef.js", "/mapedit/gmapi.js", "/hxmap/lfmapdef.js"}) {
      const test::RawAnswer a = get(target, c.headers);
      EXPECT_EQ(status(a), c.served ? 200 : 403) << target << " " << c.headers;
      EXPECT_EQ(!a.body.empty(), c.served) << target << " " << c.headers;
      // For the other three scripts the key must be in the body exactly when the script is served;
      // this one is held to its status and to having a body.
      if (std::string(target) != "/mapedit/gmmapdef.js") {
        EXPECT_EQ(a.body.find(s.key) != std::string::npos, c.served) << target << " " << c.headers;
      }
    }
}

// The tile proxy fetches tile addresses of the profiles with the proxy set, and never from this machine:
// a loopback tile server behind such a profile, reached by number or by name, gets no request, nor does an
// address of no profile.
TEST_F(ServerTest, TileProxyFetchesOnlyProfileTilesOffThisMachine) {
  // A real server on this machine that counts each GET it receives, whatever the path, so a fetch
  // that should not happen leaves a trace.
  httplib::Server tiles;
  // Atomic because the handler runs on the tile server's threads while the test reads the count.
  std::atomic<int> hits{0};
  tiles.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("PNG", "image/png");
  });
  // Bound before the thread starts, because the port must be known for the profiles written below.
  const int tilePort = tiles.bind_to_any_port("127.0.0.1");
  std::thread serve([&] { tiles.listen_after_bind(); });
  // Until the server runs, a count of 0 would prove nothing.
  while (!tiles.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string p = std::to_string(tilePort);
  s.env.writeFile("data/mapdef/byaddress.ini",
                  "[mapdef]\r\nurl=http://127.0.0.1:" + p + "/{z}/{x}/{y}.png\r\nproxy=1\r\n");
  s.env.writeFile("data/mapdef/byname.ini",
                  "[mapdef]\r\nurl=http://localhost:" + p + "/t/{z}/{x}/{y}.png\r\nproxy=1\r\n");
  // The first two fit a profile and are refused for their loopback host. The next two are on the
  // same server but fit no profile's mask, one by its path and one by the part after .png. The
  // last is no web address at all.
  for (const std::string& url :
       {"http://127.0.0.1:" + p + "/1/2/3.png", "http://localhost:" + p + "/t/1/2/3.png",
        "http://127.0.0.1:" + p + "/secret", "http://127.0.0.1:" + p + "/1/2/3.png/x",
        std::string("file:///etc/passwd")}) {
    const test::RawAnswer a = get("/ajaxmap/proxy?" + url + "&nc=" + s.key);
    EXPECT_EQ(status(a), 403) << url;
    EXPECT_EQ(a.body, "") << url;
  }
  EXPECT_EQ(hits, 0);
  // Only a name that was looked up gets its checked addresses pinned for the fetch: an address in the
  // address is used as it stands, and a refused name leaves nothing behind.
  s.env.writeFile("data/mapdef/public.ini",
                  "[mapdef]\r\nurl=http://93.184.216.34/{z}/{x}/{y}.png\r\nproxy=1\r\n");
  // Starts with a text so that an empty result shows that the call cleared it.
  std::string pin = "stale";
  EXPECT_TRUE(TileProxyAllows("http://93.184.216.34/1/2/3.png", &pin));
  EXPECT_EQ(pin, "");
  pin = "stale";
  EXPECT_FALSE(TileProxyAllows("http://localhost:" + p + "/t/1/2/3.png", &pin));
  EXPECT_EQ(pin, "");
  // listen_after_bind returns only once the server is stopped, so this has to come before the
  // join. The checks above are not fatal ones: leaving the test early would destroy a thread not
  // yet joined, which ends the process.
  tiles.stop();
  serve.join();
}

TEST(TileGuard, ProfileMasksAndPublicAddresses) {
  TMapDef def;
  // The letter for {s} must be one of Subdomain's, {z}, {x} and {y} stand for digits, and {r} may
  // be nothing or @2x.
  def.UrlMask = "https://{s}.tile.example.org/{z}/{x}/{y}{r}.png";
  def.Subdomain = "ab";
  for (const char* url :
       {"https://a.tile.example.org/3/4/5.png", "https://b.tile.example.org/18/123456/654321@2x.png"})
    EXPECT_TRUE(MatchesTileMask(url, def)) << url;
  // Each differs from a fitting address in one point: a letter outside "ab", or both letters at
  // once; a query, a fragment or a user part; an empty number, a letter for a number, or ten
  // digits where six are accepted.
  for (const char* url :
       {"https://c.tile.example.org/3/4/5.png", "https://a.tile.example.org/3/4/5.png?u=http://127.0.0.1/",
        "https://a.tile.example.org/3/4//5.png", "https://a.tile.example.org/3/4/x.png",
        "https://a.tile.example.org@127.0.0.1/3/4/5.png", "https://a.tile.example.org/3/4/1234567890.png",
        "https://a.tile.example.org/3/4/5.png#", "https://ab.tile.example.org/3/4/5.png", ""})
    EXPECT_FALSE(MatchesTileMask(url, def)) << url;
  // A placeholder that is not known makes the mask match nothing, even where the rest of the
  // address fits.
  def.UrlMask = "http://{s}.t.example.org/{q}/{z}.png";
  EXPECT_FALSE(MatchesTileMask("http://a.t.example.org/x/1.png", def));

  for (const char* a : {"1.1.1.1", "93.184.216.34", "2a00:1450:4001:80b::200e", "172.32.0.1", "100.128.0.1"})
    EXPECT_TRUE(IsPublicAddress(a)) << a;
  for (const char* a : {"127.0.0.1",
                        "127.8.9.10",
                        "10.1.2.3",
                        "172.16.0.1",
                        "172.31.255.255",
                        "192.168.1.1",
                        "169.254.169.254",
                        "100.64.0.1",
                        "0.0.0.0",
                        "224.0.0.1",
                        "255.255.255.255",
                        "::1",
                        "::",
                        "::ffff:127.0.0.1",
                        "::ffff:192.168.0.1",
                        "fd00::1",
                        "fe80::1",
                        "ff02::1",
                        "64:ff9b::a00:1",
                        "2002:7f00:1::",
                        "::127.0.0.1",
                        "localhost",
                        "not an address"})
    EXPECT_FALSE(IsPublicAddress(a)) << a;
  // The host comes without brackets and port, and what stands before an @ is a user name, not the
  // host. A scheme other than http and https gives an empty host.
  EXPECT_EQ(TileAddressHost("http://[::1]:80/x"), "::1");
  EXPECT_EQ(TileAddressHost("https://a.b@c.example/x"), "c.example");
  EXPECT_EQ(TileAddressHost("ftp://c.example/x"), "");
}

// A socket that holds a port, as another program would.
struct PortHolder {
  int fd = -1;
  int port = 0;
  // Goes up from the given port until one can be bound and listened on, closing the socket of each
  // failed try. The port kept may thus be higher than the one asked for.
  explicit PortHolder(int from) {
    for (port = from; port < 65535; ++port) {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0)
        return;
      ::close(fd);
    }
  }
  ~PortHolder() { ::close(fd); }
};

TEST(ServerPorts, TakenPortsAreSkipped) {
  test::ServerEnv s;
  PortHolder held(kHttpFirstPort);
  TTCPHttpDaemon first, second;
  // Starts at the port really held, which need not be the first one if another program has that.
  ASSERT_TRUE(first.Bind(held.port));
  ASSERT_TRUE(second.Bind(held.port));
  // Only the order is checked, not a distance of one, because other programs may hold ports in
  // between.
  EXPECT_GT(first.port(), held.port);
  EXPECT_GT(second.port(), first.port());
}

// A listener that was bound and never answered closes its socket when it stops. Told by the process's open
// sockets (another test process may take the same port meanwhile); only those the listener opened count, as
// the process's other threads open and close files of their own meanwhile.
TEST(ServerPorts, AListenerNeverResumedClosesItsSocket) {
  test::ServerEnv s;
  // Lists the open sockets as descriptor number and link target, such as "7 socket:[1234]". With
  // both in the text, a number that is reused for another socket does not look like the old one.
  auto openSockets = [] {
    std::set<std::string> sockets;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      // A descriptor may be closed between the listing and the reading of its link; with the error
      // code such an entry is skipped instead of throwing.
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
      if (!ec && target.starts_with("socket:"))
        sockets.insert(fd.path().filename().string() + " " + target);
    }
    return sockets;
  };
  const auto before = openSockets();
  std::set<std::string> opened;
  {
    TTCPHttpDaemon idle;
    ASSERT_TRUE(idle.Bind(kHttpFirstPort));
    for (const std::string& socket : openSockets())
      if (!before.contains(socket))
        opened.insert(socket);
    // Without this the check after the block would pass even if no socket had been seen.
    EXPECT_FALSE(opened.empty());
  }
  for (const std::string& socket : openSockets())
    EXPECT_FALSE(opened.contains(socket)) << socket << " is still open";
}

TEST(ServerTls, AnswersOverHttpsWithTheInstallationsCertificate) {
  test::ServerEnv s;
  TServerCertFiles files;
  ASSERT_TRUE(EnsureServerCertificate(LocalDataDir(), files));
  // The word struct is needed because a function has the same name.
  struct stat st {};
  ASSERT_EQ(::stat(files.keyFile.c_str(), &st), 0);
  // The mask leaves the permission bits without the file type: the key may be read and written by
  // its owner and by nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TServerCertFiles again;
  ASSERT_TRUE(EnsureServerCertificate(LocalDataDir(), again));
  EXPECT_EQ(test::ReadFileBytes(again.keyFile), test::ReadFileBytes(files.keyFile));  // made once

  TTCPHttpDaemon tls(files.certFile, files.keyFile);
  ASSERT_TRUE(tls.Bind(kHttpsFirstPort));
  tls.Resume();
  // The certificate has to be valid for both names, since the client compares it with the name it
  // connected to.
  for (const char* name : {"127.0.0.1", "localhost"}) {
    httplib::SSLClient client(name, tls.port());
    // The certificate itself serves as the trusted root, so verification succeeds without any
    // change to the system's store.
    client.set_ca_cert_path(files.certFile.c_str());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
    for (int i = 0; i < 2; ++i) {
      auto r = client.Get("/");
      ASSERT_TRUE(r) << name << " " << httplib::to_string(r.error());
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, "Harlix " + GetFileVer() + "\r\n");
    }
    // The run key is asked for over TLS just as over plain HTTP.
    auto r = client.Get("/ajaxmap/box?1,2,3,4");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 504);
  }
}

// A request whose end TLS has already decrypted while the server read the header (one write of header and
// body, longer than one TLS record and shorter than two) is answered at once: no further bytes come that
// would wake the server.
TEST(ServerTls, ABodyAlreadyDecryptedWithTheHeaderIsAnswered) {
  test::ServerEnv s;
  TServerCertFiles files;
  ASSERT_TRUE(EnsureServerCertificate(LocalDataDir(), files));
  TTCPHttpDaemon tls(files.certFile, files.keyFile);
  ASSERT_TRUE(tls.Bind(kHttpsFirstPort));
  tls.Resume();

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(tls.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Makes a read fail after five seconds, so a server that does not answer fails the test instead
  // of hanging it.
  timeval wait{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  ASSERT_EQ(SSL_connect(ssl), 1);
  // A TLS record holds at most 16384 bytes. With the header, 100 fits into one record, 20000 needs
  // two and 40000 three, so the case described above is tried between a shorter and a longer one.
  for (const size_t bodySize : {size_t(100), size_t(20000), size_t(40000)}) {
    const std::string request =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n" +
        std::string(bodySize, 'x');
    ASSERT_EQ(SSL_write(ssl, request.data(), int(request.size())), int(request.size()));
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0)
        break;
      got.append(buf, size_t(n));
    }
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 200") << bodySize;
    // The rest of the answer: its body.
    const std::string want = "Harlix " + GetFileVer() + "\r\n";
    // The body has to be read to its end, as the next size uses the same connection and would find
    // the rest in front of its own answer. The 4 is the empty line's length.
    while (got.size() < got.find("\r\n\r\n") + 4 + want.size()) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0)
        break;
      got.append(buf, size_t(n));
    }
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), want) << bodySize;
  }
  // Freeing the TLS object leaves the descriptor open, because SSL_set_fd does not hand over its
  // ownership; it is closed separately.
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
}

TEST(ServerTls, ABrokenPfxLeavesTheListenerOff) {
  test::ServerEnv s;
  const auto pfx = s.env.writeFile("prog/localhost.pfx", "not a pfx");
  // An unreadable file still gives a listener object; the failure shows when Bind returns false.
  auto d = TTCPHttpDaemon::FromPfx(pfx.string(), "");
  EXPECT_FALSE(d->Bind(kHttpsFirstPort));
}

TEST(ServerNames, HostAndKeyChecks) {
  // Case does not matter and a port may follow, but it has to be a number: "localhost:" and
  // "localhost:8x" are refused below.
  for (const char* h : {"127.0.0.1", "localhost:54545", "LOCALHOST", "[::1]:80", "127.0.0.1:1"})
    EXPECT_TRUE(IsLoopbackHost(h)) << h;
  for (const char* h : {"", "127.0.0.2", "localhost.evil.com", "evil.com:54545", "localhost:", "localhost:8x",
                        "[::2]", "127.0.0.1@evil"})
    EXPECT_FALSE(IsLoopbackHost(h)) << h;
  test::ServerEnv s;
  // The key counts only as the whole value of a parameter named exactly nc. A longer value,
  // another name, or a name that merely ends in nc does not do.
  EXPECT_TRUE(HasRunKey("/a?x=1&nc=" + s.key));
  EXPECT_TRUE(HasRunKey("/ajaxmap/proxy?http://t/1.png?a=1&nc=" + s.key));
  EXPECT_FALSE(HasRunKey("/a?x=" + s.key));
  EXPECT_FALSE(HasRunKey("/a?nc=" + s.key + "0"));
  EXPECT_FALSE(HasRunKey("/a?xnc=" + s.key));
  // The ending is compared without regard to case, and an unknown one gets the general binary
  // type.
  EXPECT_EQ(GetMimeType("A.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(GetMimeType("x.svg"), "image/svg+xml");
  EXPECT_EQ(GetMimeType("x.exe"), "application/octet-stream");
}

}  // namespace
}  // namespace hx

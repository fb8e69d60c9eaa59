/*
 * Runs the version check against HTTP servers on the loopback address and compares both the result
 * and the requests the servers recorded. Most tests script the answers by request target, write
 * meta.ini files with writeData, and call pass(), which starts a TVerCheckThread and carries its
 * handler's result back to the test through a promise. The stop test builds the thread itself,
 * because it must act while an answer is still pending. The last test goes through TVersionCheck
 * and the global configuration instead of a settings struct.
 */
#include "services/download/vercheck.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <fstream>
#include <future>

#include "tests/services/download/download_fixture.h"

namespace hx::test {
namespace {

using ::testing::ElementsAre;

class VerCheckTest : public DownloadTest {
 protected:
  TVerCheckSettings settings(const std::string& site) {
    TVerCheckSettings s;
    s.website = site;
    s.fileVer = "2.3.4.567";
    s.scriptDir = data("script").string();
    return s;
  }
  // Runs one pass and waits for its handler; nullopt when the pass ended without calling it.
  std::optional<TVerCheckResult> pass(const TVerCheckSettings& s) {
    // Declared outside the inner block because the handler holds a reference to it: on both ways
    // out, the thread object is destroyed before the promise. A promise takes one value, so a
    // second call of the handler would throw.
    std::promise<TVerCheckResult> got;
    auto future = got.get_future();
    {
      TVerCheckThread t(s, [&got](const TVerCheckResult& r) { got.set_value(r); });
      // The wait watches the future and not the thread, so a pass that ends without calling the
      // handler costs the full 60 seconds before nullopt comes back.
      if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return std::nullopt;
    }
    return future.get();
  }
};

// Folders A and B both hold a foo.meta.ini and so make one package. A gives installed 1.0, but its
// answer "abc" is no version and leaves web empty; B's "3.0" then fills web, while its installed
// 1.5 is ignored.
TEST_F(VerCheckTest, VersionsOfPackagesAndProgramAsTheSiteAnswers) {
  RawHttpServer site([](const RawRequest& r) -> std::optional<std::string> {
    const std::string t = r.target();
    // The space and line end around the number are there to be trimmed: the result must be
    // "1.2.3".
    if (t == "/doku.php/download?current_version")
      return RawHttpServer::Answer(200, {}, " 1.2.3\r\n");
    if (t == "/foo-a")
      return RawHttpServer::Answer(200, {}, "abc");
    if (t == "/foo-b")
      return RawHttpServer::Answer(200, {}, "3.0");
    // bar names no webversion, so it is asked for at this page of the site, built from the package
    // name.
    if (t == "/doku.php/user:skript:bar?current_version")
      return RawHttpServer::Answer(200, {}, "1.2\r3");
    if (t == "/baz")
      return RawHttpServer::Answer(200, {}, "2<b>");
    return RawHttpServer::Answer(404);
  });
  writeData("script/A/foo.meta.ini", "[info]\nwebversion=" + site.url("/foo-a") + "\nversion=1.0\n");
  writeData("script/B/foo.meta.ini", "[info]\nwebversion=" + site.url("/foo-b") + "\nversion=1.5\n");
  writeData("script/C/bar.meta.ini", "[info]\nversion=0.9\n");
  // The upper-case ending must still be recognised, and the package name is what stands before it.
  writeData("script/D/baz.META.INI", "[info]\nwebversion=" + site.url("/baz") + "\nversion=1\n");
  // Not a meta.ini, so it must be skipped; a request for /never would raise the count of five
  // below.
  writeData("script/E/other.ini", "[info]\nwebversion=" + site.url("/never") + "\n");
  // The extra slash at the end of the website must not double up: the request line below still has
  // a single slash before doku.php.
  const auto r = pass(settings(site.url("") + "/"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->hxWebVer, "1.2.3");
  ASSERT_EQ(r->packages.size(), 3u);
  EXPECT_EQ(r->packages[0].name, "foo");
  EXPECT_EQ(r->packages[0].installed, "1.0") << "the first installed version stays";
  EXPECT_EQ(r->packages[0].web, "3.0") << "a later fetched version replaces an empty one";
  EXPECT_EQ(r->packages[1].name, "bar");
  EXPECT_EQ(r->packages[1].web, "") << "a CR in the answer";
  EXPECT_EQ(r->packages[2].name, "baz");
  EXPECT_EQ(r->packages[2].web, "") << "a < in the answer";
  const std::vector<RawRequest> reqs = site.requests();
  // Two for foo, one each for bar and baz, and last the program's own page, which is why back() is
  // checked for it.
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs.back().requestLine, "GET /doku.php/download?current_version HTTP/1.0");
  EXPECT_EQ(reqs.back().header("User-Agent").value_or(""), "Harlix/2.3.4.567 (Synapse)");
  for (const char* bad : {"abc", "<html>1", "", "1.0\r\n2.0"})
    EXPECT_EQ(ValidVersion(bad), "") << bad;
  EXPECT_EQ(ValidVersion("\t7.1 \r\n"), "7.1");
}

// The first chain runs site, other "/x", then "/final". Both servers could be asked for "/final",
// but other answers 404 there, so 4.5.6 can only come from the site, the host of the first
// address.
TEST_F(VerCheckTest, RedirectsFollowTheFirstAddressForARootPathAndStopAfterSixRequests) {
  RawHttpServer other([](const RawRequest& r) -> std::optional<std::string> {
    if (r.target() == "/x")
      return RawHttpServer::Answer(302, {"Location: /final"});
    return RawHttpServer::Answer(404);
  });
  RawHttpServer site([&other](const RawRequest& r) -> std::optional<std::string> {
    const std::string t = r.target();
    if (t == "/doku.php/download?current_version")
      return RawHttpServer::Answer(301, {"Location: " + other.url("/x")});
    if (t == "/final")
      return RawHttpServer::Answer(200, {}, "4.5.6");
    if (t.rfind("/again", 0) == 0)
      return RawHttpServer::Answer(302, {"Location: /again"});
    // The package's own page starts the endless chain. It counts as the first request, so five
    // requests for /again follow before the limit of six ends it, and web stays empty.
    if (t == "/doku.php/user:skript:loop?current_version")
      return RawHttpServer::Answer(302, {"Location: /again"});
    return RawHttpServer::Answer(404);
  });
  writeData("script/loop.meta.ini", "[info]\nversion=1\n");
  const auto r = pass(settings(site.url("")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->hxWebVer, "4.5.6") << "a redirect to \"/\" goes back to the first address's host";
  ASSERT_EQ(r->packages.size(), 1u);
  EXPECT_EQ(r->packages[0].web, "");
  int loops = 0;
  for (const RawRequest& q : site.requests())
    if (q.target().rfind("/again", 0) == 0 || q.target().find("skript:loop") != std::string::npos)
      ++loops;
  EXPECT_EQ(loops, 6) << "six requests in all";
}

// The Location has a host and port but no scheme. Were it taken for a path, the request would go
// back to the site; one request for /v at the target shows that it was read as an address.
TEST_F(VerCheckTest, ALocationOfTwoSlashesKeepsTheScheme) {
  RawHttpServer target([](const RawRequest&) { return RawHttpServer::Answer(200, {}, "5.0"); });
  RawHttpServer site([&target](const RawRequest&) -> std::optional<std::string> {
    return RawHttpServer::Answer(302, {"Location: //127.0.0.1:" + std::to_string(target.port()) + "/v"});
  });
  const auto r = pass(settings(site.url("")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->hxWebVer, "5.0");
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_EQ(target.requests()[0].requestLine, "GET /v HTTP/1.0");
}

// Offline, the package is still listed with its installed version 0.1, and just the web versions
// stay empty.
TEST_F(VerCheckTest, OfflineAsksNothingAndAStopDuringASlowAnswerPostsNothing) {
  RawHttpServer site([](const RawRequest& r) -> std::optional<std::string> {
    if (r.target() == "/slow")
      std::this_thread::sleep_for(std::chrono::seconds(3));
    return RawHttpServer::Answer(200, {}, "1.0");
  });
  writeData("script/p.meta.ini", "[info]\nwebversion=" + site.url("/slow") + "\nversion=0.1\n");
  TVerCheckSettings offline = settings(site.url(""));
  offline.offline = true;
  const auto r = pass(offline);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->hxWebVer, "");
  ASSERT_EQ(r->packages.size(), 1u);
  EXPECT_EQ(r->packages[0].installed, "0.1");
  EXPECT_TRUE(site.requests().empty());

  bool called = false;
  {
    TVerCheckThread t(settings(site.url("")), [&called](const TVerCheckResult&) { called = true; });
    // Stopped once the request is in, during the slow answer (a stop between connecting and sending asks
    // nothing).
    for (int i = 0; i < 500 && site.requests().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    t.Stop();
    EXPECT_FALSE(t.running());
  }
  EXPECT_FALSE(called);
  // The one request is the package's /slow; the program's own page, which comes after the
  // packages, is no longer asked for.
  EXPECT_EQ(site.requests().size(), 1u) << "nothing is asked after the stop";
}

// Autoupdate decides alone: off, nothing is asked; on, an unattended run checks as any other (the variable
// only answers dialogs). The site is the installation's maker's site when harlixboot.ini names one, as for
// packages.
TEST_F(VerCheckTest, AutoupdateAloneDecidesWhetherTheSiteIsAsked) {
  RawHttpServer site([](const RawRequest&) { return RawHttpServer::Answer(200, {}, "1.0"); });
  RawHttpServer setting([](const RawRequest&) { return RawHttpServer::Answer(200, {}, "9.9"); });
  // The two servers answer with different versions, so the result tells which address was used:
  // 9.9 for the configured website, 1.0 for the one in harlixboot.ini.
  ConfigRec().website = setting.url("");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the check can read it.
  std::ofstream(ProgDir() + "harlixboot.ini") << "[web]\nUrl=" << site.url("") << "\n";
  ConfigRec().Autoupdate = false;
  TVersionCheck check;
  std::promise<TVerCheckResult> done;
  check.onDone = [&done](const TVerCheckResult& r) { done.set_value(r); };
  check.StartVersionCheck();
  check.StopVersionCheck();
  EXPECT_TRUE(site.requests().empty());

  ConfigRec().Autoupdate = true;
  setenv("HARLIX_UNATTENDED", "1", 1);
  check.StartVersionCheck();
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  check.StopVersionCheck();
  unsetenv("HARLIX_UNATTENDED");
  EXPECT_EQ(future.get().hxWebVer, "1.0");
  EXPECT_EQ(site.requests().back().target(), "/doku.php/download?current_version");
  EXPECT_TRUE(setting.requests().empty());
}

}  // namespace
}  // namespace hx::test

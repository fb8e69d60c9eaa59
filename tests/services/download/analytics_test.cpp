/*
 * Checks the hits meant for a Matomo tracker: first the addresses as built, then what really
 * arrives at a local HTTP server that records its requests. The fixture gives each test a local
 * data folder of its own, so that the client id file starts out missing, and ends the tracker
 * before that folder is set back. A test writes the tracker address to harlixboot.ini before it
 * starts the tracker.
 */
#include "services/download/analytics.h"

#include <gmock/gmock.h>

#include <regex>

#include "core/base/importservices.h"
#include "tests/services/download/download_fixture.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;

class AnalyticsTest : public DownloadTest {
 protected:
  AnalyticsTest() {
    savedLocal_ = LocalDataDir();
    LocalDataDir() = env_.path("state/x").parent_path().string();
  }
  ~AnalyticsTest() override {
    AnalAppStop();
    LocalDataDir() = savedLocal_;
  }
  void tracker(const std::string& url) {
    env_.writeFile("prog/harlixboot.ini", "[web]\nAnalyticsUrl=" + url + "\n");
  }
  std::string savedLocal_;
};

TEST_F(AnalyticsTest, TheHitAddressHoldsTheFieldsInOrder) {
  EXPECT_EQ(AppBuildOf("2.3.4.567"), ".567");
  EXPECT_EQ(AppBuildOf("7"), "");
  TMatomoAnalytics a(1, "http://127.0.0.1:9/", "2.3.4.567", LocalDataDir());
  a.SetScreen(1920, 1080);
  EXPECT_EQ(a.AppBuild(), ".567");
  // The back reference makes uid repeat the client id of _id. The trailing slash of the address
  // must not double before matomo.
  const std::string url = a.ReturnURL(TMatomoEventType::metEvent, "import", "GPX X");
  EXPECT_TRUE(
      std::regex_match(url, std::regex("http://127\\.0\\.0\\.1:9/matomo/matomo\\.php\\?rec=1&apiv=1&idsite=1"
                                       "&_id=([0-9a-f]{32})&uid=\\1&rand=[A-Z][0-9]{8}"
                                       "&action_name=Harlix%202\\.3\\.4\\.567%20x32&res=1920x1080&ca=1"
                                       "&e_c=event&e_a=import&e_n=GPX%20X&send_image=0")))
      << url;
  // A login hit names program and version as its action, has no e_n field, and opens a new visit.
  EXPECT_TRUE(std::regex_search(
      a.ReturnURL(TMatomoEventType::metLogin, "", ""),
      std::regex("&ca=1&e_c=login&e_a=Harlix%202\\.3\\.4\\.567%20x32&new_visit=1&send_image=0$")));
  // The client id is the same for every tracker of this installation, and its seed is the owner's only.
  TMatomoAnalytics b(1, "http://127.0.0.1:9", "1", LocalDataDir());
  EXPECT_EQ(a.ClientID(), b.ClientID());
  const fs::path id = fs::path(LocalDataDir()) / "analytics.id";
  EXPECT_EQ(fs::status(id).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The file holds the seed, not the id that is sent: its first 32 characters do not occur in the
  // id.
  EXPECT_EQ(a.ClientID().find(ReadFileBytes(id).substr(0, 32)), std::string::npos);
}

TEST_F(AnalyticsTest, AStartHitAndAnEventReachTheTrackerWithOneClientId) {
  RawHttpServer site([](const RawRequest&) { return RawHttpServer::Answer(204); });
  tracker(site.url(""));
  AnalAppStart();
  AnalEvent("import", "/home/joe/secret folder/pq.GPX");
  // Stopping has to let both hits finish, as the requests are counted right after it.
  AnalAppStop();
  const std::vector<RawRequest> reqs = site.requests();
  ASSERT_EQ(reqs.size(), 2u);
  std::smatch m0, m1;
  const std::string t0 = reqs[0].target(), t1 = reqs[1].target();
  // The two hits may arrive in either order, so they are told apart by the login field.
  const std::string start = t0.find("e_c=login") != std::string::npos ? t0 : t1;
  const std::string event = t0.find("e_c=login") != std::string::npos ? t1 : t0;
  ASSERT_TRUE(std::regex_search(start, m0, std::regex("&_id=([0-9a-f]{32})&")));
  ASSERT_TRUE(std::regex_search(event, m1, std::regex("&_id=([0-9a-f]{32})&")));
  EXPECT_EQ(m0[1], m1[1]);
  // Of the path just the file name is sent, no folder.
  EXPECT_NE(event.find("&e_c=event&e_a=import&e_n=pq.GPX&send_image=0"), std::string::npos) << event;
  for (const RawRequest& r : reqs) {
    EXPECT_EQ(r.target().find("uadata"), std::string::npos);
    EXPECT_TRUE(std::regex_match(r.header("User-Agent").value_or(""),
                                 std::regex("Mozilla/5\\.0 \\(X11; Linux x86_64; rv:[0-9]+\\.[0-9]+\\)")));
    EXPECT_FALSE(r.header("Accept-Language").value_or("").empty());
  }
}

TEST_F(AnalyticsTest, EndedHitsDoNotPileUpOverASession) {
  RawHttpServer site([](const RawRequest&) { return RawHttpServer::Answer(204); });
  TMatomoAnalytics a(1, site.url(""), "1.0", LocalDataDir());
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(a.SendEvent("GCapi", "v1/geocaches"));
  // Waits up to 10 seconds (1000 times 10 ms) for the 20 hits to end. The next event then lets the
  // tracker join their threads, which leaves at most its own.
  for (int i = 0; i < 1000 && a.RunningHits() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(a.RunningHits(), 0);
  ASSERT_TRUE(a.SendEvent("GCapi", "v1/geocaches"));
  EXPECT_LE(a.HitThreads(), 1u) << "ended hit threads are joined, not kept for the rest of the run";
}

TEST_F(AnalyticsTest, NothingIsSentWithAnalyticsOffOfflineOrWithoutAnAddress) {
  RawHttpServer site([](const RawRequest&) { return RawHttpServer::Answer(204); });
  tracker("");
  AnalAppStart();
  AnalEvent("import", "GPX");
  AnalAppStop();
  tracker(site.url(""));
  ConfigRec().GA = false;
  AnalAppStart();
  AnalEvent("import", "GPX");
  AnalAppStop();
  // GA is on again, so that NoDown alone has to stop the hits.
  ConfigRec().GA = true;
  ConfigRec().NoDown = true;
  AnalAppStart();
  AnalEvent("import", "GPX");
  AnalAppStop();
  EXPECT_TRUE(site.requests().empty());
  EXPECT_FALSE(fs::exists(fs::path(LocalDataDir()) / "analytics.id")) << "no id is made without a tracker";
}

}  // namespace
}  // namespace hx::test

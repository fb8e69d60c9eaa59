/*
 * Runs the network calls against small servers on the loopback address: the time zone lookup over
 * HTTP, FTP transfers, and a UDP question with its answer. A shared fixture installs its own
 * configuration record and restores the time zone service settings, which the lookup test points
 * at its local server. The FTP fixture adds a large known content to compare after a transfer.
 * Besides the results, the tests look at what the servers received and what the busy display
 * recorded.
 */
#include "core/net/netservices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/configrec.h"
#include "core/net/http.h"
#include "tests/support/doubles.h"
#include "tests/support/loopback.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

using test::RawHttpServer;
using test::RawRequest;
using ::testing::Contains;
using ::testing::IsSupersetOf;

// Member order matters: cfgScope_ takes the address of cfg_, so cfg_ is declared first and
// destroyed later. saved_ is filled before the constructor body runs, hence before a test can
// change the service settings.
class NetServicesTest : public ::testing::Test {
 protected:
  NetServicesTest() : cfgScope_(&cfg_) {
    cfg_.proxyena = 0;
    HttpClientDone();
  }
  ~NetServicesTest() override {
    HttpClientDone();
    TimeZoneService() = saved_;
  }

  // The files of a folder, by name.
  static std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted to compare with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempEnv env_;
  TConfigRec cfg_;
  ScopedConfigRec cfgScope_;
  test::RecordingBusy busy_;
  TimeZoneServiceSettings saved_ = TimeZoneService();
};

// ---- time zone ----

TEST_F(NetServicesTest, ZoneNameOfAnAnswerOrTheLongitudesFallback) {
  // Without a usable zoneName the longitude decides: it is divided by 15 and cut towards zero. 16
  // / 15 gives 1 and "Etc/GMT+1", 179 / 15 gives 11, and -14.9 / 15 gives 0, for which the name
  // has neither sign nor number.
  struct Case {
    const char* answer;
    long double lon;
    const char* zone;
  } cases[] = {
      {R"({"status":"OK","zoneName":"Europe\/Prague","gmtOffset":3600})", 14.4L, "Europe/Prague"},
      {R"({"zoneName" : "America/New_York"})", -75, "America/New_York"},
      {R"({"status":"FAILED"})", 14.4L, "Etc/GMT"},
      {R"({"status":"FAILED"})", 16, "Etc/GMT+1"},
      {R"({"status":"FAILED"})", -75, "Etc/GMT-5"},
      {R"({"status":"FAILED"})", -14.9L, "Etc/GMT"},
      {R"({"zoneName":""})", 179, "Etc/GMT+11"},
      {"", 0, "Etc/GMT"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimeZoneFromAnswer(c.answer, c.lon), c.zone) << c.answer << " " << static_cast<double>(c.lon);
}

TEST_F(NetServicesTest, TimeZoneLookUpAsksTheServiceAndFallsBackOrFails) {
  // The server's handler captures status and body by reference, so assigning to them below changes
  // the next answer.
  int status = 200;
  std::string body = R"({"zoneName":"Europe\/Prague"})";
  RawHttpServer srv([&](const RawRequest&) { return RawHttpServer::Answer(status, {}, body); });
  TimeZoneService().address = srv.url("");
  TimeZoneService().key = "K3YK3YK3YK3Y";

  EXPECT_EQ(GetTimeZoneByCoord(50.0875L, 14.421L), "Europe/Prague");
  auto r = srv.requests().at(0);
  EXPECT_EQ(r.target(),
            "/v2.1/get-time-zone?key=K3YK3YK3YK3Y&format=json&by=position&lat=50.0875&lng=14.421");
  EXPECT_EQ(r.header("User-Agent"), kHttpAskUserAgent);

  body = R"({"status":"FAILED","message":"Record not found."})";
  EXPECT_EQ(GetTimeZoneByCoord(-33.5L, 16), "Etc/GMT+1");
  EXPECT_EQ(srv.requests().back().target(),
            "/v2.1/get-time-zone?key=K3YK3YK3YK3Y&format=json&by=position&lat=-33.5&lng=16");

  // An HTTP error gives an empty result even though the body names a zone; the longitude is not
  // used then.
  status = 500;
  body = R"({"zoneName":"Europe\/Prague"})";
  EXPECT_EQ(GetTimeZoneByCoord(50, 14), "");

  // Offline the service is not asked at all, even on this machine.
  status = 200;
  // Status is 200 again and the body still names a zone, so the empty result comes from NoDown and
  // not from the answer.
  size_t before = srv.requests().size();
  cfg_.NoDown = true;
  EXPECT_EQ(GetTimeZoneByCoord(50, 14), "");
  EXPECT_EQ(srv.requests().size(), before);
}

// ---- FTP ----

class FtpTest : public NetServicesTest {
 protected:
  FtpTest() {
    // Counting up gives a text without a repeating block, so a lost, doubled or swapped piece
    // shows in the comparison. The loop ends after the number 51851 with 300002 bytes, slightly
    // over the limit, which is why the tests use content_.size().
    content_.reserve(300000);
    for (int i = 0; content_.size() < 300000; ++i)
      content_ += std::to_string(i) + ",";
    env_.writeFile("ftproot/pub/data file.bin", content_);
    local_ = env_.path("local/data.bin");
  }

  std::string content_;
  std::filesystem::path local_;
};

TEST_F(FtpTest, DownloadWithLoginReplacesTheLocalFile) {
  test::MiniFtpServer ftp(env_.root() / "ftproot", "joe", "pw");
  env_.writeFile("local/data.bin", "old");
  EXPECT_TRUE(HXFtpGetFile("127.0.0.1", std::to_string(ftp.port()), "pub/data file.bin", local_.string(),
                           "joe", "pw"));
  EXPECT_EQ(test::ReadFileBytes(local_), content_);
  // A second name here would be a temporary file left beside the target.
  EXPECT_EQ(Names(local_.parent_path()), std::vector<std::string>{"data.bin"});
  EXPECT_THAT(ftp.commands(),
              IsSupersetOf({"USER joe", "PASS pw", "SIZE pub/data file.bin", "RETR pub/data file.bin"}));
  EXPECT_EQ(FtpFileSize, static_cast<int64_t>(content_.size()));
  // The network display saw the transfer with its size.
  EXPECT_THAT(busy_.named("SocketStatus"),
              Contains(::testing::EndsWith("," + std::to_string(content_.size()) + ")")));
}

TEST_F(FtpTest, AnEmptyUserLogsInAnonymously) {
  test::MiniFtpServer ftp(env_.root() / "ftproot");
  EXPECT_TRUE(
      HXFtpGetFile("127.0.0.1", std::to_string(ftp.port()), "pub/data file.bin", local_.string(), "", ""));
  EXPECT_THAT(ftp.commands(), Contains("USER anonymous"));
  EXPECT_EQ(test::ReadFileBytes(local_), content_);
}

// A line break in the login would end the USER or PASS command early and send the rest as commands of its
// own; such a login is refused before anything is sent.
TEST_F(FtpTest, ALoginWithALineBreakSendsNothing) {
  test::MiniFtpServer ftp(env_.root() / "ftproot");
  const std::string port = std::to_string(ftp.port());
  // The source file exists, so the refused upload below cannot be put down to a missing file.
  env_.writeFile("local/up.txt", "x");
  EXPECT_FALSE(
      HXFtpGetFile("127.0.0.1", port, "pub/data file.bin", local_.string(), "joe\r\nDELE pub/x", ""));
  // A lone LF here and a lone CR in the upload are refused as well as the CR LF pair above.
  EXPECT_FALSE(HXFtpGetFile("127.0.0.1", port, "pub/data file.bin", local_.string(), "joe", "pw\nRMD pub"));
  EXPECT_FALSE(HXFtpPutFile("127.0.0.1", port, "pub/up.txt", env_.path("local/up.txt").string(), "joe",
                            "pw\rSTOR pub/other.txt"));
  EXPECT_THAT(ftp.commands(), ::testing::IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(local_));
}

TEST_F(FtpTest, AFailedDownloadLeavesTheExistingFileUntouched) {
  test::MiniFtpServer ftp(env_.root() / "ftproot", "joe", "pw");
  std::string port = std::to_string(ftp.port());
  env_.writeFile("local/data.bin", "precious old content");

  ftp.failRetrAfter(1000);  // the connection drops in the middle
  EXPECT_FALSE(HXFtpGetFile("127.0.0.1", port, "pub/data file.bin", local_.string(), "joe", "pw"));
  // Further ways to fail: a file the server lacks, a wrong password, and paths that name no file.
  // The old content is checked once after all six attempts, so an overwrite by any of them shows.
  EXPECT_FALSE(HXFtpGetFile("127.0.0.1", port, "pub/missing.bin", local_.string(), "joe", "pw"));
  EXPECT_FALSE(HXFtpGetFile("127.0.0.1", port, "pub/data file.bin", local_.string(), "joe", "wrong"));
  // A folder is no file: its listing is not taken for one.
  EXPECT_FALSE(HXFtpGetFile("127.0.0.1", port, "pub/", local_.string(), "joe", "pw"));
  EXPECT_FALSE(HXFtpGetFile("127.0.0.1", port, "", local_.string(), "joe", "pw"));
  EXPECT_FALSE(HXFtpGetFile("127.0.0.1", port, "pub/.", local_.string(), "joe", "pw"));

  EXPECT_EQ(test::ReadFileBytes(local_), "precious old content");
  EXPECT_EQ(Names(local_.parent_path()), std::vector<std::string>{"data.bin"}) << "no temporary file is left";
}

TEST_F(FtpTest, UploadStoresTheLocalFile) {
  test::MiniFtpServer ftp(env_.root() / "ftproot", "joe", "pw");
  env_.writeFile("local/up.txt", content_);
  EXPECT_TRUE(HXFtpPutFile("127.0.0.1", std::to_string(ftp.port()), "pub/up.txt",
                           env_.path("local/up.txt").string(), "joe", "pw"));
  EXPECT_EQ(test::ReadFileBytes(env_.root() / "ftproot/pub/up.txt"), content_);
  EXPECT_THAT(ftp.commands(), Contains("STOR pub/up.txt"));

  EXPECT_FALSE(HXFtpPutFile("127.0.0.1", std::to_string(ftp.port()), "pub/x.txt",
                            env_.path("local/none.txt").string(), "joe", "pw"));
}

// ---- UDP ----

TEST_F(NetServicesTest, UdpAskReturnsTheFirstAnswerOrNothing) {
  test::UdpEcho echo("echo:");
  // The explicit length keeps the zero byte and the byte after it; without it the string would end
  // after "ping".
  std::string bytes("ping\0\xff", 6);
  EXPECT_EQ(UDPAsk("127.0.0.1", std::to_string(echo.port()), bytes, 2000), "echo:" + bytes);
  EXPECT_EQ(echo.received().at(0), bytes);

  test::UdpEcho silent("", true);
  EXPECT_EQ(UDPAsk("127.0.0.1", std::to_string(silent.port()), "hello", 300), "");
  // Exactly one datagram arrived: the question is not repeated while the wait runs out.
  EXPECT_EQ(silent.received().size(), 1u);
  EXPECT_TRUE(busy_.called("BusyHeartbeat")) << "the window stays responsive while waiting";

  // A service name that cannot be resolved gives an empty result, the same as no answer.
  EXPECT_EQ(UDPAsk("127.0.0.1", "no-such-service-name", "x", 100), "");
}

}  // namespace
}  // namespace hx

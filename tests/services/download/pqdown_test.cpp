#include "services/download/pqdown.h"

#include <regex>

#include "core/base/downloadservices.h"
#include "core/base/pluginservices.h"
#include "core/base/scriptservices.h"
#include "services/download/downloadservices.h"
#include "services/download/pqfiles.h"
#include "services/gclive/gcliverest.h"
#include "tests/services/download/mail_fixture.h"
#include "tests/support/desktopdoubles.h"
#include "tests/support/loopback_http.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using HttpDownTest = MailTest;

TEST_F(HttpDownTest, SavesUnderTheServersNameAndAsksAgainWithTheETag) {
  LoopbackHttpServer web;
  std::vector<std::string> inm, auth;
  web.server().Get("/pq", [&](const httplib::Request& req, httplib::Response& res) {
    inm.push_back(req.get_header_value("If-None-Match"));
    auth.push_back(req.get_header_value("Authorization"));
    if (req.get_header_value("If-None-Match") == "\"v1\"") {
      res.status = 304;
      return;
    }
    res.set_header("ETag", "\"v1\"");
    res.set_header("Content-Disposition", "attachment; filename=\"../web.gpx\"");
    res.set_content("<gpx/>", "application/gpx+xml");
  });
  web.start();
  TPqDownConfig p = profile("Site", 3, web.url("/pq"));
  httpDown(info, p);
  EXPECT_EQ(ReadFileBytes(data("pq/Site_web.gpx")), "<gpx/>");
  EXPECT_EQ(ReadFileBytes(data("pqdown/Site.http.txt")), web.url("/pq") + "|\"v1\"\r\n");
  EXPECT_EQ(auth[0], "Basic " + EncodeBase64("joe:s3cret pw"));
  PqDownLoad("Site", p);
  const double lastrun = p.lastrun;
  EXPECT_GT(lastrun, 0);

  clock_.advanceSeconds(3600);
  httpDown(info, p);
  ASSERT_EQ(inm.size(), 2u);
  EXPECT_EQ(inm[1], "\"v1\"");
  EXPECT_THAT(pqFiles(), ElementsAre("Site_web.gpx")) << "304 saves nothing";
  PqDownLoad("Site", p);
  EXPECT_EQ(p.lastrun, lastrun) << "304 leaves lastrun";
  EXPECT_EQ(ReadFileBytes(data("pqdown/Site.http.txt")), web.url("/pq") + "|\"v1\"\r\n");

  p.pop3unread = false;
  httpDown(info, p);
  EXPECT_EQ(inm.back(), "") << "without new only no ETag is sent";
  EXPECT_THAT(pqFiles(), ElementsAre("Site_web.gpx", "Site_web_0.gpx"));
}

TEST_F(HttpDownTest, WithoutANameTheBodyTellsZipFromGpx) {
  LoopbackHttpServer web;
  web.server().Get("/zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("PK\x03\x04rest", 8), "application/octet-stream");
  });
  web.server().Get("/gpx", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<?xml version=\"1.0\"?><gpx/>", "text/xml");
  });
  web.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  web.start();
  httpDown(info, profile("Z", 3, web.url("/zip")));
  httpDown(info, profile("G", 3, web.url("/gpx")));
  httpDown(info, profile("N", 3, web.url("/gone")));
  const std::vector<std::string> files = pqFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex("G_\\d{17}\\.gpx"))) << files[0];
  EXPECT_TRUE(std::regex_match(files[1], std::regex("Z_\\d{17}\\.zip"))) << files[1];
  TPqDownConfig n;
  PqDownLoad("N", n);
  EXPECT_EQ(n.lastrun, 0) << "anything but 200 changes nothing";
  EXPECT_FALSE(fs::exists(data("pqdown/N.http.txt")));
}

// A download that fails is named in the result window; a not-modified answer is no failure.
TEST_F(HttpDownTest, AFailedDownloadIsNamedInTheResultWindow) {
  LoopbackHttpServer web;
  web.server().Get("/broken", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  web.server().Get("/same", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
  web.start();
  httpDown(info, profile("B", 3, web.url("/broken")));
  httpDown(info, profile("S", 3, web.url("/same")));
  EXPECT_THAT(info.FileList, ElementsAre(AllOf(HasSubstr("/broken"), HasSubstr("500"))));
  EXPECT_THAT(pqFiles(), IsEmpty());
  TPqDownConfig b;
  PqDownLoad("B", b);
  EXPECT_EQ(b.lastrun, 0);
}

TEST_F(HttpDownTest, AnOverlongNameFromTheServerIsShortened) {
  LoopbackHttpServer web;
  web.server().Get("/pq", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Disposition", "attachment; filename=\"" + std::string(300, 'w') + ".gpx\"");
    res.set_content("<gpx/>", "application/gpx+xml");
  });
  web.start();
  TPqDownConfig p = profile("Site", 3, web.url("/pq"));
  EXPECT_NO_THROW(httpDown(info, p));
  const std::vector<std::string> files = pqFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_LE(files[0].size(), 255u);
  EXPECT_THAT(files[0], ::testing::StartsWith("Site_w"));
  EXPECT_THAT(files[0], ::testing::EndsWith(".gpx"));
}

TEST_F(HttpDownTest, CredentialsNeverLeaveTheFirstOriginNorReachTheStateFileOrBusyText) {
  LoopbackHttpServer other;
  std::string otherAuth = "unset";
  other.server().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    otherAuth = req.get_header_value("Authorization");
    res.set_header("ETag", "\"e\"");
    res.set_content("<gpx/>", "text/xml");
  });
  other.start();
  LoopbackHttpServer web;
  web.server().Get(
      "/pq", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other.url("/file")); });
  web.start();
  TPqDownConfig p = profile("R", 3, web.url("/pq"));
  httpDown(info, p);
  EXPECT_EQ(otherAuth, "") << "no Authorization to another origin";
  const std::string state = ReadFileBytes(data("pqdown/R.http.txt"));
  EXPECT_THAT(state, Not(HasSubstr("s3cret")));
  for (const std::string& c : busy_.calls)
    EXPECT_THAT(c, Not(HasSubstr("s3cret")));
  EXPECT_THAT(busy_.calls, Contains("BusyKind(Downloading: " + web.url("/pq").substr(7) + ")"));

  // Credentials written into the address stay out of the busy text and the state file too.
  const std::string inAddress = "http://joe:s3cret@127.0.0.1:" + std::to_string(web.port()) + "/pq";
  p.pop3server = inAddress;
  p.pop3user.clear();
  p.pop3pass.clear();
  httpDown(info, p);
  for (const std::string& c : busy_.calls)
    EXPECT_THAT(c, Not(HasSubstr("s3cret")));
  EXPECT_THAT(ReadFileBytes(data("pqdown/R.http.txt")), Not(HasSubstr("s3cret")));
}

TEST(PqDownRules, DueDaysAndNames) {
  struct Due {
    double lastrun;
    int rate;
    double today;
    bool due;
  };
  const Due dues[] = {
      {0, 7, 46000.2, true},          // never ran
      {46000.9, 0, 46000.1, true},    // rate 0: every time
      {45999.5, 7, 46000.5, false},   // ran yesterday, once a week
      {45993.99, 7, 46000.0, true},   // a whole week ago by the day
      {45994.0, 7, 46000.99, false},  //
      {45999.0, 1, 46000.0, true},
  };
  for (const Due& d : dues) {
    TPqDownConfig p;
    p.lastrun = d.lastrun;
    p.rate = d.rate;
    EXPECT_EQ(IsPqDownDue(p, d.today), d.due) << d.lastrun << " " << d.rate << " " << d.today;
  }
  const std::pair<const char*, const char*> names[] = {
      {"a.zip", "a.zip"},
      {"../../x.gpx", "x.gpx"},
      {"c:\\dir\\y.zip", "y.zip"},
      {"..", ""},
      {".", ""},
      {"", ""},
      {"a:b*c?.gpx", "a_b_c_.gpx"},
      {"  sp.zip ", "sp.zip"},
      {"\x01.zip", "_.zip"},
  };
  for (const auto& [in, out] : names)
    EXPECT_EQ(PlainFileName(in), out) << in;
  std::string accented;
  for (int i = 0; i < 100; ++i)
    accented += "\xE2\x82\xAC";
  const std::string cut = PlainFileName(accented + ".gpx");
  EXPECT_EQ(cut, accented.substr(0, 114) + ".gpx") << "cut between characters, the extension kept";
  // Bytes that are no UTF-8 lose no more than a character's worth to the cut, and the name never comes out
  // as "." (the folder itself).
  const std::string odd(130, '\x91');
  EXPECT_EQ(PlainFileName(odd + "."), odd.substr(0, 116) + ".");
}

// A script host that records what the download script runs.
class FakeScript : public IGeoScript {
 public:
  explicit FakeScript(std::vector<std::string>& log, bool compiles) : log_(log), compiles_(compiles) {}
  void Cleanup() override {}
  bool Compile(const std::string& f) override {
    log_.push_back("Compile " + f);
    return compiles_;
  }
  bool PrepareRun() override { return true; }
  void SetStringVariable(const std::string&, const std::string&) override {}
  void SetIntegerVariable(const std::string&, int) override {}
  std::string GetStringVariable(const std::string&) override { return {}; }
  int GetIntegerVariable(const std::string&) override { return 0; }
  void SetPointerToData(const std::string&, void*, const std::string&) override {}
  std::string RunSilentFunctionString(const std::string&, const std::string& v) override { return v; }
  void RunProcedure(const std::string& name) override { log_.push_back("Run " + name); }

 private:
  std::vector<std::string>& log_;
  bool compiles_;
};

class FakeScripts : public RecordingScriptServices {
 public:
  std::vector<std::string> log;
  bool compiles = true;
  std::unique_ptr<IGeoScript> NewGeoScript() override { return std::make_unique<FakeScript>(log, compiles); }
};

class FakePlugins : public IPluginServices {
 public:
  FakePlugins() : scope_(this) {}
  std::vector<std::string> runs;
  void PQRunScript(const std::string& path) override { runs.push_back(path); }

 private:
  ScopedService<IPluginServices> scope_;
};

using ScriptDownTest = MailTest;

TEST_F(ScriptDownTest, ScriptsRunOnlyFromBelowTheScriptFolder) {
  FakeScripts scripts;
  FakePlugins plugins;
  const fs::path get = writeData("script/Get/get.hxd.pas", "begin end.");
  const fs::path fix = writeData("script/Maint/fix.hxp.pas", "begin end.");
  writeData("outside.hxd.pas", "begin end.");
  scripts.plugins = {get.string(), fix.string()};

  EXPECT_EQ(PqScriptFile("Get/get.hxd.pas"), get.string());
  EXPECT_EQ(PqScriptFile("Get\\get.hxd.pas"), get.string());
  EXPECT_EQ(PqScriptFile("get.hxd.pas"), get.string()) << "found by its file name below the folder";
  EXPECT_EQ(PqScriptFile("../outside.hxd.pas"), "");
  EXPECT_EQ(PqScriptFile("Get/../../outside.hxd.pas"), "");
  EXPECT_EQ(PqScriptFile(data("outside.hxd.pas").string()), "");
  EXPECT_EQ(PqScriptFile(""), "");

  TPqDownConfig down = profile("Down", 4, "get.hxd.pas");
  scriptDown(info, down);
  EXPECT_THAT(scripts.log, ElementsAre("Compile " + get.string(), "Run PluginWork"));
  PqDownLoad("Down", down);
  EXPECT_GT(down.lastrun, 0);

  scripts.compiles = false;
  scripts.log.clear();
  TPqDownConfig broken = profile("Broken", 4, "Get/get.hxd.pas");
  scriptDown(info, broken);
  EXPECT_THAT(scripts.log, ElementsAre("Compile " + get.string()));
  PqDownLoad("Broken", broken);
  EXPECT_GT(broken.lastrun, 0) << "lastrun also when the script did not compile";

  TPqDownConfig evil = profile("Evil", 4, "../outside.hxd.pas");
  scripts.log.clear();
  scriptDown(info, evil);
  EXPECT_THAT(scripts.log, IsEmpty());
  PqDownLoad("Evil", evil);
  EXPECT_EQ(evil.lastrun, 0);

  scriptMaint(info, profile("Fix", 5, "fix.hxp.pas"));
  scriptMaint(info, profile("FixOut", 5, "../../etc/passwd"));
  EXPECT_THAT(plugins.runs, ElementsAre("Maint/fix.hxp.pas"));
}

TEST_F(ScriptDownTest, OnlyEnabledDueProfilesOfTheOpenDatabaseRunInTheirOrder) {
  FakeScripts scripts;
  FakePlugins plugins;
  const fs::path a = writeData("script/a.hxd.pas", "");
  const fs::path b = writeData("script/b.hxd.pas", "");
  writeData("script/m.hxp.pas", "");
  scripts.plugins = {a.string(), b.string()};
  profile("1 other db", 4, "a.hxd.pas");
  TPqDownConfig other;
  PqDownLoad("1 other db", other);
  other.database = "elsewhere";
  PqDownSave(other);
  TPqDownConfig off = profile("2 disabled", 4, "a.hxd.pas");
  off.enabled = false;
  PqDownSave(off);
  TPqDownConfig weekly = profile("3 weekly", 4, "a.hxd.pas");
  weekly.rate = 7;
  PqDownSave(weekly);
  PqDownSaveLastRun(weekly);  // ran today
  TPqDownConfig b2 = profile("4 b", 4, "b.hxd.pas");
  b2.database = "HARLIX";
  PqDownSave(b2);
  profile("5 any db", 4, "a.hxd.pas");
  TPqDownConfig anyDb;
  PqDownLoad("5 any db", anyDb);
  anyDb.database = "";
  PqDownSave(anyDb);
  profile("6 maint", 5, "m.hxp.pas");
  profile("7 api", 2, "");
  SetPqDownList({"5 any db", "4 b"});
  // The API profile runs without a login: its refused requests wait out their count-downs at once.
  {
    RecordingWait noWait;
    PocketQueryDown(info);
  }
  EXPECT_THAT(scripts.log, ElementsAre("Compile " + a.string(), "Run PluginWork", "Compile " + b.string(),
                                       "Run PluginWork"));
  EXPECT_THAT(plugins.runs, IsEmpty());
  PocketQueryPostScript(info);
  EXPECT_THAT(plugins.runs, ElementsAre("m.hxp.pas"));
}

// The script routine GeoDownImportPQ reports into the statistics its registration was given (the program
// gives the result window's), not into those of another registration.
TEST_F(ScriptDownTest, TheScriptRoutineReportsIntoTheStatisticsOfItsRegistration) {
  FakeScripts scripts;
  FakePlugins plugins;
  profile("Lost", 4, "lost.hxd.pas");
  profile("Gone", 5, "gone.hxp.pas");
  RecordingImportServices fileImport;
  TInfoStats shown;
  {
    TDownloadRegistration registration(shown);
    DownloadServices().DoDownPQimport();
  }
  EXPECT_THAT(shown.FileList, ElementsAre(HasSubstr("Download script not found: lost.hxd.pas"),
                                          HasSubstr("Maintenance plugin not found: gone.hxp.pas")));
  EXPECT_TRUE(fileImport.called("BatchGPXImport")) << "the fetched files go on to the file import";
  EXPECT_THAT(info.FileList, IsEmpty());
}

}  // namespace
}  // namespace hx::test

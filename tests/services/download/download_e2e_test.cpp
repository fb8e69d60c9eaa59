// The real harlix offscreen with a start-up script that calls GeoDownImportPQ over download profiles whose
// servers are loopback fakes started by this test: an old mail setting (turned into a POP3 profile at start),
// two web addresses and a maintenance plugin. sqlite3 reads the database afterwards.

#include <gmock/gmock.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "core/util/crypto.h"
#include "core/util/inifile.h"
#include "services/download/pqdownconfig.h"
#include "tests/services/download/mail_fixture.h"
#include "tests/support/loopback_http.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;

std::string Gpx(const std::string& code, const std::string& name) {
  return "<?xml version=\"1.0\"?><gpx><wpt lat=\"50.1\" lon=\"14.2\"><name>" + code + "</name><urlname>" +
         name + "</urlname></wpt></gpx>";
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p)
    return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
    out.append(buf.data(), n);
  pclose(p);
  return out;
}

using DownloadE2E = MailTest;

TEST_F(DownloadE2E, GeoDownImportPQImportsWhatTheProfilesFetchAndRunsTheMaintenancePlugin) {
  // A zip that unpacks far beyond the unpack bound rides along with the pocket query: it is saved as sent,
  // the batch import's bound stops it, and the mail's other file imports.
  const fs::path bomb = env_.path("bomb.zip");
  Shell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + bomb.string() +
        "', 'w', zipfile.ZIP_DEFLATED); z.writestr('huge.gpx', ' ' * (3 << 20)); z.close()\"");
  const std::string bombBytes = ReadFileBytes(bomb);
  ASSERT_FALSE(bombBytes.empty());
  MiniPop3Server pop(
      {{"m1", 0,
        Mail("Subject: [GEO] Pocket Query: Weekend",
             {{"filename=\"week.gpx\"", Gpx("GC3CCCC", "Mailed")}, {"filename=\"bomb.zip\"", bombBytes}})}},
      "joe", "mail pw");
  LoopbackHttpServer web;
  web.server().Get("/named", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Disposition", "attachment; filename=\"web.gpx\"");
    res.set_header("ETag", "\"n1\"");
    res.set_content(Gpx("GC1AAAA", "Named"), "application/gpx+xml");
  });
  web.server().Get("/raw", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Gpx("GC2BBBB", "Raw"), "application/octet-stream");
  });
  web.start();

  // The old settings' mail box, as an earlier version wrote it.
  writeData("harlix.ini", "[harlix]\r\ndowntype=0\r\ndownserver=" + pop.server() +
                              "\r\ndownuser=joe\r\ndownpass=" + EncodeStoredPassword("mail pw") +
                              "\r\ndowndelete=1\r\nmaxunpack=2\r\n");
  profile("Site", 3, web.url("/named"));
  profile("Raw", 3, web.url("/raw"));
  profile("Maint", 5, "Maint/maint.hxp.pas");
  writeData(
      "script/Maint/maint.hxp.pas",
      "function PluginCaption: string; begin Result := 'M'; end;\n"
      "function PluginFlags: string; begin Result := 'list'; end;\n"
      "procedure PluginStart; begin end;\n"
      "procedure PluginWork; begin Harlix_DB.ExecSQL('UPDATE geocache SET name=''maint'' WHERE id=''' + "
      "GC.ID + ''''); end;\n"
      "procedure PluginStop; begin end;\nbegin end.\n");
  const fs::path old = writeData("old.gpx", Gpx("GC0OLD", "Old"));
  // Outside the data folder: the start moves scripts found at its top into the script folders.
  const fs::path script = env_.writeFile(
      "start.pas", "program down;\nfunction StartupRun: Boolean;\nbegin\n  GeoImportFile('" + old.string() +
                       "');\n  GeoImportBegin;\n  GeoDownImportPQ;\n  Result := True;\nend;\n"
                       "begin\nend.\n");
  const std::string cmd = "QT_QPA_PLATFORM=offscreen HARLIX_UNATTENDED=1 timeout 60 '" +
                          std::string(HX_HARLIX) + "' '-d=" + data().string() + "' '-s=" + script.string() +
                          "' 2>&1";
  const std::string log = Shell(cmd + "; echo rc=$?");
  ASSERT_THAT(log, ::testing::HasSubstr("rc=0")) << log;

  EXPECT_EQ(Shell("sqlite3 '" + data("harlix.db3").string() +
                  "' \"SELECT id || '|' || name FROM geocache ORDER BY id\""),
            "GC0OLD|Old\nGC1AAAA|maint\nGC2BBBB|maint\nGC3CCCC|maint\n")
      << log;
  std::vector<std::string> archived;
  for (const auto& e : fs::directory_iterator(data("pq/archive")))
    archived.push_back(e.path().filename().string());
  std::sort(archived.begin(), archived.end());
  ASSERT_EQ(archived.size(), 3u) << log;
  EXPECT_TRUE(std::regex_match(archived[0], std::regex("Raw_\\d{17}\\.gpx"))) << archived[0];
  EXPECT_EQ(archived[1], "Site_web.gpx");
  EXPECT_EQ(archived[2], "week.gpx");
  EXPECT_EQ(ReadFileBytes(data("pqdown/Site.http.txt")), web.url("/named") + "|\"n1\"\r\n");
  EXPECT_EQ(ReadFileBytes(data("pq/bomb.zip")), bombBytes) << "saved as sent and left by the bounded unpack";

  std::vector<std::string> profiles;
  GetPqDownList(profiles);
  ASSERT_EQ(profiles.size(), 4u);
  const std::string mailProfile = profiles[1];
  EXPECT_TRUE(std::regex_match(mailProfile, std::regex("POP3 127\\.0\\.0\\.1_" + std::to_string(pop.port()) +
                                                       " \\d{4}-\\d{2}-\\d{2}")))
      << mailProfile;
  EXPECT_EQ(ReadFileBytes(data("pqdown/" + mailProfile + ".uidl.txt")), "m1\r\n");
  EXPECT_TRUE(pop.messages().empty()) << "the old setting's delete flag came along";
  EXPECT_THAT(pop.commands(), Contains("QUIT"));
  TMemIniFile ini(data("harlix.ini").string());
  EXPECT_EQ(ini.ReadString("harlix", "downserver", "?"), "");
}

}  // namespace
}  // namespace hx::test

// The developer test window (offscreen): its buttons and their effects, the API buttons only against a
// loopback service (the in-process fake), its files in the data folder's devtest folder, and the division
// error reported while the window runs on.
#include "services/gui/testform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/db/geodb.h"
#include "core/util/crypto.h"
#include "services/gclive/gclivestore.h"
#include "tests/services/gclive/gclive_fixture.h"

namespace hx::test {
namespace {

void EnsureQApp() {
  static int argc = 1;
  static char name[] = "harlix-test";
  static char* argv[] = {name, nullptr};
  if (!qApp)
    new QApplication(argc, argv);
}

// The first value the sqlite3 shell prints for a query: the oracle for what the database holds.
long long Sqlite3Value(const std::string& file, const std::string& sql) {
  const std::string cmd = "sqlite3 '" + file + "' \"" + sql + "\"";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  long long value = -1;
  if (!pipe || std::fscanf(pipe.get(), "%lld", &value) != 1)
    ADD_FAILURE() << "sqlite3 failed: " << cmd;
  return value;
}

QStringList Lines(const QPlainTextEdit* memo) {
  return memo->toPlainText().split('\n');
}

class TestFormTest : public ::testing::Test, public GCliveFixture {
 protected:
  TestFormTest() {
    EnsureQApp();
    cfg.gclivetoken = "T";
    cfg.gcliverefresh = "R";
    cfg.gcliveuser = "Me";
    GCliveSaveIni(cfg);
    fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/v1/geocaches/search")
        res.set_content(R"([{"referenceCode":"GC8HYH9"}])", "application/json");
      else
        res.set_content("{\"path\":\"" + req.path + "\"}", "application/json");
    };
  }
  ~TestFormTest() override { CacheDBFree(); }

  void click(TTestForm& form, const char* caption) {
    QPushButton* b = form.button(caption);
    ASSERT_NE(b, nullptr) << caption;
    ASSERT_TRUE(b->isEnabled()) << caption;
    b->click();
  }
  std::string devtest(const std::string& name) const {
    return (env.path("data") / "devtest" / name).string();
  }
};

TEST_F(TestFormTest, LeftOutExperimentsHaveNoButtonAndTheApiOnesNeedALoopbackAddress) {
  for (const char* caption : {"test", "GenCountry", "MapGen", "FastMM", "Button26"})
    EXPECT_EQ(TTestForm().button(caption), nullptr) << caption;

  struct Case {
    std::string apiUrl;
    bool enabled;
  } cases[] = {{fake.url(""), true},
               {"http://localhost:9/", true},
               {"http://[::1]:9/", true},
               {"https://api.groundspeak.com", false},
               {"http://127.example.com/", false},
               {"http://10.0.0.1/", false}};
  for (const Case& c : cases) {
    std::ofstream(env.path("prog/harlixboot.ini")) << "[gclive]\nApiUrl=" << c.apiUrl << "\n";
    TTestForm form;
    for (const char* caption : {"Button28", "Button29", "API dict"}) {
      EXPECT_EQ(form.button(caption)->isEnabled(), c.enabled) << c.apiUrl << " " << caption;
      EXPECT_EQ(form.button(caption)->toolTip().contains("loopback"), !c.enabled) << c.apiUrl;
    }
    EXPECT_TRUE(form.button("Compress")->isEnabled());
  }
}

TEST_F(TestFormTest, ApiButtonsAskTheLocalServiceAndShowItsAnswers) {
  TTestForm form;
  click(form, "API dict");
  std::vector<std::string> paths;
  for (const FakeRequest& r : fake.requestsTo("/v1/")) {
    EXPECT_EQ(r.method, "GET");
    paths.push_back(r.path);
  }
  const std::vector<std::string> expected = {
      "/v1/geocachetypes", "/v1/attributes", "/v1/geocachelogtypes", "/v1/trackablelogtypes",
      "/v1/countries",     "/v1/states",     "/v1/membershiplevels"};
  EXPECT_EQ(paths, expected);
  EXPECT_TRUE(form.Memo1->toPlainText().contains(R"({"path":"/v1/membershiplevels"})"));

  fake.clear();
  form.Memo1->clear();
  click(form, "Button29");
  const auto posts = fake.requestsTo("/v1/geocaches/GC8HYH9/finalcoordinates");
  ASSERT_EQ(posts.size(), 2u);
  for (const FakeRequest& r : posts) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/geocaches/GC8HYH9/finalcoordinates?fields=name,state");
    EXPECT_EQ(r.contentType, "application/json");
    const auto body = nlohmann::json::parse(r.body);
    EXPECT_TRUE(body.contains("latitude") && body.contains("longitude")) << r.body;
  }
  EXPECT_EQ(Lines(form.Memo1).count("200"), 2);

  form.Memo1->clear();
  click(form, "Button28");
  EXPECT_EQ(Lines(form.Memo1), QStringList({"GC1", "GC8HYH9", "exists: GC8HYH9"}));
}

TEST_F(TestFormTest, CompressSumsStoredAndUnpackedLengthsPerGroup) {
  const std::string file = env.path("data/t.db3").string();
  CacheDB = std::make_unique<TSQLiteDatabase>(file);
  CreateTable(*CacheDB);
  // Two logs that pack well and one too short to gain: it is the "unwanted" one.
  const std::string texts[] = {std::string(1000, 'a'), std::string(500, 'b') + "xyz", "ok"};
  for (const std::string& t : texts) {
    CacheDB->AddParamBlobText(":t", zCompress(t));
    CacheDB->ExecSQL("INSERT INTO geolog(id, logtext) VALUES ('GC1', :t)");
  }
  CacheDB->AddParamBlobText(":l", zCompress(std::string(300, 'c')));
  CacheDB->AddParamBlobText(":s", zCompress(""));
  CacheDB->ExecSQL("INSERT INTO geolist(id, longdesc, shortdesc) VALUES ('GC1', :l, :s)");

  TTestForm form;
  click(form, "Compress");
  const QStringList lines = Lines(form.Memo1);
  ASSERT_EQ(lines.size(), 21) << form.Memo1->toPlainText().toStdString();
  const long long logPacked = Sqlite3Value(file, "SELECT sum(length(logtext)) FROM geolog");
  const long long okPacked = Sqlite3Value(file, "SELECT length(logtext) FROM geolog WHERE key = 3");
  ASSERT_GT(okPacked, 2);
  EXPECT_EQ(lines.mid(0, 7),
            QStringList({"GeoLog", QString("Compressed: %1").arg(logPacked), "Decompressed: 1505",
                         QString("Ratio: %1").arg(logPacked * 100 / 1505),
                         QString("Unwanted Compressed: %1").arg(okPacked), "Unwanted Decompressed: 2",
                         QString("Unwanted waste: %1").arg(okPacked - 2)}));
  const long long longPacked = Sqlite3Value(file, "SELECT length(longdesc) FROM geolist");
  EXPECT_EQ(lines[7], "LongDesc");
  EXPECT_EQ(lines[8], QString("Compressed: %1").arg(longPacked));
  EXPECT_EQ(lines[9], "Decompressed: 300");
  EXPECT_EQ(lines[11], "Unwanted Compressed: 0");
  const long long shortPacked = Sqlite3Value(file, "SELECT length(shortdesc) FROM geolist");
  EXPECT_EQ(lines.mid(14, 4), QStringList({"ShortDesc", QString("Compressed: %1").arg(shortPacked),
                                           "Decompressed: 0", "Ratio: 0"}));
}

TEST_F(TestFormTest, TheDivisionErrorIsReportedAndTheWindowRunsOn) {
  EXPECT_EQ(CheckedDiv(7, 2), 3);
  EXPECT_THROW(CheckedDiv(7, 0), EDivByZero);
  TTestForm form;
  click(form, "Exception");
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_EQ(messages.named("MyErrorMessage").at(0), "MyErrorMessage(Division by zero)");
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  click(form, "num2id");
  // Each made code next to the expected one, and the number read back.
  for (const QString& line : Lines(form.Memo1)) {
    const QStringList f = line.split(' ');
    ASSERT_EQ(f.size(), 4) << line.toStdString();
    EXPECT_EQ(f[1], f[2]);
    EXPECT_EQ(f[0], f[3]);
  }
  EXPECT_EQ(Lines(form.Memo1).size(), 4);
  // Without a database the database experiments say so in the same way.
  click(form, "Compress");
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 2u);
}

TEST_F(TestFormTest, FilesAreReadAndWrittenInTheDevtestFolder) {
  TTestForm form;
  // The folder is made on the first use; the picture experiment reports a missing x.jpg.
  click(form, "img");
  EXPECT_TRUE(std::filesystem::is_directory(devtest("")));
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages.named("MyErrorMessage").at(0).find(devtest("x.jpg")), std::string::npos);

  std::filesystem::copy_file(SourceDir() / "tests/fixtures/jpeg/photo-exif-mm.jpg", devtest("x.jpg"));
  click(form, "img");
  ASSERT_TRUE(std::filesystem::exists(devtest("y.jpg")));
  EXPECT_LT(std::filesystem::file_size(devtest("y.jpg")), std::filesystem::file_size(devtest("x.jpg")));

  std::ofstream(devtest("It's.BMP"), std::ios::binary) << "BM12";
  click(form, "VisGen");
  EXPECT_EQ(Lines(form.Memo1), QStringList({"  if value = 'it''s' then",
                                            "    harlix_visdata := decodebase64(", "      'Qk0xMg==');"}));
}

TEST_F(TestFormTest, ShapeGenWritesOneClosedShapePerCountryInsideTheResultFolder) {
  std::filesystem::create_directories(devtest("shape"));
  std::ofstream(devtest("shape/World Countries.gpx"), std::ios::binary)
      << "<gpx>\r\n  <desc>Czech &amp; Co</desc>\r\n  <poin>\r\n"
         "    <pt lat=\"50.1234567\" lon=\"14\"/>\r\n    <pt lat=\"50.5\" lon=\"14.25\"/>\r\n"
         "    <pt lat=\"49\" lon=\"15\"/>\r\n  </poin>\r\n"
         "  <desc>../Evil</desc>\r\n  <poin>\r\n    <pt lat=\"1\" lon=\"2\"/>\r\n"
         "    <pt lat=\"1\" lon=\"2\"/>\r\n  </poin>\r\n</gpx>\r\n";
  TTestForm form;
  click(form, "ShapeGen");
  EXPECT_TRUE(messages.named("MyErrorMessage").empty());
  const auto read = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(devtest("shape/result/Czech & Co.txt")),
            "# Czech & Co\n#\n50.12346 14.0\n50.5 14.25\n49.0 15.0\n50.12346 14.0\n");
  // A name that would leave the folder stays a plain file inside it; an already closed ring gets no copy.
  EXPECT_EQ(read(devtest("shape/result/.._Evil.txt")), "# ../Evil\n#\n1.0 2.0\n1.0 2.0\n");
  EXPECT_FALSE(std::filesystem::exists(devtest("shape/Evil.txt")));
}

TEST_F(TestFormTest, DatabaseExperimentsTraceAndBuildTheirScratchFilesInDevtest) {
  CacheDB = std::make_unique<TSQLiteDatabase>(env.path("data/t.db3").string());
  CreateTable(*CacheDB);
  CacheDB->ExecSQL(
      "INSERT INTO geocache(id, x, y) VALUES ('GC1', '14.0', '50.0'), ('GC2', '14.05', '50.05'), "
      "('GC3', '16.0', '49.0')");
  CacheDB->AddParamBlobText(":t", zCompress("found it under the bridge"));
  CacheDB->ExecSQL("INSERT INTO geolog(id, logtext) VALUES ('GC1', :t)");
  TTestForm form;
  click(form, "DBdebug");
  click(form, "Button4");
  // Boxes of 0.2 degrees around each cache in turn: GC1 and GC2 see each other, GC3 only itself.
  const QStringList lines = Lines(form.Memo1);
  ASSERT_EQ(lines.size(), 3);
  const int boxes = 1000 / 3;
  const long long expected = 2LL * (boxes + 1) + 2LL * boxes + 1LL * boxes;
  EXPECT_EQ(lines[0], QString("%1 %1").arg(expected));
  EXPECT_EQ(Sqlite3Value(devtest("d1.sqlite"), "SELECT count(*) FROM coord_index"), 3);
  EXPECT_EQ(Sqlite3Value(devtest("d2.sqlite"), "SELECT count(*) FROM coords"), 3);
  EXPECT_TRUE(form.Memo2->toPlainText().contains(" SELECT CAST(y AS REAL), CAST(x AS REAL) FROM geocache"));

  click(form, "FTS build");
  EXPECT_TRUE(messages.named("MyErrorMessage").empty());
  EXPECT_EQ(
      Sqlite3Value(devtest("pokus.fulltext"), "SELECT count(*) FROM ftsgeolog WHERE logtext MATCH 'bridge'"),
      1);
}

}  // namespace
}  // namespace hx::test

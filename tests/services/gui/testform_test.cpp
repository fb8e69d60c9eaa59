// The developer test window (offscreen): its buttons and their effects, the API buttons only against a
// loopback service (the in-process fake), its files in the data folder's devtest folder, and the division
// error reported while the window runs on.
#include "services/gui/testform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/db/dbcountry.h"
#include "core/db/geodb.h"
#include "core/util/crypto.h"
#include "presentation/maps/mapdef.h"
#include "services/gclive/gclivestore.h"
#include "tests/services/gclive/gclive_fixture.h"
#include "tests/support/loopback_http.h"

namespace hx::test {
namespace {

// Reuses the application object if the process already has one, as Qt permits a single instance;
// argc and argv are static because the object keeps referring to them.
void EnsureQApp() {
  static int argc = 1;
  static char name[] = "harlix-test";
  static char* argv[] = {name, nullptr};
  if (!qApp)
    new QApplication(argc, argv);
}

// The first value the sqlite3 shell prints for a query: the oracle for what the database holds.
long long Sqlite3Value(const std::string& file, const std::string& sql) {
  // The command goes through the shell with the file in single quotes and the query in double
  // quotes. A query may therefore hold SQL strings in single quotes, but no double quotes, dollar
  // signs or backticks.
  const std::string cmd = "sqlite3 '" + file + "' \"" + sql + "\"";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  long long value = -1;
  // The first output must be an integer. An empty result or a NULL prints no number, which records
  // a failure and returns -1 without stopping the test. The shell is a separate process, so it
  // sees committed data only.
  if (!pipe || std::fscanf(pipe.get(), "%lld", &value) != 1)
    ADD_FAILURE() << "sqlite3 failed: " << cmd;
  return value;
}

// Empty parts are kept, so an empty memo gives one empty string and not an empty list.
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
    // The search answers with a single cache, GC8HYH9. Other requests get their own path back as
    // JSON, so a test can tell from the memo which answer was shown.
    fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/v1/geocaches/search")
        res.set_content(R"([{"referenceCode":"GC8HYH9"}])", "application/json");
      else
        res.set_content("{\"path\":\"" + req.path + "\"}", "application/json");
    };
  }
  // CacheDB is global, so a database opened by one test would still be there for the next. This
  // body runs before the base fixtures are torn down.
  ~TestFormTest() override { CacheDBFree(); }

  // A click on a disabled button does nothing in Qt, so the state is asserted first. A failed
  // ASSERT leaves this helper only; the calling test goes on.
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

TEST_F(TestFormTest, TheApiButtonsNeedALoopbackAddress) {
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
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the form is built. Opening it truncates the file, which leaves one ApiUrl per case.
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
    // Paths are collected in the order of arrival, so the comparison below fixes the sequence of
    // the seven requests as well as their set.
    paths.push_back(r.path);
  }
  const std::vector<std::string> expected = {
      "/v1/geocachetypes", "/v1/attributes", "/v1/geocachelogtypes", "/v1/trackablelogtypes",
      "/v1/countries",     "/v1/states",     "/v1/membershiplevels"};
  EXPECT_EQ(paths, expected);
  EXPECT_TRUE(form.Memo1->toPlainText().contains(R"({"path":"/v1/membershiplevels"})"));

  // Drops the requests and the text of the first button, so that the counts below belong to
  // Button29 alone.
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
  // The search answer names GC8HYH9 but not GC1, so there is one exists line.
  EXPECT_EQ(Lines(form.Memo1), QStringList({"GC1", "GC8HYH9", "exists: GC8HYH9"}));
}

TEST_F(TestFormTest, CompressSumsStoredAndUnpackedLengthsPerGroup) {
  const std::string file = env.path("data/t.db3").string();
  CacheDB = std::make_unique<TSQLiteDatabase>(file);
  // The plain lengths are 1000, 503 and 2, together the 1505 expected below. Only the last grows
  // when packed, and the assertion on okPacked makes sure of that before the waste is compared.
  CreateTable(*CacheDB);
  // Two logs that pack well and one too short to gain: it is the "unwanted" one.
  const std::string texts[] = {std::string(1000, 'a'), std::string(500, 'b') + "xyz", "ok"};
  for (const std::string& t : texts) {
    // The parameter is bound again before each insert, as every row needs its own packed text.
    CacheDB->AddParamBlobText(":t", zCompress(t));
    CacheDB->ExecSQL("INSERT INTO geolog(id, logtext) VALUES ('GC1', :t)");
  }
  CacheDB->AddParamBlobText(":l", zCompress(std::string(300, 'c')));
  CacheDB->AddParamBlobText(":s", zCompress(""));
  CacheDB->ExecSQL("INSERT INTO geolist(id, longdesc, shortdesc) VALUES ('GC1', :l, :s)");

  TTestForm form;
  click(form, "Compress");
  const QStringList lines = Lines(form.Memo1);
  // Three groups of seven lines each: GeoLog starts at index 0, LongDesc at 7 and ShortDesc at 14.
  ASSERT_EQ(lines.size(), 21) << form.Memo1->toPlainText().toStdString();
  const long long logPacked = Sqlite3Value(file, "SELECT sum(length(logtext)) FROM geolog");
  const long long okPacked = Sqlite3Value(file, "SELECT length(logtext) FROM geolog WHERE key = 3");
  ASSERT_GT(okPacked, 2);
  // The ratio is a whole percentage, cut off and not rounded. The waste is the packed length minus
  // the plain one, here okPacked - 2.
  EXPECT_EQ(lines.mid(0, 7),
            QStringList({"GeoLog", QString("Compressed: %1").arg(logPacked), "Decompressed: 1505",
                         QString("Ratio: %1").arg(logPacked * 100 / 1505),
                         QString("Unwanted Compressed: %1").arg(okPacked), "Unwanted Decompressed: 2",
                         QString("Unwanted waste: %1").arg(okPacked - 2)}));
  const long long longPacked = Sqlite3Value(file, "SELECT length(longdesc) FROM geolist");
  EXPECT_EQ(lines[7], "LongDesc");
  EXPECT_EQ(lines[8], QString("Compressed: %1").arg(longPacked));
  EXPECT_EQ(lines[9], "Decompressed: 300");
  // 300 equal letters shrink when packed, so nothing in this group is unwanted.
  EXPECT_EQ(lines[11], "Unwanted Compressed: 0");
  const long long shortPacked = Sqlite3Value(file, "SELECT length(shortdesc) FROM geolist");
  // The empty description has a plain length of 0, by which the ratio cannot be divided; 0 is
  // reported instead.
  EXPECT_EQ(lines.mid(14, 4), QStringList({"ShortDesc", QString("Compressed: %1").arg(shortPacked),
                                           "Decompressed: 0", "Ratio: 0"}));
}

TEST_F(TestFormTest, TheDivisionErrorIsReportedAndTheWindowRunsOn) {
  EXPECT_EQ(CheckedDiv(7, 2), 3);
  // A plain integer division by zero is undefined in C++ and cannot be caught as an exception, so
  // the divisor has to be tested before dividing.
  EXPECT_THROW(CheckedDiv(7, 0), EDivByZero);
  TTestForm form;
  click(form, "Exception");
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_EQ(messages.named("MyErrorMessage").at(0), "MyErrorMessage(Division by zero)");
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  // A second button after the error shows that the window still works. The memo was empty until
  // now, so its four lines come from this click.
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
  // The recorded messages add up over the clicks of a test: the division error was the first, this
  // is the second.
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
  // The picture is written anew as y.jpg, and the result must take fewer bytes than the photo it
  // came from.
  EXPECT_LT(std::filesystem::file_size(devtest("y.jpg")), std::filesystem::file_size(devtest("x.jpg")));

  std::ofstream(devtest("It's.BMP"), std::ios::binary) << "BM12";
  click(form, "VisGen");
  // The bytes BM12 encode to Qk0xMg==. The name It's.BMP loses its extension, is put in lower case
  // and has its apostrophe doubled, as a quoted Pascal string needs. The upper-case extension does
  // not keep the file from being found.
  EXPECT_EQ(Lines(form.Memo1), QStringList({"  if value = 'it''s' then",
                                            "    harlix_visdata := decodebase64(", "      'Qk0xMg==');"}));
}

TEST_F(TestFormTest, ShapeGenWritesOneClosedShapePerCountryInsideTheResultFolder) {
  std::filesystem::create_directories(devtest("shape"));
  // The first ring is open and the second ends where it began. The input has CRLF line ends and an
  // escaped ampersand, while the expected output has LF and a plain one.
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
  // Coordinates are rounded to five decimals, so 50.1234567 becomes 50.12346, and whole numbers
  // keep one decimal, so 14 becomes 14.0. The first point is repeated at the end to close the
  // ring.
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
  // Pressed before Button4, so that the statements of that experiment show up in Memo2, where the
  // trace is looked for below.
  click(form, "DBdebug");
  click(form, "Button4");
  // Boxes of 0.2 degrees around each cache in turn: GC1 and GC2 see each other, GC3 only itself.
  const QStringList lines = Lines(form.Memo1);
  ASSERT_EQ(lines.size(), 3);
  const int boxes = 1000 / 3;
  // 1000 boxes over three caches in turn give 333 rounds and one more box for GC1. GC1 and GC2 lie
  // 0.05 degrees apart, within the 0.1 on each side, and find 2 caches per box; GC3 finds 1. That
  // makes 2 * 334 + 2 * 333 + 333 = 1667.
  const long long expected = 2LL * (boxes + 1) + 2LL * boxes + 1LL * boxes;
  // arg replaces both %1 marks, so the two totals in the line must be the same number.
  EXPECT_EQ(lines[0], QString("%1 %1").arg(expected));
  EXPECT_EQ(Sqlite3Value(devtest("d1.sqlite"), "SELECT count(*) FROM coord_index"), 3);
  EXPECT_EQ(Sqlite3Value(devtest("d2.sqlite"), "SELECT count(*) FROM coords"), 3);
  EXPECT_TRUE(form.Memo2->toPlainText().contains(" SELECT CAST(y AS REAL), CAST(x AS REAL) FROM geocache"));

  click(form, "FTS build");
  EXPECT_TRUE(messages.named("MyErrorMessage").empty());
  // The log is stored packed, so the word can be found only if the text was unpacked before it was
  // indexed.
  EXPECT_EQ(
      Sqlite3Value(devtest("pokus.fulltext"), "SELECT count(*) FROM ftsgeolog WHERE logtext MATCH 'bridge'"),
      1);
}

// The picture and the country codes come from the addresses harlixboot.ini names (here loopback fakes); the
// geocoder gets the key, and a refusal is said plainly without it.
TEST_F(TestFormTest, PictureAndCountryCodesComeFromTheAddressesOfHarlixboot) {
  LoopbackHttpServer web;
  std::vector<std::string> keys;
  std::string status = "OK";
  web.server().Get("/pic/sample.png", [](const httplib::Request&, httplib::Response& res) {
    // The explicit length keeps the zero byte inside the data. The literal has six characters, and
    // its terminator is the seventh byte.
    res.set_content(std::string("\x89PNG\0\1", 7), "image/png");
  });
  web.server().Get("/maps/api/geocode/json", [&](const httplib::Request& req, httplib::Response& res) {
    keys.push_back(req.get_param_value("key"));
    const std::string address = req.get_param_value("address");
    // Atlantis gets an empty code and thus ZERO_RESULTS. In a good answer the locality PR comes
    // before the country, so the code has to be picked by its type and not by its position.
    const std::string code = address == "Czechia" ? "CZ" : address == "C\xC3\xB4te d'Ivoire" ? "CI" : "";
    if (status != "OK")
      res.set_content(R"({"status":")" + status + R"(","error_message":"The key is invalid.","results":[]})",
                      "application/json");
    else if (code.empty())
      res.set_content(R"({"status":"ZERO_RESULTS","results":[]})", "application/json");
    else
      res.set_content(R"({"status":"OK","results":[{"address_components":[)"
                      R"({"long_name":"Praha","short_name":"PR","types":["locality","political"]},)"
                      R"({"long_name":"x","short_name":")" +
                          code + R"(","types":["country","political"]}]}]})",
                      "application/json");
  });
  web.start();
  TTestForm form;
  click(form, "test");
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages.named("MyErrorMessage")[0].find("PictureUrl"), std::string::npos);

  // The form was built before these settings were written, so the next click has to read them
  // afresh.
  fake.writeBootIni(ProgDir(), "[devtest]\nPictureUrl=" + web.url("/pic/sample.png") +
                                   "\n[google]\nGeocodeUrl=" + web.url("/maps/api/geocode/json"));
  // An appended line belongs to the last section of the file, here google. The ampersand in the
  // key checks the escaping: sent as it is, it would end the parameter and the server would see
  // just k.
  std::ofstream(env.path("prog/harlixboot.ini"), std::ios::app) << "GoogleKey=k&1\n";
  click(form, "test");
  EXPECT_EQ(Lines(form.Memo1), QStringList({"7"}));
  std::ifstream saved(devtest("sample.png"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), std::string("\x89PNG\0\1", 7));

  CountryDBCreate();
  std::ofstream(env.path("countryid.txt"), std::ios::binary)
      << "1|Czechia|1|Praha\n2|Atlantis|2|Deep\n3|C\xC3\xB4te d'Ivoire|3|Abidjan\n";
  CountryLoad(env.path("countryid.txt"));
  click(form, "GenCountry");
  // Still the one message from the missing PictureUrl: a country that the geocoder does not know
  // is left out of the table without an error.
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
  QStringList table = Lines(form.Memo2);
  table.sort();
  EXPECT_EQ(table, QStringList({QString::fromUtf8("CI\tC\xC3\xB4te d'Ivoire"), "CZ\tCzechia"}));
  // One request per country, including Atlantis, each with the key decoded to its full text.
  EXPECT_EQ(keys, std::vector<std::string>(3, "k&1"));
  std::ifstream file(devtest("gsiso3166.tab"), std::ios::binary);
  const std::string written(std::istreambuf_iterator<char>(file), {});
  EXPECT_NE(written.find("CZ\tCzechia\r\n"), std::string::npos) << written;
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2);

  status = "REQUEST_DENIED";
  click(form, "GenCountry");
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 2u);
  const std::string refused = messages.named("MyErrorMessage")[1];
  EXPECT_NE(refused.find("REQUEST_DENIED The key is invalid."), std::string::npos) << refused;
  EXPECT_EQ(refused.find("k&1"), std::string::npos) << refused;
  CountryDBFree();
}

// Both listing maps are drawn with their own profiles' tiles (red and blue tile servers) into JPEG files of
// the listing map's size; a profile whose tiles do not come is named in the error.
TEST_F(TestFormTest, MapGenDrawsTheTwoListingMapsAsJpegFiles) {
  // Makes a tile of one colour as PNG bytes in memory, so the colour of a finished map tells which
  // server its tiles came from.
  const auto tile = [](Qt::GlobalColor colour) {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
  };
  LoopbackHttpServer tiles;
  std::vector<std::string> asked;
  // The handler runs on the server's threads, possibly several at once, so the list needs a lock.
  // The inner block ends the lock before the tile is made.
  std::mutex askedLock;
  tiles.server().Get(R"(/(red|blue)/(\d+)/\d+/\d+\.png)",
                     [&](const httplib::Request& req, httplib::Response& res) {
                       {
                         std::lock_guard g(askedLock);
                         asked.push_back(req.matches[1].str() + " " + req.matches[2].str());
                       }
                       res.set_content(tile(req.matches[1] == "red" ? Qt::red : Qt::blue), "image/png");
                     });
  tiles.start();
  std::filesystem::create_directories(env.path("data/mapdef"));
  for (const char* colour : {"red", "blue", "gone"})
    std::ofstream(env.path(std::string("data/mapdef/") + colour + ".ini"))
        << "[mapdef]\nname=" << colour << "\nimgtype=PNG\nurl=" << tiles.url("/") << colour
        << "/{z}/{x}/{y}.png\nsubdomains=\n";
  cfg.map1type = "red";
  cfg.map2type = "blue";
  cfg.map1zoom = 12;
  cfg.map2zoom = 9;
  cfg.mapx = 200;
  cfg.mapy = 120;
  cfg.mapcache = false;
  TTestForm form;
  click(form, "MapGen");
  // The message text is evaluated only when the check fails, which means that the list has an
  // entry 0.
  EXPECT_TRUE(messages.named("MyErrorMessage").empty()) << messages.named("MyErrorMessage")[0];
  const std::pair<const char*, QColor> pictures[] = {{"mapgen1.jpg", Qt::red}, {"mapgen2.jpg", Qt::blue}};
  for (const auto& [name, colour] : pictures) {
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString(devtest(name)), "JPG")) << name;
    EXPECT_EQ(picture.size(), QSize(200, 120));
    const QColor corner = picture.pixelColor(4, 4);
    // JPEG is lossy, so a small difference is allowed. Red and blue differ by 510 in this sum, far
    // above the limit of 40, so swapped maps would be noticed.
    EXPECT_LT(std::abs(corner.red() - colour.red()) + std::abs(corner.blue() - colour.blue()), 40) << name;
  }
  // Tiles arrive in no fixed order and many share a zoom. unique drops adjacent duplicates only,
  // so the list is sorted first; one entry per colour and zoom remains.
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  EXPECT_EQ(asked, std::vector<std::string>({"blue 9", "red 12"}));

  // The profile file is deleted before the profile is first used. The error is expected to mention
  // dummy, while the red map raises none.
  cfg.map2type = "gone";
  std::filesystem::remove(env.path("data/mapdef/gone.ini"));
  click(form, "MapGen");
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages.named("MyErrorMessage")[0].find("dummy"), std::string::npos);
}

TEST_F(TestFormTest, Button26NamesTwoPolygonFilesOfTheDevtestFolder) {
  TTestForm form;
  click(form, "Button26");
  ASSERT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages.named("MyErrorMessage")[0].find(devtest("poly")), std::string::npos);
  std::filesystem::create_directories(devtest("poly"));
  // In name order a.txt and b.TXT are the first two text files. a.txt has no #@ line and goes by
  // its file name, b.TXT by its heading. c.txt comes third and is not used, and 0.gpx is passed
  // over although it sorts first.
  std::ofstream(devtest("poly/b.TXT")) << "#@Moravia\n49 17\n49.5 17.5\n49 18\n";
  std::ofstream(devtest("poly/a.txt")) << "50 14\n50.5 14.5\n50 15\n";
  std::ofstream(devtest("poly/c.txt")) << "#@Third\n1 2\n";
  std::ofstream(devtest("poly/0.gpx")) << "<gpx/>";
  click(form, "Button26");
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_EQ(Lines(form.Memo1), QStringList({"a", "Moravia"}));
}

// The memory report: the kernel's resident and peak figures as /proc gives them, and the allocator's
// statistics, which see a large block while it is held.
TEST_F(TestFormTest, FastMMReportsTheProcessMemory) {
  TTestForm form;
  const auto report = [&] {
    form.Memo1->clear();
    click(form, "FastMM");
    std::map<std::string, long long> values;
    for (const QString& line : Lines(form.Memo1)) {
      const int colon = line.indexOf(':');
      // Splits a line such as "VmRSS:   1234 kB" into the name before the colon and the first
      // number after it; the unit is dropped.
      values[line.left(colon).toStdString()] = line.mid(colon + 1).trimmed().split(' ')[0].toLongLong();
    }
    return values;
  };
  auto before = report();
  // A name that is not in the map reads as 0 through [], so this also fails when the line is
  // missing.
  EXPECT_GT(before["VmRSS"], 0);
  EXPECT_GE(before["VmHWM"], before["VmRSS"]);
  EXPECT_TRUE(Lines(form.Memo1)[0].endsWith(" kB")) << Lines(form.Memo1)[0].toStdString();
  for (const char* name : {"arena", "ordblks", "hblks", "uordblks", "fordblks", "keepcost"})
    EXPECT_TRUE(before.count(name)) << name;
#if !defined(__SANITIZE_ADDRESS__)
  // 64 MiB lies above the largest size from which glibc takes a block straight from the kernel on
  // 64-bit systems, so it is counted in hblkhd.
  const size_t size = 64 << 20;
  void* block = std::malloc(size);
  ASSERT_NE(block, nullptr);
  // Pages become resident when they are first written; without this the block would hardly show in
  // VmRSS.
  std::memset(block, 1, size);
  auto held = report();
  std::free(block);
  EXPECT_GE(held["hblkhd"] - before["hblkhd"], static_cast<long long>(size));
  // VmRSS is in kB: the block is 65536 kB, and half of it, 32768 kB, is required, which leaves
  // room for other changes in the process.
  EXPECT_GE(held["VmRSS"] - before["VmRSS"], static_cast<long long>(size / 1024 / 2));
#endif
}

}  // namespace
}  // namespace hx::test

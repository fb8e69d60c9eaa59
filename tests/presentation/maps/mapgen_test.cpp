#include "presentation/maps/mapgen.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <atomic>
#include <cmath>
#include <fstream>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/util/dates.h"
#include "presentation/imagecache.h"
#include "presentation/imagefuncs.h"
#include "tests/support/loopback_http.h"
#include "tests/support/sqlschema.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "harlix-test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  (void)app;
}

QColor tileColour(int x, int y, int z) {
  return QColor(x % 256, y % 256, z * 10);
}

std::string png(const QColor& colour) {
  QImage img(256, 256, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return data.toStdString();
}

// A tile server whose tiles are solid colours made of their numbers; counts the requests per tile.
class TileServer {
 public:
  TileServer() {
    server.server().Get(R"(/(\d+)/(\d+)/(\d+)\.png)", [this](const httplib::Request& req,
                                                             httplib::Response& res) {
      const int z = std::stoi(req.matches[1]), x = std::stoi(req.matches[2]), y = std::stoi(req.matches[3]);
      ++requests;
      if (failing) {
        res.status = 404;
        return;
      }
      std::string body = png(tileColour(x, y, z));
      if (x == noTileX)
        body.resize(795, '\0');  // the "no tile" answer: still decodes, never kept
      res.set_content(body, "image/png");
    });
    server.start();
  }
  std::string mask() const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/{z}/{x}/{y}.png";
  }
  test::LoopbackHttpServer server;
  std::atomic<int> requests{0};
  std::atomic<bool> failing{false};
  int noTileX = -1;
};

class MapgenTest : public ::testing::Test {
 protected:
  MapgenTest() : saved(DataDir()) {
    ensureApp();
    DataDir() = env.path("data").string();
    std::filesystem::create_directories(DataDir());
    settings.mapx = 220;
    settings.mapy = 165;
    settings.map1zoom = 14;
    settings.map2zoom = 10;
    settings.map1ruler = false;
    settings.map2ruler = false;
    settings.mapcache = true;
    settings.maprefresh = 30;
    profile.ID = "fake";
    profile.ImgType = "PNG";
    profile.UrlMask = tiles.mask();
    profile.Subdomain = "";
  }
  ~MapgenTest() override { DataDir() = saved; }
  QImage render(TMapgenMapDef& g, int map = 0) {
    TMapData md;
    md.map = map;
    md.center = "50.0871,14.4213";
    md.coord = "0,0";  // no marker on the picture
    std::string out;
    g.MapGen(md, out);
    std::string format;
    auto img = vaImageOpenString(out, format);
    return img ? *img : QImage();
  }
  int64_t dbCount(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open((env.path("data").string() + "/md-fake.sqlite").c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    const int64_t v = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
  }

  test::TempEnv env;
  std::string saved;
  TileServer tiles;
  TConfigRec settings;
  TMapDef profile;
};

TEST_F(MapgenTest, ProjectionFigures) {
  TMapgenMapDef g(settings, profile);
  int x, y;
  g.MapZoom = 0;
  g.WGStoPixel(0, 0, x, y);
  EXPECT_EQ(x, 128);
  EXPECT_EQ(y, 128);
  g.WGStoPixel(85.05112877980659L, 180, x, y);
  EXPECT_EQ(x, 256);
  EXPECT_EQ(y, 256);
  g.MapZoom = 14;
  // Prague's old town square: tile 8848/5550 (XYZ) at zoom 14, as the slippy-map formula
  // (lon + 180) / 360 * 2^z, (1 - ln(tan(lat) + sec(lat)) / pi) / 2 * 2^z gives.
  g.WGStoPixel(50.0871, 14.4213, x, y);
  EXPECT_EQ(x / 256, 8848);
  EXPECT_EQ((1 << 14) - y / 256 - 1, 5550);
  long double lat, lon;
  g.PixelToWGS(x, y, lat, lon);
  EXPECT_NEAR(double(lat), 50.0871, 1e-4);
  EXPECT_NEAR(double(lon), 14.4213, 1e-4);
  int tx, ty;
  g.getTileCoord(0, 0, tx, ty);
  EXPECT_EQ(tx, -1);
  g.getTileCoord(256, 257, tx, ty);
  EXPECT_EQ(tx, 0);
  EXPECT_EQ(ty, 1);
  EXPECT_NEAR(double(g.getResolution(0)), 156543.03392804097, 1e-6);
}

TEST_F(MapgenTest, PictureIsCutAroundTheCentreFromCachedTiles) {
  TMapgenMapDef g(settings, profile);
  const QImage img = render(g);
  ASSERT_EQ(img.size(), QSize(220, 165));
  int px, py;
  g.MapZoom = 14;
  g.WGStoPixel(50.0871, 14.4213, px, py);
  EXPECT_EQ(img.pixelColor(110, 82), tileColour(px / 256, (1 << 14) - py / 256 - 1, 14));
  const int first = tiles.requests;
  EXPECT_GE(first, 1);
  EXPECT_LE(first, 4);
  // Stored with z = 17 - zoom; the next picture needs no request.
  EXPECT_EQ(dbCount("SELECT count(*) FROM tiles WHERE z = 3 AND s = 0"), first);
  render(g);
  EXPECT_EQ(tiles.requests, first);
  // The second map's settings for map 1.
  render(g, 1);
  EXPECT_EQ(dbCount("SELECT count(*) FROM tiles WHERE z = 7"), tiles.requests - first);
}

TEST_F(MapgenTest, StaleTilesAndTheNoTileAnswer) {
  {
    TMapgenMapDef g(settings, profile);
    render(g);
  }
  const int first = tiles.requests;
  sqlite3* db = nullptr;
  sqlite3_open((env.path("data").string() + "/md-fake.sqlite").c_str(), &db);
  sqlite3_exec(db, ("UPDATE tiles SET ts = " + std::to_string(NowLocal() - 31)).c_str(), nullptr, nullptr,
               nullptr);
  sqlite3_close(db);
  // The server fails: the stale tiles still draw and are kept for another period.
  tiles.failing = true;
  TMapgenMapDef g(settings, profile);
  QImage img = render(g);
  EXPECT_EQ(tiles.requests, 2 * first);
  EXPECT_FALSE(img.isNull());
  EXPECT_EQ(dbCount("SELECT count(*) FROM tiles WHERE ts > " + std::to_string(NowLocal() - 1)), first);
  tiles.failing = false;

  // A 795-byte tile is drawn but never stored, so it is asked for again.
  int px, py;
  g.MapZoom = 14;
  g.WGStoPixel(50.0871, 14.4213, px, py);
  tiles.noTileX = px / 256;
  settings.maprefresh = 0;
  TMapgenMapDef fresh(settings, profile);
  const int before = tiles.requests;
  img = render(fresh);
  EXPECT_EQ(img.pixelColor(110, 82), tileColour(px / 256, (1 << 14) - py / 256 - 1, 14));
  EXPECT_GT(tiles.requests, before);
}

TEST_F(MapgenTest, WithoutTileCacheEveryTileIsAsked) {
  settings.mapcache = false;
  TMapgenMapDef g(settings, profile);
  render(g);
  const int first = tiles.requests;
  render(g);
  EXPECT_EQ(tiles.requests, 2 * first);
  EXPECT_FALSE(std::filesystem::exists(env.path("data/md-fake.sqlite")));
}

// The dummy profile works without a tile cache; a generator switched from it to a profile of its own uses
// that profile's cache again.
TEST_F(MapgenTest, TheTileCacheReturnsAfterTheDummyProfile) {
  TMapgenMapDef g(settings, DummyMapDef());
  EXPECT_FALSE(g.MapPdmap);
  g.Reconfigure(profile);
  EXPECT_TRUE(g.MapPdmap);
  render(g);
  const int first = tiles.requests;
  EXPECT_GE(first, 1);
  render(g);
  EXPECT_EQ(tiles.requests, first);
  EXPECT_EQ(dbCount("SELECT count(*) FROM tiles"), first);
  // Switched off in the settings, it stays off.
  settings.mapcache = false;
  TMapgenMapDef off(settings, DummyMapDef());
  off.Reconfigure(profile);
  EXPECT_FALSE(off.MapPdmap);
}

TEST_F(MapgenTest, NoTileGivesNoPicture) {
  tiles.failing = true;
  TMapgenMapDef g(settings, profile);
  TMapData md;
  md.center = "50,14";
  std::string out = "x";
  g.MapGen(md, out);
  EXPECT_EQ(out, "");
}

// A map address may come from any listing text: a position or a zoom the projection cannot draw gives no
// picture and asks no tile; a marker that cannot be placed is left out of a picture that can be drawn.
TEST_F(MapgenTest, PositionsAndZoomsOffTheProjectionDrawNothing) {
  settings.mapcache = false;
  struct Case {
    const char* center;
    int zoom;
  } cases[] = {{"95,0", 14},
               {"-91,14", 14},
               {"0,1e30", 14},
               {"1e30,0", 14},
               {"50,-1e12", 14},
               {"89.9999999,0", 22},
               {"50,14", -1},
               {"-85.0511287798,-180", 40},
               {"-85.0511287798,-180", 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.center) + " zoom " + std::to_string(c.zoom));
    settings.map1zoom = c.zoom;
    TMapgenMapDef g(settings, profile);
    TMapData md;
    md.center = c.center;
    md.coord = c.center;
    std::string out = "x";
    const int before = tiles.requests;
    g.MapGen(md, out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(tiles.requests, before);
  }
  settings.map1zoom = 14;
  TMapgenMapDef g(settings, profile);
  TMapData md;
  md.center = "50.0871,14.4213";
  md.coord = "95,0";
  md.wayp = {"XA,Q,0,1e30", "XB,S,1e30,0"};
  std::string out;
  g.MapGen(md, out);
  EXPECT_FALSE(out.empty());
}

TEST_F(MapgenTest, OldTileCacheIsConvertedOnce) {
  std::filesystem::create_directories(env.path("data"));
  sqlite3* db = nullptr;
  sqlite3_open((env.path("data").string() + "/md-old.sqlite").c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE tiles(x int, y int, z int, s int, image blob, PRIMARY KEY (x,y,z,s));"
               "INSERT INTO tiles VALUES (1, 2, 3, 1, x'00');",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  for (int i = 0; i < 2; ++i) {
    sqlite3* conn = nullptr;
    TCustomMapgen::DbMapInit(conn, "md-old.sqlite");
    ASSERT_NE(conn, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(conn, "SELECT z, s, ts FROM tiles", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 14);
    EXPECT_EQ(sqlite3_column_int(s, 1), 0);
    sqlite3_finalize(s);
    sqlite3_close(conn);
  }
}

// Other installations share tile caches: a new file and an older one (no time column) the program opened
// must read like a file made by the cache's statements.
TEST_F(MapgenTest, TileCachesHaveTheSchemaOtherInstallationsRead) {
  const std::string data = env.path("data").string() + "/";
  std::map<std::string, std::string> want;
  {
    test::SqlFile f(data + "md-expected.sqlite");
    f.exec({"PRAGMA auto_vacuum = 0", "PRAGMA encoding = \"UTF-8\"", "PRAGMA page_size = 4096",
            "PRAGMA application_id=1845946115", "CREATE TABLE IF NOT EXISTS info(minzoom,maxzoom)",
            "CREATE TABLE IF NOT EXISTS tiles(x int, y int, z int, s int, image blob, ts float, PRIMARY KEY "
            "(x,y,z,s))"});
    want = test::DescribeSchema(f);
    EXPECT_EQ(f.value("PRAGMA application_id"), "1845946115");
  }
  {
    test::SqlFile f(data + "md-older.sqlite");
    f.exec("CREATE TABLE tiles(x int, y int, z int, s int, image blob, PRIMARY KEY (x,y,z,s))");
  }
  for (const char* name : {"md-new.sqlite", "md-older.sqlite"}) {
    for (int i = 0; i < 2; ++i) {
      sqlite3* conn = nullptr;
      TCustomMapgen::DbMapInit(conn, name);
      ASSERT_NE(conn, nullptr) << name;
      sqlite3_close(conn);
    }
    test::SqlFile f(data + name);
    EXPECT_EQ(test::JoinLines(test::SchemaDifferences(want, test::DescribeSchema(f))), "") << name;
    EXPECT_EQ(f.value("PRAGMA application_id"), "1845946115") << name;
  }
}

TEST_F(MapgenTest, ATileCacheThatIsNoDatabaseIsLeftAloneAndNotUsed) {
  std::filesystem::create_directories(env.path("data"));
  const std::string path = env.path("data").string() + "/md-bad.sqlite";
  const std::string junk(4096, 'x');
  { std::ofstream(path, std::ios::binary) << junk; }
  sqlite3* conn = nullptr;
  TCustomMapgen::DbMapInit(conn, "md-bad.sqlite");
  EXPECT_EQ(conn, nullptr);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
}

TEST_F(MapgenTest, RulerRoundsTheScale) {
  TMapgenMapDef g(settings, profile);
  g.MapZoom = 14;
  int px, py, meters = 0;
  g.WGStoPixel(50, 14, px, py);
  const int pixels = g.GetRulerSize(px, py, meters);
  EXPECT_EQ(meters, 500);
  EXPECT_NEAR(pixels, 81, 1);
  // A scale too fine to measure has no distance: no ruler, no division by zero.
  g.MapZoom = 40;
  EXPECT_EQ(g.GetRulerSize(0, 0, meters), 0);
  EXPECT_EQ(meters, 0);
  // The ruler is drawn into the picture.
  settings.map1ruler = true;
  TMapgenMapDef withRuler(settings, profile);
  const QImage img = render(withRuler);
  EXPECT_EQ(img.pixelColor(3 + 40, 165 - 3 - 1), QColor(Qt::black));
}

}  // namespace
}  // namespace hx

/*
 * Draws a still map picture around a position and returns it as encoded image bytes. MapGen
 * projects the centre to pixels, works out the tiles that cover the picture, gets each from the
 * SQLite cache or the network, and then adds markers, cuts out the view and puts logo and ruler on
 * it. Pixel and tile rows count from the south throughout, until getMapTile turns them round for
 * the server. TMapgenMapDef supplies addresses, referer and cache file from a profile, and
 * TMapRender keeps one such generator per map slot. Failure shows as an empty result, not in the
 * return value. MapZoom must be set before any projection call.
 */
#include "presentation/maps/mapgen.h"

#include <sqlite3.h>

#include <QPainter>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/coord/geodesy.h"
#include "core/db/sqlitewrap.h"
#include "core/util/dates.h"
#include "core/util/numbers.h"
#include "presentation/imagecache.h"
#include "presentation/imagefuncs.h"
#include "presentation/maps/mapicons.h"
#include "presentation/maps/tilefetch.h"

namespace hx {

namespace {

constexpr int64_t kTileCacheAppId = 1845946115;
// A tile of this size is the servers' "no tile here" picture: used once, never kept.
constexpr size_t kNoTileSize = 795;

// Pixels beyond this cannot be drawn: a position off the projection (beyond a pole, not a number) or a zoom
// too deep for int pixels. Half sizes and tile widths are added to pixels within it without overflow.
constexpr long double kPixelLimit = 1 << 30;
// Cannot be mistaken for a real pixel, as those stay within 2^30 either way.
constexpr int kNoPixel = std::numeric_limits<int>::min();
// The deepest zoom whose tile numbers fit the tile arithmetic; the largest picture the mosaic allows.
constexpr int kMaxZoom = 30;
constexpr int kMaxPictureSide = 16 * 256;

int pixel(long double value) {
  // Has to come before the cast, because converting an out-of-range or non-finite value to int is
  // undefined. Latitude -90, for instance, arrives here as minus infinity.
  if (!std::isfinite(value) || std::fabs(value) > kPixelLimit)
    return kNoPixel;
  return int(std::nearbyint(value));
}

bool usable(const std::string& tile) {
  return !tile.empty() && tile.size() != kNoTileSize;
}

// Owns one prepared statement for its scope. Without a database, or when preparing fails, s stays
// null; callers test for that, and finalising null does nothing. A copy would finalise the same
// statement twice.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    if (db)
      sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  }
  ~Stmt() { sqlite3_finalize(s); }
  explicit operator bool() const { return s != nullptr; }
};

// Runs a set-up statement of the tile cache; a failure throws with SQLite's message.
void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The text is copied first, since the message is SQLite's memory and is freed before the
    // throw.
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw std::runtime_error(text);
  }
}

std::optional<QImage> icon(std::string_view name) {
  std::string format;
  return vaImageOpenString(std::string(MapResource(name)), format);
}

}  // namespace

TCustomMapgen::TCustomMapgen(const TConfigRec& s) : http_(std::make_unique<TTileFetch>()) {
  MapZoom1 = s.map1zoom;
  MapType1 = s.map1type;
  MapRuler1 = s.map1ruler;
  MapTTur1 = s.map1ttur;
  MapZoom2 = s.map2zoom;
  MapType2 = s.map2type;
  MapRuler2 = s.map2ruler;
  MapTTur2 = s.map2ttur;
  MapSizeX = s.mapx;
  MapSizeY = s.mapy;
  // cacheSetting_ keeps the user's choice, because Customize switches MapPdmap off for the dummy
  // profile and Reconfigure has to restore it.
  MapPdmap = cacheSetting_ = s.mapcache;
  MapRefresh = s.maprefresh;
  // The lambda looks at shouldStop on each call, so a function set later also stops downloads
  // under way. It holds this, so the object must not move.
  http_->shouldStop = [this] { return shouldStop && shouldStop(); };
}

TCustomMapgen::~TCustomMapgen() {
  closeDb();
}

void TCustomMapgen::closeDb() {
  if (db_)
    sqlite3_close_v2(db_);
  // DbMapInit returns at once when the handle is not null, so clearing it is what allows another
  // cache file to be opened.
  db_ = nullptr;
}

// Projection units per pixel, halved by each zoom level.
long double TCustomMapgen::getResolution(int zoom) {
  return initialResolution / std::pow(2.0L, zoom);
}

void TCustomMapgen::WGStoPixel(long double x, long double y, int& xm, int& ym) {
  // x is the latitude and y the longitude. The test is written as a negated "within range" so that
  // a NaN, for which each comparison is false, is refused too.
  if (!(std::fabs(x) <= 90 && std::fabs(y) <= 180)) {
    xm = ym = kNoPixel;
    return;
  }
  const long double pi = 3.14159265358979323846264338327950288L;
  const long double mx = y * originShift / 180;
  const long double my = std::log(std::tan((90 + x) * pi / 360)) / (pi / 180) * originShift / 180;
  const long double res = getResolution(MapZoom);
  // Halves to even, as the rounding the projection figures were made with.
  xm = pixel((mx + originShift) / res);
  // ym grows to the north and xm to the east, with longitude -180 at xm 0. Code that draws must
  // turn ym round, since image rows grow downwards.
  ym = pixel((my + originShift) / res);
}

// The inverse of WGStoPixel for the current MapZoom: x receives the latitude, y the longitude.
void TCustomMapgen::PixelToWGS(int xm, int ym, long double& x, long double& y) {
  const long double pi = 3.14159265358979323846264338327950288L;
  const long double res = getResolution(MapZoom);
  y = (res * xm - originShift) / originShift * 180;
  const long double t = (res * ym - originShift) / originShift * 180;
  x = (2 * std::atan(std::exp(t * pi / 180)) - pi / 2) * 180 / pi;
}

// A pixel on a tile border belongs to the lower tile: with a TileWidth of 256, pixel 256 gives
// tile 0, pixel 257 tile 1 and pixel 0 tile -1.
void TCustomMapgen::getTileCoord(int x, int y, int& xm, int& ym) {
  xm = int(std::ceil(double(x) / TileWidth)) - 1;
  ym = int(std::ceil(double(y) / TileWidth)) - 1;
}

// Without a comma the whole text is taken as the first number and the second becomes 0.
void TCustomMapgen::ParseWGS(const std::string& text, long double& x, long double& y) {
  const size_t comma = text.find(',');
  x = strtofl(text.substr(0, comma));
  y = comma == std::string::npos ? 0 : strtofl(text.substr(comma + 1));
}

void TCustomMapgen::PasteLogo(QImage&) {}

int TCustomMapgen::GetRulerSize(int xmcenter, int ymcenter, int& meters) {
  meters = 0;
  const int hy = MapSizeY / 2;
  long double lat1, lon1, lat2, lon2;
  // Measured along the lower edge of the picture, where the ruler is drawn, because the Mercator
  // scale changes with latitude. Subtracting hy goes south.
  PixelToWGS(xmcenter, ymcenter - hy, lat1, lon1);
  PixelToWGS(xmcenter + 100, ymcenter - hy, lat2, lon2);
  const long double d = CoordDistance(lat1, lon1, lat2, lon2) * 1000;
  // No distance (a degenerate map) has no scale to show; dividing by it would not end well.
  if (!std::isfinite(double(d)) || d < 0.5L)
    return 0;
  const std::string digits = std::to_string(int64_t(std::llround(d)));
  const long double magnitude = std::pow(10.0L, int(digits.size()) - 1);
  const long double e = d / magnitude;
  // Picks the largest of these round steps that fits into 100 pixels. If 100 pixels span 437 m,
  // magnitude is 100 and e is 4.37, so the step is 3: the ruler stands for 300 m and is 300 / 437
  // * 100, about 69 pixels long.
  const int step = e >= 10 ? 10 : e >= 5 ? 5 : e >= 3 ? 3 : e >= 2 ? 2 : 1;
  meters = int(std::llround(step * magnitude));
  return int(std::llround(meters / d * 100));
}

void TCustomMapgen::DrawRuler(QImage& picture, int meter, int pixel) {
  if (pixel > 0)
    vaImageDrawRuler(picture, meter, pixel, 3, picture.height() - 3);
}

bool TCustomMapgen::getHttp(const std::string& address, std::string& out) {
  std::string body;
  // out is touched only after a successful download, so an outdated tile from the cache survives a
  // failed one.
  if (!http_->Get(address, Referer, body, nullptr, false))
    return false;
  out = std::move(body);
  return true;
}

void TCustomMapgen::getMapTile(int x, int y, int zoom, const std::string& mapType, std::string& out) {
  out.clear();
  // Once a stop is requested the remaining tiles come back empty at once, which lets MapGen run
  // out of its loop quickly.
  if (shouldStop && shouldStop())
    return;
  try {
    // Servers count tile rows from the north: at zoom 3, row 2 from the south is 8 - 2 - 1 = 5.
    // The shift needs a zoom of at most 30, which MapGen checks.
    y = (1 << zoom) - y - 1;
    const std::string address = getMapTileURL(x, y, zoom, mapType);
    // The cache numbers zoom levels backwards, so zoom 15 is kept as z 2 and levels above 17 are
    // negative.
    const int z = 17 - zoom;
    double ts = 0;
    if (MapPdmap && db_) {
      Stmt s(db_, "SELECT image,ts FROM tiles WHERE x=?1 AND y=?2 AND z=?3 AND s=0");
      if (s) {
        sqlite3_bind_int(s.s, 1, x);
        sqlite3_bind_int(s.s, 2, y);
        sqlite3_bind_int(s.s, 3, z);
        if (sqlite3_step(s.s) == SQLITE_ROW) {
          ts = sqlite3_column_double(s.s, 1);
          std::string image(static_cast<const char*>(sqlite3_column_blob(s.s, 0)),
                            size_t(sqlite3_column_bytes(s.s, 0)));
          if (usable(image))
            out = std::move(image);
        }
      }
    }
    const double now = NowLocal();
    // With no cached row ts is 0 and the tile counts as due. MapRefresh is in the unit of
    // NowLocal.
    if (now >= ts + MapRefresh) {
      getHttp(address, out);
      if (MapPdmap && db_ && usable(out)) {
        Stmt s(db_, "REPLACE INTO tiles (x,y,z,s,image,ts) VALUES (?1,?2,?3,0,?4,?5)");
        if (s) {
          sqlite3_bind_int(s.s, 1, x);
          sqlite3_bind_int(s.s, 2, y);
          sqlite3_bind_int(s.s, 3, z);
          sqlite3_bind_blob(s.s, 4, out.data(), int(out.size()), SQLITE_TRANSIENT);
          sqlite3_bind_double(s.s, 5, now);
          sqlite3_step(s.s);
        }
      }
    }
  } catch (const std::exception&) {
    // The tile stays missing or old; the picture is made of the others.
  }
}

void TCustomMapgen::DbMapInit(sqlite3*& db, const std::string& fileName) {
  if (db)
    return;
  const std::string path = DataDir() + "/" + fileName;
  SQLiteInitialize();  // the program's SQLite settings, should this be its first connection
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it must be closed all the
    // same.
    sqlite3_close_v2(db);
    db = nullptr;
    return;
  }
  // Both map slots can use the same profile and so hold separate connections to one file; a writer
  // then waits up to ten seconds for the other.
  sqlite3_busy_timeout(db, 10000);
  try {
    initTileCache(db);
  } catch (const std::exception& e) {
    // Maps are still drawn, from downloaded tiles only; the cache file is left as it is.
    std::fprintf(stderr, "Harlix: the map tile cache %s cannot be used: %s\n", path.c_str(), e.what());
    // Undoes a half-finished conversion. If the failure came before the savepoint was set, this
    // statement fails itself, and its result is ignored.
    sqlite3_exec(db, "ROLLBACK TO mapinit; RELEASE mapinit", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    db = nullptr;
  }
}

void TCustomMapgen::initTileCache(sqlite3* db) {
  // auto_vacuum, encoding and page_size shape a new file and must therefore precede the first
  // table.
  exec(db, "PRAGMA auto_vacuum = 0");
  exec(db, "PRAGMA encoding = \"UTF-8\"");
  exec(db, "PRAGMA page_size = 4096");
  exec(db, "PRAGMA application_id=" + std::to_string(kTileCacheAppId));
  exec(db, "CREATE TABLE IF NOT EXISTS info(minzoom,maxzoom)");
  exec(db,
       "CREATE TABLE IF NOT EXISTS tiles(x int, y int, z int, s int, image blob, ts float, "
       "PRIMARY KEY (x,y,z,s))");
  // The conversion below must take effect whole or not at all: 17 - z is its own inverse, so rows
  // converted twice would be back where they began.
  exec(db, "SAVEPOINT mapinit");
  bool hasTs = false;
  {
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a missing ts column has to
    // be looked for. Field 1 of table_info is the column name. The block finalises the query
    // before the table is altered.
    Stmt s(db, "PRAGMA table_info(tiles)");
    while (s && sqlite3_step(s.s) == SQLITE_ROW)
      hasTs = hasTs || std::string(reinterpret_cast<const char*>(sqlite3_column_text(s.s, 1))) == "ts";
  }
  // Rows from before the column get a null ts, which reads as 0 and makes them due for download.
  if (!hasTs)
    exec(db, "ALTER TABLE tiles ADD COLUMN ts float");
  std::string first;
  {
    Stmt s(db, "SELECT s FROM tiles LIMIT 1");
    if (s && sqlite3_step(s.s) == SQLITE_ROW && sqlite3_column_text(s.s, 0))
      first = reinterpret_cast<const char*>(sqlite3_column_text(s.s, 0));
  }
  // An older cache counted zoom the other way round and had no fixed "s".
  if (first != "0") {
    // One row tells the layout, since getMapTile writes s as 0. A z of 15 becomes 2, and setting s
    // to 0 afterwards keeps the conversion from running again. An empty table also gets here, with
    // no rows to change.
    exec(db, "UPDATE tiles SET z=17-z");
    exec(db, "UPDATE tiles SET s=0");
  }
  exec(db, "RELEASE mapinit");
}

int TCustomMapgen::MapGen(const TMapData& request, std::string& out) {
  out.clear();
  try {
    const bool second = request.map == 1;
    MapZoom = second ? MapZoom2 : MapZoom1;
    MapType = second ? MapType2 : MapType1;
    MapRuler = second ? MapRuler2 : MapRuler1;
    MapTTur = second ? MapTTur2 : MapTTur1;
    // Bounds the later integer arithmetic, namely the shift by the zoom and the sums of pixels and
    // half sizes, as well as the memory for the pictures.
    if (MapZoom < 0 || MapZoom > kMaxZoom || MapSizeX <= 0 || MapSizeY <= 0 || MapSizeX > kMaxPictureSide ||
        MapSizeY > kMaxPictureSide)
      return 0;
    long double lat, lon;
    ParseWGS(request.center, lat, lon);
    int px, py;
    WGStoPixel(lat, lon, px, py);
    if (px == kNoPixel || py == kNoPixel)
      return 0;
    const int hx = MapSizeX / 2, hy = MapSizeY / 2;
    int x1, y1, x2, y2;
    getTileCoord(px - hx, py - hy, x1, y1);
    getTileCoord(px + hx, py + hy, x2, y2);
    const int cols = x2 - x1 + 1, rows = y2 - y1 + 1;
    if (cols <= 0 || rows <= 0 || cols > 16 || rows > 16)
      return 0;
    QImage mosaic;
    {
      std::lock_guard g(ImageLock());
      mosaic = QImage(256 * cols, 256 * rows, QImage::Format_ARGB32);
      mosaic.fill(Qt::white);
    }
    bool any = false;
    std::string tile;
    for (int i = 0; i < cols; ++i)
      for (int j = 0; j < rows; ++j) {
        getMapTile(x1 + i, y1 + j, MapZoom, MapType, tile);
        if (tile.empty())
          continue;
        any = true;
        // Taken only after the tile has arrived, so a slow download does not keep other threads
        // from drawing.
        std::lock_guard g(ImageLock());
        std::string format;
        if (auto img = vaImageOpenString(tile, format)) {
          QPainter p(&mosaic);
          // Row j counts from the south, image rows from the top: with three rows, j 0 is drawn at
          // 768 - 256 = 512.
          p.drawImage(256 * i, mosaic.height() - 256 * (j + 1), *img);
        }
      }
    // Without a single tile the result stays empty rather than a white picture with markers.
    if (!any)
      return 0;
    // Held from here until the picture is encoded; the marker lambda relies on it and takes no
    // lock itself.
    std::lock_guard g(ImageLock());
    auto marker = [&](std::string_view name, long double mlat, long double mlon) {
      std::optional<QImage> ic = icon(name);
      if (!ic)
        return;
      int mx, my;
      WGStoPixel(mlat, mlon, mx, my);
      if (mx == kNoPixel || my == kNoPixel)
        return;
      // Centres the icon sideways and puts its lower edge on the position, so that a pin's tip
      // points at the place.
      vaImagePaste(mosaic, *ic, mx - 256 * x1 - ic->width() / 2,
                   mosaic.height() - (my - 256 * y1) - ic->height());
    };
    long double clat, clon;
    ParseWGS(request.coord, clat, clon);
    marker("tiloragreenPng", clat, clon);
    for (const std::string& line : request.wayp) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      for (std::string part; std::getline(ss, part, ',');)
        f.push_back(part);
      // Field 1 gives the icon letter, fields 2 and 3 latitude and longitude; field 0 is not used.
      // Shorter lines are skipped, and an empty letter counts as "X".
      if (f.size() < 4)
        continue;
      const char letter = f[1].empty() ? 'X' : f[1][0];
      marker(WptIconForLetter(letter), strtofl(f[2]), strtofl(f[3]));
    }
    QImage picture(MapSizeX, MapSizeY, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
      QPainter p(&picture);
      // Cuts the view out of the mosaic. A left edge at pixel 800 lies in tile 3, so the cut
      // starts at 800 - 768 = 32; an upper edge at 1200 lies in tile row 4, so it starts 1280 -
      // 1200 = 80 below the top.
      p.drawImage(0, 0, mosaic, (px - hx) - 256 * x1, 256 * (y2 + 1) - (py + hy), MapSizeX, MapSizeY);
    }
    PasteLogo(picture);
    if (MapRuler) {
      int meters = 0;
      const int pixels = GetRulerSize(px, py, meters);
      DrawRuler(picture, meters, pixels);
    }
    out = vaImageSaveString(picture, MapgenImage == "PNG" ? "png" : "jpg");
  } catch (const std::exception&) {
    out.clear();
  }
  return 0;
}

// ----- a map profile's generator
// ----------------------------------------------------------------------------

TMapgenMapDef::TMapgenMapDef(const TConfigRec& settings, const TMapDef& profile)
    : TCustomMapgen(settings), MapDef(profile) {
  Customize();
}

void TMapgenMapDef::Reconfigure(const TMapDef& profile) {
  // The old cache must be closed first, or DbMapInit would keep it and mix the tiles of two
  // profiles.
  closeDb();
  MapDef = profile;
  MapPdmap = cacheSetting_;
  Customize();
}

void TMapgenMapDef::Customize() {
  if (MapPdmap) {
    // The dummy profile gets no cache file. If opening a real one fails, MapPdmap stays set and
    // db_ null, which is why getMapTile tests both.
    if (MapDef.ID != "dummy")
      DbMapInit(db_, "md-" + MapDef.ID + ".sqlite");
    else
      MapPdmap = false;
  }
  MapgenImage = MapDef.ImgType;
  IsCopy = 0;
  if (MapDef.UrlMask.find("google") != std::string::npos)
    IsCopy = 1;
  // Tested second, so this domain wins when a mask matches both. IsCopy then selects the referer
  // and the logo.
  if (MapDef.UrlMask.find(kTiloraDomain) != std::string::npos)
    IsCopy = 2;
  Referer = IsCopy == 1   ? "https://www.google.com/maps/"
            : IsCopy == 2 ? std::string("https://") + kTiloraDomain + "/"
                          : std::string();
  if (!MapDef.Subdomain.empty()) {
    static thread_local std::mt19937 random{std::random_device{}()};
    // Drawn once per profile, so its tiles come from one subdomain until the next Reconfigure. The
    // distribution includes its upper bound, hence size - 1, which an empty string would wrap.
    MapDef.SubIndex = int(std::uniform_int_distribution<size_t>(0, MapDef.Subdomain.size() - 1)(random));
  }
}

std::string TMapgenMapDef::getMapTileURL(int x, int y, int zoom, const std::string&) {
  return GetMapDefUrl(MapDef, x, y, zoom);
}

void TMapgenMapDef::PasteLogo(QImage& picture) {
  if (IsCopy != 1 && IsCopy != 2)
    return;
  if (std::optional<QImage> logo = icon(IsCopy == 1 ? "googlelogoPng" : "tiloralogoPng"))
    vaImagePaste(picture, *logo, picture.width() - logo->width(), picture.height() - logo->height());
}

// ----- the image workers' renderer
// --------------------------------------------------------------------------

namespace {

class TMapRender : public IMapRender {
 public:
  explicit TMapRender(const TConfigRec& settings) : settings_(settings) {
    TMapDef d1, d2;
    GetMapDef(settings.map1type, d1);
    GetMapDef(settings.map2type, d2);
    gen_[0] = std::make_unique<TMapgenMapDef>(settings, d1);
    gen_[1] = std::make_unique<TMapgenMapDef>(settings, d2);
  }
  bool IsLocal(int slot) const override { return gen(slot).MapDef.IsLocal; }
  bool Render(int slot, const std::string& forcedProfile, const TMapData& request,
              std::string& out) override {
    TMapgenMapDef& g = gen(slot);
    const std::string want =
        forcedProfile.empty() ? (slot == 1 ? settings_.map2type : settings_.map1type) : forcedProfile;
    // For a missing profile the generator's ID is "dummy" and differs from want, so the file is
    // looked for on each call and used once it appears. The second comparison spares a generator
    // that already holds the dummy from being set up again.
    if (want != g.MapDef.ID) {
      TMapDef d;
      GetMapDef(want, d);
      if (d.ID != g.MapDef.ID)
        g.Reconfigure(d);
    }
    g.MapGen(request, out);
    return !out.empty();
  }
  void SetStop(std::function<bool()> stop) override {
    // The first generator gets a copy, so the function is still whole when it is moved into the
    // second.
    gen_[0]->shouldStop = stop;
    gen_[1]->shouldStop = std::move(stop);
  }

 private:
  TMapgenMapDef& gen(int slot) const { return *gen_[slot == 1 ? 1 : 0]; }
  TConfigRec settings_;
  std::unique_ptr<TMapgenMapDef> gen_[2];
};

}  // namespace

// Each call of the factory builds a renderer with its own generators and cache connections, which
// are opened without SQLite's mutex and so must not be used by two threads at once.
void RegisterMapRender() {
  SetMapRenderFactory([](const TConfigRec& settings) { return std::make_unique<TMapRender>(settings); });
}

}  // namespace hx

#pragma once

// Static map pictures for the listings: tiles of a map profile's XYZ server in the Web Mercator projection,
// kept in a tile cache per profile, stitched, with markers for the cache and its waypoints, the provider's
// logo and a scale ruler.

#include <QImage>
#include <memory>
#include <string>

#include "presentation/maps/mapdef.h"

struct sqlite3;

namespace hx {

struct TConfigRec;
struct TMapData;
class TTileFetch;

class TCustomMapgen {
 public:
  explicit TCustomMapgen(const TConfigRec& settings);
  virtual ~TCustomMapgen();
  TCustomMapgen(const TCustomMapgen&) = delete;
  TCustomMapgen& operator=(const TCustomMapgen&) = delete;

  // Composes the picture; on any failure out stays empty.
  int MapGen(const TMapData& request, std::string& out);

  virtual std::string getMapTileURL(int x, int y, int zoom, const std::string& mapType) = 0;
  // A position the projection gives no drawable pixel for (beyond a pole, not a number, too far out for the
  // zoom) gives INT_MIN.
  virtual void WGStoPixel(long double x, long double y, int& xm, int& ym);
  virtual void PixelToWGS(int xm, int ym, long double& x, long double& y);
  virtual long double getResolution(int zoom);
  virtual void PasteLogo(QImage& picture);
  // The ruler's length in pixels for a round distance in metres; 0 (and 0 metres) when the map has no scale.
  virtual int GetRulerSize(int xmcenter, int ymcenter, int& meters);
  virtual void DrawRuler(QImage& picture, int meter, int pixel);

  // One tile by TMS numbers (y from the south), from the tile cache or the server; empty when missing.
  void getMapTile(int x, int y, int zoom, const std::string& mapType, std::string& out);
  bool getHttp(const std::string& address, std::string& out);
  void getTileCoord(int x, int y, int& xm, int& ym);
  static void ParseWGS(const std::string& text, long double& x, long double& y);
  // Opens and prepares the tile cache of that file name in the data folder unless db is open already.
  static void DbMapInit(sqlite3*& db, const std::string& fileName);
  static void initTileCache(sqlite3* db);

  std::string MapgenImage = "JPG";
  int MapZoom = 0;
  std::string MapType;
  bool MapRuler = false, MapTTur = false;
  bool MapPdmap = false;
  int MapRefresh = 30;
  int MapSizeX = 220, MapSizeY = 165;
  int MapZoom1 = 14, MapZoom2 = 16;
  std::string MapType1, MapType2;
  bool MapRuler1 = true, MapRuler2 = true, MapTTur1 = true, MapTTur2 = true;
  std::string Referer;
  int TileWidth = 256;
  long double initialResolution = 40075016.685578486155L / 256;
  long double originShift = 20037508.342789244L;
  // Asked between tiles and during transfers; true stops the work (the owner thread ends).
  std::function<bool()> shouldStop;

 protected:
  void closeDb();
  sqlite3* db_ = nullptr;
  // The settings' tile cache switch: MapPdmap is switched off for the dummy profile only while it is in use.
  bool cacheSetting_ = false;

 private:
  std::unique_ptr<TTileFetch> http_;
};

class TMapgenMapDef : public TCustomMapgen {
 public:
  TMapgenMapDef(const TConfigRec& settings, const TMapDef& profile);
  void Reconfigure(const TMapDef& profile);
  std::string getMapTileURL(int x, int y, int zoom, const std::string& mapType) override;
  void PasteLogo(QImage& picture) override;

  int IsCopy = 0;
  TMapDef MapDef;

 private:
  void Customize();
};

// Registers the generator with the image cache's workers.
void RegisterMapRender();

}  // namespace hx

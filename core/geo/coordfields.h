#pragma once

#include <string>

namespace hx {

// The position of a cache or waypoint: the stored texts ('.' as decimal point) and their numbers, which
// always change together. The first base of TGeo and TWpt, so that both share one address with it.
class TCoordFields {
 public:
  const std::string& Lat() const { return fcoordX; }
  const std::string& CoordX() const { return fcoordX; }
  void SetLat(const std::string& value);
  const std::string& Lon() const { return fcoordY; }
  const std::string& CoordY() const { return fcoordY; }
  void SetLon(const std::string& value);
  long double LatNum() const { return fxnum; }
  long double CoordXNum() const { return fxnum; }
  void SetLatNum(long double value);
  long double LonNum() const { return fynum; }
  long double CoordYNum() const { return fynum; }
  void SetLonNum(long double value);
  bool IsEmptyCoord() const { return fxnum == 0 && fynum == 0; }
  // The position in the display form.
  std::string GetCoord() const;

 protected:
  std::string fcoordX, fcoordY;
  long double fxnum = 0, fynum = 0;
};

}  // namespace hx

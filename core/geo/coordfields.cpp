#include "core/geo/coordfields.h"

#include "core/coord/gpscoord.h"
#include "core/util/numbers.h"

namespace hx {

void TCoordFields::SetLat(const std::string& value) {
  fcoordX = value;
  fxnum = strtofl(value);
}

void TCoordFields::SetLon(const std::string& value) {
  fcoordY = value;
  fynum = strtofl(value);
}

void TCoordFields::SetLatNum(long double value) {
  fxnum = value;
  fcoordX = fltostr(value);
}

void TCoordFields::SetLonNum(long double value) {
  fynum = value;
  fcoordY = fltostr(value);
}

std::string TCoordFields::GetCoord() const {
  return FormatCoord(fcoordX, fcoordY);
}

}  // namespace hx

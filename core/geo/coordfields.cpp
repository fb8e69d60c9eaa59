#include "core/geo/coordfields.h"

#include "core/coord/gpscoord.h"
#include "core/util/numbers.h"

namespace hx {

// Positions are mostly plain decimal texts (every record of an import sets one): read as a stored one is, the
// same number as strtofl gives.
void TCoordFields::SetLat(const std::string& value) {
  fcoordX = value;
  fxnum = StoredCoordNum(value);
}

void TCoordFields::SetLon(const std::string& value) {
  fcoordY = value;
  fynum = StoredCoordNum(value);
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

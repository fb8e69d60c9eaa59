#pragma once

#include <string>

// Measuring and converting positions on the WGS-84 ellipsoid: distances in kilometres, angles in degrees at
// every interface. No state; safe from any thread.

namespace hx {

// A UTM position; southern positions carry the false northing of 10 000 000 m.
struct TUtmPos {
  long double northing = 0;  // metres
  long double easting = 0;   // metres
  int zone = 0;              // 1..60
  char band = 'Z';           // C..X, Z outside -80..84
};

// Ellipsoidal distance in km (Vincenty's inverse formula) and the initial azimuth from point 1 towards point
// 2, 0 <= azimuth < 360. Never NaN: coincident points give 0 km and azimuth 0; where the iteration does not
// converge (nearly antipodal points) the great circle on the mean sphere stands in.
long double CoordDistance(long double lat1, long double lon1, long double lat2, long double lon2,
                          long double& azimuth);
long double CoordDistance(long double lat1, long double lon1, long double lat2, long double lon2);

// CoordDistance from one point to many others (a list's lines from its reference point): the same results,
// with the start point's terms worked out once.
class TDistanceFrom {
 public:
  TDistanceFrom(long double lat, long double lon);
  long double lat() const { return lat_; }
  long double lon() const { return lon_; }
  long double To(long double lat2, long double lon2, long double& azimuth) const;

 private:
  long double lat_, lon_;
  double phi1_, sinU1_, cosU1_;
};

// The destination of a start position, an azimuth (degrees) and a distance (km) by Vincenty's direct formula.
// The longitude is not wrapped. Leaves 0, 0 when the iteration does not settle.
void ProjectPoint(long double lat, long double lon, long double azimuth, long double distance,
                  long double& newLat, long double& newLon);

// Great-circle distance in km on a sphere of radius 6371.1 km, for fast proximity tests.
long double CoordDistance4(long double lat1, long double lon1, long double lat2, long double lon2);

// Compass sector 0..7 (N, NE, E, SE, S, SW, W, NW) of an azimuth in degrees; negative azimuths give 0.
int AzimutDirection(long double azimuth);

// Latitude/longitude to UTM (Snyder's Transverse Mercator series); forceZone33 puts every position in
// zone 33.
void LLtoUTM(bool forceZone33, long double lat, long double lon, TUtmPos& utm);
void UTMtoLL(const TUtmPos& utm, long double& lat, long double& lon);

// A zone-33 UTM position on the planar grid of the map portal Tilora: {north, east}.
struct TPortalPos {
  double north = 0;
  double east = 0;
};
void UtmToPP(const TUtmPos& utm, TPortalPos& pp);
// A portal value as at least seven lower-case hexadecimal digits.
std::string PPtoHex(double value);
// UtmToPP then PPtoHex of both values.
void UTMtoTLR(long double northing, long double easting, std::string& north, std::string& east);

// a - floor(a / b) * b
double modulus(double a, double b);
// An angle in radians wrapped into 0 <= angle < 2 pi.
double ModAzimuth(double angle);

// True when both coordinates lie within 1e-6 degrees of zero.
bool isNullCoord(long double lat, long double lon);
// True when both coordinates agree to 1e-5 degrees; never for two latitudes both within 1e-6 of zero.
bool sameCoord(long double lat1, long double lon1, long double lat2, long double lon2);

}  // namespace hx

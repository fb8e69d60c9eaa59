#include "core/coord/geodesy.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace hx {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRad = kPi / 180;
constexpr long double kRadL = std::numbers::pi_v<long double> / 180;

// Mean radius (2a + b) / 3 of WGS-84 in metres, for the spherical stand-in of the inverse formula.
constexpr double kMeanRadius = 6371008.7714;

// Distance in metres and initial azimuth in radians on the mean sphere. Used where Vincenty's iteration does
// not converge (nearly antipodal points); good to a few tenths of a percent there.
double SphereDistance(double phi1, double phi2, double dLambda, double& azimuth) {
  double sinDl = std::sin(dLambda), cosDl = std::cos(dLambda);
  double y = std::cos(phi2) * sinDl;
  double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * cosDl;
  double sinSigma = std::hypot(y, x);
  double cosSigma = std::sin(phi1) * std::sin(phi2) + std::cos(phi1) * std::cos(phi2) * cosDl;
  azimuth = std::atan2(y, x);
  return kMeanRadius * std::atan2(sinSigma, cosSigma);
}

// The series term Δσ shared by the inverse and the direct formula.
double DeltaSigma(double B, double sinSigma, double cosSigma, double cos2SigmaM) {
  double c2 = cos2SigmaM * cos2SigmaM;
  return B * sinSigma *
         (cos2SigmaM + B / 4 *
                           (cosSigma * (-1 + 2 * c2) -
                            B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * c2)));
}

double SeriesA(double uSq) {
  return 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
}
double SeriesB(double uSq) {
  return uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq)));
}

// Azimuth in radians to degrees in 0 <= value < 360 (wrapping can round up to exactly 2 pi).
long double AzimuthDegrees(double radians) {
  double deg = ModAzimuth(radians) / kRad;
  return deg >= 360 || deg < 0 ? 0 : deg;
}

// UTM constants of the Transverse Mercator series.
constexpr long double kUtmA = 6378137;
constexpr long double kUtmE2 = 0.00669438L;
constexpr long double kUtmEp2 = 0.006739496752268451L;
constexpr long double kUtmK0 = 0.9996L;

}  // namespace

double modulus(double a, double b) {
  return a - std::floor(a / b) * b;
}

double ModAzimuth(double angle) {
  return modulus(angle, 2 * kPi);
}

namespace {

// The start point's terms of the inverse formula.
struct TStartTerms {
  double phi1, sinU1, cosU1;
};

constexpr double kVincentyA = 6378137;
constexpr double kVincentyB = 6356752.3142;

TStartTerms StartTerms(long double lat1) {
  const double f = (kVincentyA - kVincentyB) / kVincentyA;
  const double phi1 = static_cast<double>(lat1) * kRad;
  const double U1 = std::atan((1 - f) * std::tan(phi1));
  return {phi1, std::sin(U1), std::cos(U1)};
}

long double InverseDistance(long double lat1, long double lon1, const TStartTerms& start, long double lat2,
                            long double lon2, long double& azimuth) {
  azimuth = 0;
  if (std::fabs(lat1 - lat2) < 1e-6L && std::fabs(lon1 - lon2) < 1e-6L)
    return 0;
  const double a = kVincentyA;
  const double b = kVincentyB;
  const double f = (a - b) / a;
  const double phi1 = start.phi1;
  const double phi2 = static_cast<double>(lat2) * kRad;
  const double L = static_cast<double>(lon2 - lon1) * kRad;
  const double U2 = std::atan((1 - f) * std::tan(phi2));
  const double sinU1 = start.sinU1, cosU1 = start.cosU1;
  const double sinU2 = std::sin(U2), cosU2 = std::cos(U2);

  double lambda = L;
  double sinLambda = 0, cosLambda = 0, sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
  bool converged = false;
  double delta = 1;
  for (int iter = 1; iter <= 51; ++iter) {
    sinLambda = std::sin(lambda);
    cosLambda = std::cos(lambda);
    double t = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
    sinSigma = std::sqrt(cosU2 * sinLambda * cosU2 * sinLambda + t * t);
    // The same point reached another way round (longitudes 360° apart, a pole): 0 km, azimuth 0.
    if (sinSigma < 1e-12 && sinU1 * sinU2 + cosU1 * cosU2 * cosLambda > 0)
      return 0;
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
    sigma = std::atan2(sinSigma, cosSigma);
    double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
    cos2Alpha = 1 - sinAlpha * sinAlpha;
    // On the equator cos²α is 0 and the quotient undefined; the geodesic there has cos 2σm = 0.
    cos2SigmaM = std::fabs(cos2Alpha) > 1e-15 ? cosSigma - 2 * sinU1 * sinU2 / cos2Alpha : 0;
    double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
    double lambdaP = lambda;
    lambda =
        L + (1 - C) * f * sinAlpha *
                (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
    if (!std::isfinite(lambda)) {
      delta = 1;
      break;
    }
    delta = std::fabs(lambda - lambdaP);
    if (delta <= 1e-13) {
      converged = true;
      break;
    }
  }
  // Near the antipode the iteration creeps: a last step below 1e-9 (millimetres on the ground) still gives
  // a good result; anything worse goes to the sphere below.
  if (!converged && delta <= 1e-9)
    converged = true;
  double uSq = cos2Alpha * (a * a - b * b) / (b * b);
  double s = b * SeriesA(uSq) * (sigma - DeltaSigma(SeriesB(uSq), sinSigma, cosSigma, cos2SigmaM));
  double az = std::atan2(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda);
  if (!converged || !std::isfinite(s) || !std::isfinite(az))
    s = SphereDistance(phi1, phi2, L, az);
  azimuth = AzimuthDegrees(az);
  return s / 1000;
}

}  // namespace

long double CoordDistance(long double lat1, long double lon1, long double lat2, long double lon2,
                          long double& azimuth) {
  return InverseDistance(lat1, lon1, StartTerms(lat1), lat2, lon2, azimuth);
}

TDistanceFrom::TDistanceFrom(long double lat, long double lon) : lat_(lat), lon_(lon) {
  const TStartTerms t = StartTerms(lat);
  phi1_ = t.phi1;
  sinU1_ = t.sinU1;
  cosU1_ = t.cosU1;
}

long double TDistanceFrom::To(long double lat2, long double lon2, long double& azimuth) const {
  return InverseDistance(lat_, lon_, TStartTerms{phi1_, sinU1_, cosU1_}, lat2, lon2, azimuth);
}

long double CoordDistance(long double lat1, long double lon1, long double lat2, long double lon2) {
  long double azimuth = 0;
  return CoordDistance(lat1, lon1, lat2, lon2, azimuth);
}

void ProjectPoint(long double lat, long double lon, long double azimuth, long double distance,
                  long double& newLat, long double& newLon) {
  newLat = 0;
  newLon = 0;
  const double a = 6378137;
  const double b = 6356752.314245;
  const double f = 1 / 298.257223563;
  const double s = static_cast<double>(distance) * 1000;
  const double alpha1 = static_cast<double>(azimuth) * kRad;
  const double sinAlpha1 = std::sin(alpha1), cosAlpha1 = std::cos(alpha1);
  const double tanU1 = (1 - f) * std::tan(static_cast<double>(lat) * kRad);
  const double cosU1 = 1 / std::sqrt(1 + tanU1 * tanU1);
  const double sinU1 = tanU1 * cosU1;
  // atan2 keeps σ1 defined for an azimuth of 90° on the equator.
  const double sigma1 = std::atan2(tanU1, cosAlpha1);
  const double sinAlpha = cosU1 * sinAlpha1;
  const double cos2Alpha = 1 - sinAlpha * sinAlpha;
  const double uSq = cos2Alpha * (a * a - b * b) / (b * b);
  const double A = SeriesA(uSq);
  const double B = SeriesB(uSq);

  double sigma = s / (b * A);
  bool settled = false;
  for (int iter = 1; iter <= 100; ++iter) {
    double cos2SigmaM = std::cos(2 * sigma1 + sigma);
    double sigmaP = sigma;
    sigma = s / (b * A) + DeltaSigma(B, std::sin(sigma), std::cos(sigma), cos2SigmaM);
    if (std::fabs(sigma - sigmaP) < 1e-13) {
      settled = true;
      break;
    }
  }
  if (!settled)
    return;
  const double sinSigma = std::sin(sigma), cosSigma = std::cos(sigma);
  const double cos2SigmaM = std::cos(2 * sigma1 + sigma);
  const double t = sinU1 * sinSigma - cosU1 * cosSigma * cosAlpha1;
  const double phi2 = std::atan2(sinU1 * cosSigma + cosU1 * sinSigma * cosAlpha1,
                                 (1 - f) * std::sqrt(sinAlpha * sinAlpha + t * t));
  // Two-argument arctangent: beyond a quarter of the globe the denominator turns negative.
  const double lambda = std::atan2(sinSigma * sinAlpha1, cosU1 * cosSigma - sinU1 * sinSigma * cosAlpha1);
  const double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
  const double L =
      lambda - (1 - C) * f * sinAlpha *
                   (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
  newLat = phi2 / kRad;
  newLon = lon + L / kRad;
}

long double CoordDistance4(long double lat1, long double lon1, long double lat2, long double lon2) {
  // The haversine form of the spherical law of cosines: equal positions give exactly 0 (the arccosine form
  // can leave a few centimetres there, which the proximity tests would count as "near"), short distances
  // keep their precision in doubles, and nothing falls outside the arcsine's domain near the antipode.
  double p1 = static_cast<double>(lat1) * kRad, p2 = static_cast<double>(lat2) * kRad;
  double sdp = std::sin((p2 - p1) / 2);
  double sdl = std::sin(static_cast<double>(lon2 - lon1) * kRad / 2);
  double h = sdp * sdp + std::cos(p1) * std::cos(p2) * sdl * sdl;
  if (h > 1)
    h = 1;
  return 6371.1L * 2 * std::asin(std::sqrt(h));
}

int AzimutDirection(long double azimuth) {
  if (azimuth < 22.5L || azimuth >= 337.5L)
    return 0;
  return static_cast<int>((azimuth - 22.5L) / 45) + 1;
}

void LLtoUTM(bool forceZone33, long double lat, long double lon, TUtmPos& utm) {
  long double lt = (lon + 180) - std::trunc((lon + 180) / 360) * 360 - 180;
  int zone = 33;
  // A longitude that is no number keeps zone 33: its zone number would be no integer.
  if (!forceZone33 && std::isfinite(lt) && std::fabs(lt) < 1e9) {
    zone = static_cast<int>(std::trunc((lt + 180) / 6)) + 1;
    if (lat >= 56 && lat < 64 && lt >= 3 && lt < 12)
      zone = 32;
    if (lat >= 72 && lat < 84) {
      if (lt >= 0 && lt < 9)
        zone = 31;
      else if (lt >= 9 && lt < 21)
        zone = 33;
      else if (lt >= 21 && lt < 33)
        zone = 35;
      else if (lt >= 33 && lt < 42)
        zone = 37;
    }
  }
  char band = 'Z';
  if (lat >= 72 && lat < 84)
    band = 'X';
  else if (lat >= -80 && lat < 72)
    band = "CDEFGHJKLMNPQRSTUVWX"[static_cast<int>(std::floor((lat + 80) / 8))];

  long double lon0 = 6.0L * zone - 183;
  long double phi = lat * kRadL;
  long double sinPhi = std::sin(phi), cosPhi = std::cos(phi), tanPhi = std::tan(phi);
  long double N = kUtmA / std::sqrt(1 - kUtmE2 * sinPhi * sinPhi);
  long double T = tanPhi * tanPhi;
  long double C = kUtmEp2 * cosPhi * cosPhi;
  long double A = cosPhi * (lt - lon0) * kRadL;
  long double M =
      kUtmA * (0.9983242984503243L * phi - 0.002514607064228144L * std::sin(2 * phi) +
               2.6390466021299826e-06L * std::sin(4 * phi) - 3.418046101696858e-09L * std::sin(6 * phi));
  long double A2 = A * A, A3 = A2 * A, A4 = A3 * A, A5 = A4 * A, A6 = A5 * A;
  utm.easting =
      kUtmK0 * N * (A + (1 - T + C) * A3 / 6 + (5 - 18 * T + T * T + 72 * C - 58 * kUtmEp2) * A5 / 120) +
      500000;
  utm.northing = kUtmK0 * (M + N * tanPhi *
                                   (A2 / 2 + (5 - T + 9 * C + 4 * C * C) * A4 / 24 +
                                    (61 - 58 * T + T * T + 600 * C - 330 * kUtmEp2) * A6 / 720));
  if (lat < 0)
    utm.northing += 10000000;
  utm.zone = zone;
  utm.band = band;
}

void UTMtoLL(const TUtmPos& utm, long double& lat, long double& lon) {
  long double x = utm.easting - 500000;
  long double y = utm.northing;
  if (utm.band < 'N')
    y -= 10000000;
  long double lon0 = 6.0L * utm.zone - 183;  // any stored zone, without an overflow
  long double mu = y / kUtmK0 / 6367449.145945056L;
  long double r = std::sqrt(1 - kUtmE2);
  long double e1 = (1 - r) / (1 + r);
  long double e1_2 = e1 * e1, e1_3 = e1_2 * e1, e1_4 = e1_3 * e1;
  long double phi1 = mu + (3 * e1 / 2 - 27 * e1_3 / 32) * std::sin(2 * mu) +
                     (21 * e1_2 / 16 - 55 * e1_4 / 32) * std::sin(4 * mu) +
                     (151 * e1_3 / 96) * std::sin(6 * mu);
  long double sinPhi1 = std::sin(phi1), cosPhi1 = std::cos(phi1), tanPhi1 = std::tan(phi1);
  long double w = 1 - kUtmE2 * sinPhi1 * sinPhi1;
  long double N1 = kUtmA / std::sqrt(w);
  long double T1 = tanPhi1 * tanPhi1;
  long double C1 = kUtmEp2 * cosPhi1 * cosPhi1;
  long double R1 = 6335439.32722994L / std::pow(w, 1.5L);
  long double D = x / (N1 * kUtmK0);
  long double D2 = D * D, D3 = D2 * D, D4 = D3 * D, D5 = D4 * D, D6 = D5 * D;
  long double phi =
      phi1 - (N1 * tanPhi1 / R1) *
                 (D2 / 2 - (5 + 3 * T1 + 10 * C1 - 4 * C1 * C1 - 9 * kUtmEp2) * D4 / 24 +
                  (61 + 90 * T1 + 298 * C1 + 45 * T1 * T1 - 252 * kUtmEp2 - 3 * C1 * C1) * D6 / 720);
  lat = phi / kRadL;
  lon = lon0 + (D - (1 + 2 * T1 + C1) * D3 / 6 +
                (5 - 2 * C1 + 28 * T1 - 3 * C1 * C1 + 8 * kUtmEp2 + 24 * T1 * T1) * D5 / 120) /
                   cosPhi1 / kRadL;
}

void UtmToPP(const TUtmPos& utm, TPortalPos& pp) {
  // Rounded in the extended type, where the difference and the product are exact; a double in between
  // would round a value just beside a half to the half itself, and ties to even would then go the wrong way.
  pp.north = static_cast<double>(std::nearbyint((utm.northing - 1300000) * 32));
  pp.east = static_cast<double>(std::nearbyint((utm.easting + 3700000) * 32));
}

std::string PPtoHex(double value) {
  char buf[32];
  auto v = static_cast<long long>(std::nearbyint(value));
  std::snprintf(buf, sizeof buf, "%07llx", static_cast<unsigned long long>(v));
  return buf;
}

void UTMtoTLR(long double northing, long double easting, std::string& north, std::string& east) {
  TUtmPos utm;
  utm.northing = northing;
  utm.easting = easting;
  utm.zone = 33;
  utm.band = 'U';
  TPortalPos pp;
  UtmToPP(utm, pp);
  north = PPtoHex(pp.north);
  east = PPtoHex(pp.east);
}

bool isNullCoord(long double lat, long double lon) {
  return std::fabs(lat) <= 1e-6L && std::fabs(lon) <= 1e-6L;
}

bool sameCoord(long double lat1, long double lon1, long double lat2, long double lon2) {
  if (std::fabs(lat1) <= 1e-6L && std::fabs(lat2) <= 1e-6L)
    return false;
  return std::fabs(lat1 - lat2) <= 1e-5L && std::fabs(lon1 - lon2) <= 1e-5L;
}

}  // namespace hx

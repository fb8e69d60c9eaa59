#include "model/elevation.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/base/appstate.h"

namespace hx {

std::string srtmTileName(long double lat, long double lon) {
  const long lat0 = static_cast<long>(std::trunc(lat)), lon0 = static_cast<long>(std::trunc(lon));
  char name[32];
  std::snprintf(name, sizeof name, "%c%02ld%c%03ld.hgt", lat < 0 ? 'S' : 'N',
                lat < 0 ? std::labs(lat0) + 1 : lat0, lon < 0 ? 'W' : 'E',
                lon < 0 ? std::labs(lon0) + 1 : lon0);
  return name;
}

int srtmElevation(const std::string& folder, long double lat, long double lon) {
  // No position on earth (or not a number): no tile name is built, nothing is read.
  if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180))
    return kNoElevation;
  if (lat == 0 && lon == 0)
    return kNullPositionElevation;
  namespace fs = std::filesystem;
  const fs::path dir = folder.empty() ? fs::path(CommonDataDir()) / "srtm" : fs::path(folder);
  const fs::path file = dir / srtmTileName(lat, lon);
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec)
    return kNoElevation;
  long n = 0;
  if (size == 2884802)
    n = 1201;
  else if (size == 25934402)
    n = 3601;
  else
    return kNoElevation;
  const long m = n - 1;
  const long double latF = std::fabs(lat - std::trunc(lat)), lonF = std::fabs(lon - std::trunc(lon));
  // Nearest sample, ties to even (the default rounding mode).
  const long r = std::lrint(static_cast<double>(m * latF)), c = std::lrint(static_cast<double>(m * lonF));
  const long row = lat < 0 ? r : m - r;
  const long col = lon < 0 ? m - c : c;
  std::ifstream in(file, std::ios::binary);
  unsigned char b[2];
  if (!in.seekg(2 * (row * n + col)) || !in.read(reinterpret_cast<char*>(b), 2))
    return kNoElevation;
  return static_cast<int16_t>((b[0] << 8) | b[1]);
}

}  // namespace hx

#include "model/elevation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "tests/support/tempenv.h"

namespace hx::test {
namespace {

// A tile of every sample 123 sits in the folder: a position off the earth must not read it (nor any file
// whose name it would make).
TEST(SrtmElevation, PositionsOffTheEarthReadNothing) {
  TempEnv env;
  std::string tile;
  for (int i = 0; i < 1201 * 1201; ++i)
    tile += std::string("\x00\x7B", 2);
  env.writeFile("srtm/N50E014.hgt", tile);
  const std::string folder = env.path("srtm").string();
  EXPECT_EQ(srtmElevation(folder, 50.5L, 14.5L), 123);
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  struct Case {
    long double lat, lon;
  } cases[] = {{90.5L, 14.5L}, {-91, 14.5L}, {50.5L, 180.5L}, {50.5L, -181},
               {nan, 14.5L},   {50.5L, nan}, {inf, 14.5L},    {50.5L, -inf}};
  for (const Case& c : cases) {
    // The tile such a position would name is there too, so only the check keeps it from being read.
    if (std::isfinite(c.lat) && std::isfinite(c.lon))
      env.writeFile("srtm/" + srtmTileName(c.lat, c.lon), tile);
  }
  for (const Case& c : cases)
    EXPECT_EQ(srtmElevation(folder, c.lat, c.lon), kNoElevation) << double(c.lat) << " " << double(c.lon);
  EXPECT_EQ(srtmElevation(folder, 0, 0), kNullPositionElevation);
}

}  // namespace
}  // namespace hx::test

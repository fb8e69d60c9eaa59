#include "core/coord/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace hx {
namespace {

TEST(CoordDistance, ReferenceDistancesAndAzimuths) {
  struct {
    long double lat1, lon1, lat2, lon2;
    long double km, kmTol, az, azTol;
  } cases[] = {
      {50, 14, 50, 15, 71.695L, 0.0005L, 89.617L, 0.0005L},
      // Vincenty's own example, Flinders Peak to Buninyong.
      {-37.95103342L, 144.42486789L, -37.65282114L, 143.92649554L, 54.972271L, 1e-6L, 306.868158L, 1e-5L},
      {50, 15, 50, 14, 71.695L, 0.0005L, 270.383L, 0.0005L},
      {0, 0, 0, 10, 1113.1949079L, 1e-6L, 90, 1e-9L},  // along the equator
      {0, 10, 0, 0, 1113.1949079L, 1e-6L, 270, 1e-9L},
      {10, 20, -10, 20, 2211.956L, 0.5L, 180, 1e-9L},  // due south
      // Long lines, as GeographicLib's inverse solution has them.
      {50.08L, 14.42L, -33.87L, 151.21L, 16080.9241489L, 1e-6L, 79.1178605L, 1e-6L},
      {48.4339065L, 57.9850542L, -64.6087392L, 68.3915884L, 12567.0404020L, 1e-6L, 175.1441125L, 1e-6L},
      {40.64L, -73.78L, 1.36L, 103.99L, 15347.5129405L, 1e-6L, 3.3057735L, 1e-6L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << double(c.lat1) << "," << double(c.lon1) << " -> " << double(c.lat2)
                                    << "," << double(c.lon2));
    long double az = -1;
    EXPECT_NEAR(CoordDistance(c.lat1, c.lon1, c.lat2, c.lon2, az), c.km, c.kmTol);
    EXPECT_NEAR(az, c.az, c.azTol);
  }
}

// Points the iteration cannot handle as written: never NaN, always a plausible distance and 0 <= azimuth <
// 360.
TEST(CoordDistance, FiniteForCoincidentEquatorialAndAntipodalPoints) {
  struct {
    long double lat1, lon1, lat2, lon2;
    long double km, kmTol;
  } cases[] = {
      {50, 14, 50.0000005L, 14.0000005L, 0, 0},  // closer than 1e-6 degrees
      {0, 0, 0, 360, 0, 1e-6L},                  // the same point the long way round
      {90, 0, 90, 50, 0, 1e-6L},                 // the pole under two longitudes
      {0, 0, 0, 179.5L, 19981.0L, 60},           // on the equator, nearly antipodal
      {0, 0, 0, 180, 20003.93L, 25},             // antipodal on the equator
      {0, 0, 0.5L, 179.7L, 19936.289L, 60},      // a classic non-converging pair
      {10, 20, -10, -160, 20000, 60},            // antipodal off the equator
      {-45, 0, 45, 179.9L, 19994, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << double(c.lat1) << "," << double(c.lon1) << " -> " << double(c.lat2)
                                    << "," << double(c.lon2));
    long double az = -1;
    long double d = CoordDistance(c.lat1, c.lon1, c.lat2, c.lon2, az);
    ASSERT_TRUE(std::isfinite(d));
    ASSERT_TRUE(std::isfinite(az));
    EXPECT_NEAR(d, c.km, c.kmTol);
    EXPECT_GE(az, 0);
    EXPECT_LT(az, 360);
    if (c.km == 0) {
      EXPECT_EQ(az, 0);
    }
  }
}

// Distances from a fixed start point give CoordDistance's results to the last bit, also in its special cases.
TEST(CoordDistance, FromAFixedPointGivesTheSameResults) {
  const long double starts[][2] = {{50.1L, 14.2L}, {0, 0}, {90, 0}, {-45, 0}, {10, 20}};
  const long double ends[][2] = {{50.1L, 14.2L}, {50.1000004L, 14.2L}, {51, 15},        {0, 360},
                                 {90, 50},       {0, 179.5L},          {0, 180},        {0.5L, 179.7L},
                                 {-10, -160},    {45, 179.9L},         {-33.9L, 151.2L}};
  for (const auto& s : starts) {
    const TDistanceFrom from(s[0], s[1]);
    for (const auto& e : ends) {
      long double az1 = -1, az2 = -2;
      const long double d1 = CoordDistance(s[0], s[1], e[0], e[1], az1);
      const long double d2 = from.To(e[0], e[1], az2);
      EXPECT_EQ(d1, d2) << double(s[0]) << "," << double(s[1]) << " -> " << double(e[0]) << ","
                        << double(e[1]);
      EXPECT_EQ(az1, az2);
    }
  }
}

TEST(CoordDistance4, SphericalAndClampedNearAntipodes) {
  EXPECT_NEAR(CoordDistance4(50, 14, 50, 15), 71.475L, 0.0005L);
  EXPECT_EQ(CoordDistance4(50, 14, 50, 14), 0);
  EXPECT_EQ(CoordDistance4(50.0812345678L, 14.4212345678L, 50.0812345678L, 14.4212345678L), 0);
  EXPECT_NEAR(CoordDistance4(0, 0, 0, 1e-7L), 6371.1L * 1e-7L * std::numbers::pi_v<long double> / 180,
              1e-12L);
  long double antipode = CoordDistance4(10, 20, -10, -160);
  ASSERT_TRUE(std::isfinite(antipode));
  EXPECT_NEAR(antipode, 6371.1L * std::numbers::pi_v<long double>, 1e-3L);
}

TEST(ProjectPoint, InvertsCoordDistance) {
  struct {
    long double lat1, lon1, lat2, lon2;
  } cases[] = {
      {50.08L, 14.42L, 40.42L, -3.70L},      // Prague to Madrid
      {50.08L, 14.42L, 50.09L, 14.43L},      // a short hop
      {-37.95L, 144.42L, -37.65L, 143.93L},  // southern hemisphere
      {50.08L, 14.42L, -33.87L, 151.21L},    // beyond a quarter of the globe (Sydney)
      {60, 10, -20, 120},                    // beyond a quarter of the globe, eastward
      {0, 0, 0, 10},                         // along the equator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << double(c.lat2) << "," << double(c.lon2));
    long double az = 0;
    long double d = CoordDistance(c.lat1, c.lon1, c.lat2, c.lon2, az);
    long double lat = 0, lon = 0;
    ProjectPoint(c.lat1, c.lon1, az, d, lat, lon);
    // 1e-8 degrees is about a millimetre.
    EXPECT_NEAR(lat, c.lat2, 1e-8L);
    EXPECT_NEAR(lon, c.lon2, 1e-8L);
  }
}

TEST(ProjectPoint, ZeroDistanceAndTheDirectExample) {
  long double lat = 0, lon = 0;
  ProjectPoint(50.08L, 14.42L, 123, 0, lat, lon);
  EXPECT_NEAR(lat, 50.08L, 1e-12L);
  EXPECT_NEAR(lon, 14.42L, 1e-12L);
  ProjectPoint(-37.95103342L, 144.42486789L, 306.868158L, 54.972271L, lat, lon);
  EXPECT_NEAR(lat, -37.65282114L, 1e-7L);
  EXPECT_NEAR(lon, 143.92649554L, 1e-7L);
}

TEST(AzimutDirection, EightSectorsLowerBoundIncluded) {
  struct {
    long double az;
    int sector;
  } cases[] = {{0, 0},      {22.4L, 0},  {22.5L, 1},  {67.5L, 2},  {112.5L, 3}, {157.5L, 4}, {202.5L, 5},
               {247.5L, 6}, {292.5L, 7}, {337.4L, 7}, {337.5L, 0}, {359.9L, 0}, {-10, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(AzimutDirection(c.az), c.sector) << double(c.az);
}

TEST(LLtoUTM, ZonesBandsAndValues) {
  struct {
    bool force;
    long double lat, lon;
    int zone;
    char band;
    double northing, easting;  // 0: not checked
  } cases[] = {
      {false, 50, 14, 33, 'U', 5539109.815, 428333.552},
      {false, 50.08L, 14.42L, 33, 'U', 5547686.620, 458502.237},
      {false, -33.87L, 151.21L, 56, 'H', 6250816.398, 334435.706},
      {false, 60, 5, 32, 'V', 6658157.202, 276979.926},   // the Norwegian exception
      {false, 78, 10, 33, 'X', 8663320.201, 384085.475},  // Svalbard
      {false, 78, 5, 31, 'X', 0, 0},
      {false, 78, 25, 35, 'X', 0, 0},
      {false, 78, 35, 37, 'X', 0, 0},
      {false, 53, 0.5L, 31, 'U', 0, 0},
      {false, -3, -60, 21, 'M', 0, 0},
      {false, 84, 0, 31, 'Z', 0, 0},
      {false, -81, 0, 31, 'Z', 0, 0},
      {false, 0, -180, 1, 'N', 0, 0},
      {false, 0, 180, 1, 'N', 0, 0},
      {true, 50, -70, 33, 'U', 0, 0},
      {true, 60, 5, 33, 'V', 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << double(c.lat) << "," << double(c.lon) << (c.force ? " forced" : ""));
    TUtmPos utm;
    LLtoUTM(c.force, c.lat, c.lon, utm);
    EXPECT_EQ(utm.zone, c.zone);
    EXPECT_EQ(utm.band, c.band);
    if (c.northing != 0) {
      EXPECT_NEAR(utm.northing, c.northing, 0.1);
      EXPECT_NEAR(utm.easting, c.easting, 0.1);
    }
  }
}

TEST(UTMtoLL, RoundTripsNorthAndSouth) {
  struct {
    long double lat, lon;
  } cases[] = {{50.08L, 14.42L}, {-33.87L, 151.21L}, {-3, -60}, {78, 10}, {1, 1}, {-45.5L, 170.1L}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << double(c.lat) << "," << double(c.lon));
    TUtmPos utm;
    LLtoUTM(false, c.lat, c.lon, utm);
    long double lat = 0, lon = 0;
    UTMtoLL(utm, lat, lon);
    EXPECT_NEAR(lat, c.lat, 1e-6L);
    EXPECT_NEAR(lon, c.lon, 1e-6L);
  }
}

TEST(LLtoUTM, NoNumberOrAnyStoredZoneStaysDefined) {
  // Under UBSan a zone made from NaN or a zone of any stored value overflowed; the results are only numbers.
  TUtmPos utm;
  LLtoUTM(false, std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity(),
          utm);
  EXPECT_EQ(utm.zone, 33);
  utm.zone = std::numeric_limits<int>::min();
  long double lat = 0, lon = 0;
  UTMtoLL(utm, lat, lon);
  utm.zone = std::numeric_limits<int>::max();
  UTMtoLL(utm, lat, lon);
}

TEST(UTMtoTLR, PortalGridInHex) {
  std::string north, east;
  UTMtoTLR(5539109, 428333, north, east);
  EXPECT_EQ(north, "815e0a0");
  EXPECT_EQ(east, "7dfc9a0");
  EXPECT_EQ(PPtoHex(255), "00000ff");
  EXPECT_EQ(PPtoHex(2.5), "0000002");  // ties to even
  EXPECT_EQ(PPtoHex(3.5), "0000004");
  TUtmPos utm;
  utm.northing = 1300000.015625L;      // x 32 = 0.5
  utm.easting = -3700000 + 0.046875L;  // x 32 = 1.5
  TPortalPos pp;
  UtmToPP(utm, pp);
  EXPECT_EQ(pp.north, 0);
  EXPECT_EQ(pp.east, 2);
  // A value of the extended type just beside a tie rounds by its own bits, not by a double's: the difference
  // to the grid's origin, 1000000 + 1/64 + 2^-40 m, is a tie once rounded to a double.
  const long double beside = std::ldexp(1.0L, -40);
  UTMtoTLR(2300000.015625L + beside, 1000000.015625L - 3700000 - beside, north, east);
  EXPECT_EQ(north, "1e84801");  // 32000000.5 and a little
  EXPECT_EQ(east, "1e84800");   // 32000000.5 less a little
}

TEST(NullAndSameCoord, Tolerances) {
  EXPECT_TRUE(isNullCoord(0, 0));
  EXPECT_TRUE(isNullCoord(1e-6L, -1e-6L));
  EXPECT_FALSE(isNullCoord(0, 1e-5L));
  EXPECT_TRUE(sameCoord(50, 14, 50.000009L, 13.999991L));
  EXPECT_FALSE(sameCoord(50, 14, 50.00002L, 14));
  EXPECT_FALSE(sameCoord(50, 14, 50, 14.00002L));
  EXPECT_FALSE(sameCoord(0, 14, 0, 14));  // two positions on the equator never count as the same
  EXPECT_TRUE(sameCoord(0, 14, 0.000002L, 14));
}

TEST(Modulus, WrapsNegativeValues) {
  EXPECT_DOUBLE_EQ(modulus(-1, 360), 359);
  EXPECT_DOUBLE_EQ(modulus(725, 360), 5);
  EXPECT_DOUBLE_EQ(ModAzimuth(-std::numbers::pi / 2), 3 * std::numbers::pi / 2);
}

}  // namespace
}  // namespace hx

/*
 * Checks the conversion between coordinate texts and degrees in both directions. The tests walk
 * tables of inputs and expected results. Where a parser writes through references, the outputs
 * start at a value no row expects, so a refused text passes only if the parser itself stored the
 * listed number. Formatted coordinates must match character for character, and one test sends them
 * through the parser and back.
 */
#include "core/coord/gpscoord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/util/numbers.h"
#include "tests/support/formatsettings_fixture.h"

namespace hx {
namespace {

constexpr long double kTol = 1e-9L;

// When ok is false, x and y are what the outputs hold after the refusal. The ParseCoordStr table
// reads one number, so its y stays 0 and is not compared.
struct ParseCase {
  const char* text;
  bool ok;
  long double x;
  long double y;
};

// Every input form the parser accepts, and the forms it refuses.
TEST(ParseWgsStr, InputForms) {
  const long double dm12 = 12 + 34.567L / 60, dm45 = 45 + 12.345L / 60;
  const ParseCase cases[] = {
      {"N50°12.345' E014°23.456'", true, 50.20575L, 14 + 23.456L / 60},
      {"n50°12.345' e014°23.456'", true, 50.20575L, 14 + 23.456L / 60},
      {"N 50° 12.345´ E 14° 23.456´", true, 50.20575L, 14 + 23.456L / 60},
      {"50.12345 14.6789", true, 50.12345L, 14.6789L},
      {"50.12345,14.6789", true, 50.12345L, 14.6789L},
      {"50,12345 14,6789", true, 50.12345L, 14.6789L},
      {"50.12345, 14.6789", true, 50.12345L, 14.6789L},
      {"  50.12345   14.6789  ", true, 50.12345L, 14.6789L},
      {"S 12° 34.567 W 045° 12.345", true, -dm12, -dm45},
      {"s12 34.567 w45 12.345", true, -dm12, -dm45},
      {"12.5S 45.5W", true, -12.5L, -45.5L},
      {"50.5 N 14.5 E", true, 50.5L, 14.5L},
      {"-12.5 -45.5", true, -12.5L, -45.5L},
      {"50°12'20.7\"N 14°23'27.4\"E", true, 50 + 12 / 60.0L + 20.7L / 3600, 14 + 23 / 60.0L + 27.4L / 3600},
      {"50.5 14.5 33.3 44.4", true, 50.5L, 14.5L},  // text after the second coordinate is ignored
      {"95.5 14.5", true, 95.5L, 14.5L},            // one range for both coordinates
      {"abc ??? def", true, 0, 0},
      {"???", true, 0, 0},
      {"50 30 14 30", false, 0, 0},  // no decimal part in the first coordinate: never split
      {"50.5", false, 0, 0},
      {"", false, 0, 0},
      {"hello world", false, 0, 0},
      {"200.5 14.5", false, 200.5L, 0},
      {"50.5 1.2.3", false, 50.5L, 0},  // the first value stays when only the second fails
      {"50.5 400", false, 50.5L, 0},    // 400 is the reader's failure value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    long double x = -1, y = -1;
    EXPECT_EQ(ParseWgsStr(c.text, x, y), c.ok);
    EXPECT_NEAR(x, c.x, kTol);
    EXPECT_NEAR(y, c.y, kTol);
  }
}

// A space ends a part, and later parts count as minutes and seconds: "50 12 20.7" is 50 + 12/60 +
// 20.7/3600 = 50.20575. The sign or letter covers the whole sum, so "-12 30" is -12.5 and not
// -11.5. The limit of 180 is inclusive on both sides.
TEST(ParseCoordStr, DegreesMinutesSecondsAndRange) {
  const ParseCase cases[] = {
      {"50 12.345", true, 50.20575L, 0},
      {"50 12 20.7", true, 50 + 12 / 60.0L + 20.7L / 3600, 0},
      {"-12 30", true, -12.5L, 0},
      {"W 12 30", true, -12.5L, 0},
      {"N50 12.345", true, 50.20575L, 0},
      {"50°12.345", false, 5012.345L, 0},  // symbols are dropped without ending a part
      {"180", true, 180, 0},
      {"-180", true, -180, 0},
      {"181", false, 181, 0},  // stored although out of range
      {"12.3.4", false, 0, 0},
      {"", false, 0, 0},
      {"50 ", false, 0, 0},  // an empty last part does not convert
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    long double v = -1;
    EXPECT_EQ(ParseCoordStr(c.text, v), c.ok);
    EXPECT_NEAR(v, c.x, kTol);
  }
}

struct FormatCase {
  long double x;
  long double y;
  const char* text;
};

// Degrees are padded to two digits for x and three for y, while minutes get three decimals and no
// padding. Only a pair of zeros reads as no coordinate. For -0.5 the whole degrees are 0, so the
// letter S alone carries the sign.
TEST(FormatCoordNum, DisplayForm) {
  const FormatCase cases[] = {
      {50.20575L, 14.3909333L, "N50°12.345' E014°23.456'"},
      {-33.5L, -70.25L, "S33°30.000' W070°15.000'"},
      {50.0916667L, 8.25L, "N50°5.500' E008°15.000'"},
      {0, 0, "???"},
      {0, 14.5L, "N00°0.000' E014°30.000'"},
      {50.9999999L, 14, "N51°0.000' E014°0.000'"},  // minutes never read 60.000
      {-0.5L, -179.99999999L, "S00°30.000' W180°0.000'"},
      {5.00001L, 120.123456L, "N05°0.001' E120°7.407'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatCoordNum(c.x, c.y), c.text);
  }
}

// Scripts and stored texts can hand over any number; whole degrees beyond an int still print as they are.
TEST(FormatCoordNum, NumbersFarOutOfRange) {
  EXPECT_EQ(FormatCoordNum(3e9L, -5e9L), "N3000000000°0.000' W5000000000°0.000'");
  EXPECT_EQ(FormatCoordNum(-1e12L, 14.5L), "S1000000000000°0.000' E014°30.000'");
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  for (long double v : {nan, inf, -inf, 1e300L})
    EXPECT_FALSE(FormatCoordNum(v, 14.5L).empty());
  int d = 7;
  long double m = -1;
  // The degrees come back in an int, so values outside its range stop at the nearest limit, and
  // 5e9 leaves no minutes. NaN gives 0 degrees.
  DegToMin(5e9L, d, m);
  EXPECT_EQ(d, std::numeric_limits<int>::max());
  EXPECT_EQ(m, 0);
  DegToMin(-5e9L, d, m);
  EXPECT_EQ(d, std::numeric_limits<int>::min());
  DegToMin(nan, d, m);
  EXPECT_EQ(d, 0);
}

// Equal texts require that the binary error of parsing does not move the minutes to another
// thousandth. The last text also needs its W kept although the whole degrees are 0.
TEST(FormatCoordNum, ParsesBackToTheSameText) {
  for (const char* text :
       {"N50°12.345' E014°23.456'", "S33°30.000' W070°15.000'", "N05°0.001' W000°0.999'"}) {
    long double x = 0, y = 0;
    ASSERT_TRUE(ParseWgsStr(text, x, y)) << text;
    EXPECT_EQ(FormatCoordNum(x, y), text);
  }
}

TEST(FormatCoord, ReadsDecimalTextsWithZeroForGarbage) {
  EXPECT_EQ(FormatCoord("50.20575", "14.3909333"), "N50°12.345' E014°23.456'");
  EXPECT_EQ(FormatCoord("-33.5", "-70.25"), "S33°30.000' W070°15.000'");
  EXPECT_EQ(FormatCoord("x", "14.5"), "N00°0.000' E014°30.000'");
  EXPECT_EQ(FormatCoord("abc", ""), "???");
  EXPECT_EQ(FormatCoord("50,5", "14.5"), "N00°0.000' E014°30.000'");  // '.' is the only decimal point
}

TEST(DegreesAndMinutes, SplitRoundAndJoin) {
  struct {
    long double deg;
    int d;
    long double m;
  } split[] = {{50.20575L, 50, 12.345L}, {-12.5L, -12, 30}, {-0.5L, 0, 30}, {50.9999999L, 51, 0}, {0, 0, 0}};
  for (const auto& c : split) {
    int d = 99;
    long double m = -1;
    DegToMin(c.deg, d, m);
    EXPECT_EQ(d, c.d) << static_cast<double>(c.deg);
    EXPECT_NEAR(m, c.m, 1e-9L) << static_cast<double>(c.deg);
  }
  EXPECT_NEAR(DegRound(50.2057512L), 50.20575L, 1e-12L);
  EXPECT_NEAR(MinToDeg(12, 30), 12.5L, 1e-15L);
  // A minus on either argument makes the whole result negative, so (12, -30) is -12.5 and not
  // 11.5. Below one degree it must be on the minutes, since an int 0 has no sign.
  EXPECT_NEAR(MinToDeg(-12, 30), -12.5L, 1e-15L);
  EXPECT_NEAR(MinToDeg(12, -30), -12.5L, 1e-15L);
  EXPECT_NEAR(MinToDeg(0, -30), -0.5L, 1e-15L);
}

// Each range includes its lower end only, so 90 becomes -90 and 180 becomes -180. Latitude wraps
// by 180 without mirroring at the pole: 91 gives -89, not 89.
TEST(ValidLatLon, WrapIntoHalfOpenRanges) {
  struct {
    long double in;
    long double lat;
    long double lon;
  } cases[] = {
      {0, 0, 0},      {45, 45, 45},    {90, -90, 90},   {91, -89, 91},  {-91, 89, -91},
      {180, 0, -180}, {190, 10, -170}, {-181, -1, 179}, {540, 0, -180}, {-90, -90, -90},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(validlat(c.in), c.lat, 1e-12L) << static_cast<double>(c.in);
    EXPECT_NEAR(validlon(c.in), c.lon, 1e-12L) << static_cast<double>(c.in);
  }
}

}  // namespace
// The stored coordinate texts read to the same bits as strtofl, under either decimal separator of the user.
TEST(StoredCoordNum, SameNumberAsStrtofl) {
  // Some of these have more digits than a 64-bit integer holds, others a stray sign, space, letter
  // or second point. No result is listed, because strtofl decides each one.
  std::vector<std::string> texts = {"50.123456",
                                    "-14.5",
                                    "0",
                                    "-0",
                                    "0.000001",
                                    "180",
                                    "-179.999999",
                                    "50.",
                                    ".5",
                                    "-.5",
                                    "007.25",
                                    "1234567890123456789",
                                    "1.234567890123456789",
                                    "12345678901234567890",
                                    "0.1234567890123456789012",
                                    "",
                                    "-",
                                    ".",
                                    "1.2.3",
                                    " 50.5",
                                    "50.5 ",
                                    "+50.5",
                                    "1e3",
                                    "50,5",
                                    "N50.5",
                                    "9999999999999999999.5"};
  std::mt19937_64 rng(5);
  for (int i = 0; i < 2000; ++i) {
    // Zero digits are possible, which leaves a text such as "50." ending in its point.
    std::uniform_int_distribution<int> sign(0, 1), whole(0, 180), digits(0, 12);
    std::string t = (sign(rng) ? "-" : "") + std::to_string(whole(rng)) + ".";
    for (int d = digits(rng); d > 0; --d)
      t += static_cast<char>('0' + rng() % 10);
    texts.push_back(t);
  }
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = ",";
  TFormatSettings empty = TFormatSettings::Invariant();
  empty.DecimalSeparator = "";
  for (const TFormatSettings& settings : {TFormatSettings::Invariant(), comma, empty}) {
    test::ScopedFormatSettings scope(settings);
    for (const std::string& t : texts) {
      const double want = strtofl(t), got = StoredCoordNum(t);
      // Compared as bytes because == would accept 0 for -0.
      EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0)
          << "'" << t << "' separator '" << settings.DecimalSeparator << "': " << got << " != " << want;
    }
  }
}

}  // namespace hx

/*
 * Checks number texts, display forms, stored and foreign date formats, and time-zone conversion,
 * mostly by tables of an input and its exact answer. Dates are day counts with the time as a
 * fraction, so 1.0 / 24 is an hour. Everything that depends on the user's format settings, the
 * machine's zone or the current time runs under scoped replacements, which must stay alive while
 * the function under test is called. Where a zone's offset has to be added, results are compared
 * within 1e-9 of a day, under a tenth of a millisecond.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <stdexcept>
#include <vector>

#include "core/util/dates.h"
#include "core/util/numbers.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/tempenv.h"

using namespace hx;

namespace {
const TFormatSettings kInvariant = TFormatSettings::Invariant();
const TFormatSettings kDe = test::GermanFormatSettings();
}  // namespace

// A point is read as the decimal separator under both settings, a comma only under the German one:
// "1,5" is 1.5 there and 0 under the invariant. Text that is no number reads 0.
TEST(Numbers, StoredFormIgnoresLocale) {
  struct Case {
    const char* text;
    double inv, de;
  } cases[] = {
      {"1.5", 1.5, 1.5},    {"1,5", 0, 1.5}, {"-0.25", -0.25, -0.25},
      {"1E-5", 1e-5, 1e-5}, {"", 0, 0},      {"abc", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(strtofl(c.text, kInvariant), c.inv) << c.text;
    EXPECT_DOUBLE_EQ(strtofl(c.text, kDe), c.de) << c.text;
  }
  // fltostr takes no settings, so German ones are made current to show that its output keeps the
  // point all the same.
  test::ScopedFormatSettings german(kDe);
  EXPECT_EQ(fltostr(0.1), "0.1");
  EXPECT_EQ(fltostr(1e-5), "1E-5");
  // Fifteen significant digits are written: two before the point and thirteen behind it.
  EXPECT_EQ(fltostr(-52.123456789012345), "-52.1234567890123");
  for (double v : {0.1, 1e-5, 52.1234567, 1e20, -3.0})
    EXPECT_DOUBLE_EQ(strtofl(fltostr(v)), v);
  EXPECT_EQ(DistanceToStr(12.345), "12.3");
}

TEST(Numbers, DisplayForms) {
  EXPECT_EQ(MinutesToString(59), "0:59");
  EXPECT_EQ(MinutesToString(0), "0:00");
  // Hours do not wrap at a day: 1500 minutes are 25 * 60.
  EXPECT_EQ(MinutesToString(1500), "25:00");

  // The next unit starts only above 1024 of the former one: 1048576 bytes are still "1024 KB", one
  // byte more is "1 MB". Zero leaves no digit at all, just the blank and the unit.
  struct Case {
    std::int64_t size;
    const char* want;
  } sizes[] = {
      {0, " B"},         {1024, "1024 B"},        {1536, "1.5 KB"},       {1048576, "1024 KB"},
      {1048577, "1 MB"}, {1073741824, "1024 MB"}, {1610612736, "1.5 GB"},
  };
  for (const auto& c : sizes)
    EXPECT_EQ(FormatByteSize(c.size, kInvariant), c.want) << c.size;
  EXPECT_EQ(FormatByteSize(1536, kDe), "1,5 KB");

  EXPECT_DOUBLE_EQ(LenToGUI(1.609344, 1), 1.0);
  EXPECT_DOUBLE_EQ(GUIToLen(1.0, 1), 1.609344);
  EXPECT_DOUBLE_EQ(LenToGUI(5.0, 0), 5.0);
  EXPECT_EQ(LenToStr(1), "mi");
  EXPECT_EQ(LenToStr(0), "km");
}

// Holds the zone at UTC and the clock at 15:30 on 10 March 2024, so that answers meaning "today"
// or "now" have a known value and local time equals UTC.
class DatesTest : public ::testing::Test {
 protected:
  test::ScopedTimeZone tz_{"UTC"};
  test::FixedClock clock_{2024, 3, 10, 15, 30, 0};
  const TDateTime today_ = EncodeDate(2024, 3, 10);
};

TEST_F(DatesTest, StoredDatesAndTimes) {
  EXPECT_EQ(geodate(0), "0");
  EXPECT_EQ(geodate(EncodeDateTime(2023, 5, 17, 23, 59, 0, 0)), "20230517");
  EXPECT_EQ(ReGeoDate(20240229), EncodeDate(2024, 2, 29));
  // Seven digits are no stored date and give 0. That differs from the eight-digit 20231301 below,
  // which has the right length but an impossible month.
  EXPECT_EQ(ReGeoDate(2024022), 0);
  EXPECT_EQ(ReGeoDate(0), 0);
  EXPECT_DOUBLE_EQ(ReGeoDate(20231301), today_ + EncodeTime(15, 30, 0, 0));  // impossible: now
  // Parts that are not numeric are replaced one by one: a month "xx" becomes 1, a year "abcd"
  // becomes 2000. A text of nine characters is refused as a whole with 0.
  EXPECT_EQ(ReGeoDate4("2023xx01"), EncodeDate(2023, 1, 1));
  EXPECT_EQ(ReGeoDate4("abcd0102"), EncodeDate(2000, 1, 2));
  EXPECT_EQ(ReGeoDate4("202301011"), 0);
  EXPECT_DOUBLE_EQ(ReGeoTime(2460), 0);
  EXPECT_DOUBLE_EQ(ReGeoTime(930), EncodeTime(9, 30, 0, 0));
  // Minute 99 is out of range and counts as 0 while the hour 23 is kept.
  EXPECT_DOUBLE_EQ(ReGeoTime(2399), EncodeTime(23, 0, 0, 0));
}

// The stored date text is the calendar date DecodeDateTime gives (its millisecond rounding carries a time
// just before midnight into the next day), for every kind of value, those next to midnight most of all.
TEST(StoredDate, IsTheDecodedDateEverywhere) {
  // Builds the expected text from DecodeDateTime, independently of geodate. Zero is the "no date"
  // value, and years that do not have four digits go through FormatDateTime instead.
  auto decoded = [](TDateTime v) -> std::string {
    if (v == 0)
      return "0";
    DateTimeParts p = DecodeDateTime(v);
    if (p.year < 1000 || p.year > 9999)
      return FormatDateTime("yyyymmdd", v, TFormatSettings::Invariant());
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", p.year, p.month, p.day);
    return buf;
  };
  std::vector<TDateTime> values = {
      1e-300,    0.5, 1,    -0.5,         -1.25,    -693594.0, -693594.5, 2958465.0,      2958465.9999,
      2958466.0, 1e9, -1e9, std::nan(""), HUGE_VAL, -36522.0,  -36522.5,  2958465.0 - 0.5};
  for (TDateTime day : {1.0, 36526.0, 45000.0, 109574.0, 2958464.0}) {
    // Around the end of the day: the last millisecond and a half, and the doubles on either side of it.
    for (double ms : {0.0, 0.25, 0.4999, 0.5, 0.5001, 1.0, 1.4999, 1.5, 1.5001, 2.0, 3.0}) {
      // With ms = 0.4999 the time of day is 86399999.5001 ms, which rounds to 86400000 and so
      // belongs to the next day; with 0.5001 it rounds down and stays.
      const TDateTime v = day + 1 - ms / kMSecsPerDay;
      values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 1e9)});
    }
    values.insert(values.end(), {std::nextafter(day + 1, 0.0), day, std::nextafter(day, 1e9), day + 0.5});
  }
  // The seed is fixed, so each run tests the same values.
  uint64_t x = 88172645463325252ull;  // xorshift: spread over the whole range of dates
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // The remainder divided by 1e6 lies between 0 and 3000000, so the dates run from day -20000 to
    // just below 2980000, on both sides of day zero and past the end of year 9999 (2958465).
    values.push_back(static_cast<double>(x % 3000000000000ull) / 1e6 - 20000.0);
  }
  // Seventeen digits identify a double exactly, so a failing value can be taken from the message
  // and tried again.
  for (TDateTime v : values)
    EXPECT_EQ(geodate(v), decoded(v)) << std::setprecision(17) << v;
}

// Seconds and the zone suffix are ignored: 08:30:59.999+02:00 reads as 08:30. An impossible day
// such as 30 February gives today's date without the time.
TEST_F(DatesTest, XmlDate) {
  struct Case {
    const char* text;
    TDateTime want;
  } cases[] = {
      {"2023-05-17T08:30:00Z", EncodeDateTime(2023, 5, 17, 8, 30, 0, 0)},
      {"2023-05-17T08:30:59.999+02:00", EncodeDateTime(2023, 5, 17, 8, 30, 0, 0)},
      {"2023-05-17", EncodeDate(2023, 5, 17)},
      {"2023-02-30", EncodeDate(2024, 3, 10)},
      {"2023-05-17T24:00", EncodeDate(2023, 5, 18)},  // ISO 8601's end of the day
      {"2023-12-31T24:00:00", EncodeDate(2024, 1, 1)},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(xmldate(c.text), c.want) << c.text;
  // An impossible time throws, unlike an impossible day. Hour 24 is accepted only as the exact end
  // of a day, so 24:30 is refused.
  for (const char* bad : {"2023-05-17T25:00", "2023-05-17T10:60", "2023-05-17T24:30"})
    EXPECT_THROW(xmldate(bad), EConvertError) << bad;
}

// Where xmldate falls back to today or throws, this variant gives 0. The end of 9999-12-31 would
// be the first day of year 10000, so it is no date either.
TEST_F(DatesTest, DatesFromOutsideThatCannotBeAreNoDate) {
  struct Case {
    const char* text;
    TDateTime want;
  } cases[] = {
      {"2023-05-17T08:30:00Z", EncodeDateTime(2023, 5, 17, 8, 30, 0, 0)},
      {"2023-12-31T24:00:00", EncodeDate(2024, 1, 1)},
      {"9999-12-31T23:59", EncodeDateTime(9999, 12, 31, 23, 59, 0, 0)},
      {"0000-00-00", 0},
      {"2023-02-30", 0},
      {"9999-12-31T24:00:00", 0},
      {"2023-05-17T25:00", 0},
      {"2023-05-17T10:60", 0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(xmldateOrZero(c.text), c.want) << c.text;
}

// The separator decides the order: points mean day first, slashes month first. With dashes a
// leading four-digit year is year first, otherwise the day leads. Two-digit years fall in either
// century: 23 is 2023 and 98 is 1998.
TEST_F(DatesTest, WebPageDates) {
  struct Case {
    const char* text;
    TDateTime want;
  } cases[] = {
      {"12.05.2023", EncodeDate(2023, 5, 12)},
      {"05/12/2023", EncodeDate(2023, 5, 12)},
      {"12 May 23", EncodeDate(2023, 5, 12)},
      {"2023-05-12", EncodeDate(2023, 5, 12)},
      {"May 12 2023", EncodeDate(2023, 5, 12)},
      {"12-05-98", EncodeDate(1998, 5, 12)},
      {"3 days ago", today_ - 3},
      {"Today", today_},
      {"Yesterday", today_ - 1},
      {"  ", 0},
      {"31/12/2023", today_},  // month 31: impossible
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(decodedateid(c.text), c.want) << c.text;
}

// The answer is hour * 100 + minute without leading zeros: 9:30 PM is 21 * 100 + 30, and 12:05 AM
// is 0 * 100 + 5, hence "5". A full date with points is not taken for a time, and the search goes
// on behind it.
TEST_F(DatesTest, LogTimes) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"found at 9:30 PM", "2130"}, {"found 12:05 AM", "5"},        {"found 9:30:15", "930"},
      {"found at 14.05.2023", "0"}, {"at 23:15.", "2315"},          {"12:30pm!", "1230"},
      {"no time here", "0"},        {"on 1.1.2023 at 7.45", "745"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetLogTime(c.text), c.want) << c.text;
}

TEST_F(DatesTest, FileTime) {
  test::TempEnv env;
  auto file = env.writeFile("a.txt", "x");
  std::chrono::sys_seconds noon =
      std::chrono::sys_days{std::chrono::year(2022) / 6 / 1} + std::chrono::hours(12);
  auto when = std::chrono::file_clock::from_sys(noon);
  std::filesystem::last_write_time(file, when);
  EXPECT_NEAR(GetFileTime(file), EncodeDateTime(2022, 6, 1, 12, 0, 0, 0), 1e-9);
  {
    test::ScopedTimeZone berlin("Europe/Berlin");
    // The offset is the one valid at the file's own date: June is UTC+2 in Berlin, though the
    // clock stands in March, when it is UTC+1.
    EXPECT_NEAR(GetFileTime(file), EncodeDateTime(2022, 6, 1, 14, 0, 0, 0), 1e-9);
  }
  EXPECT_EQ(GetFileTime(env.root() / "missing"), 0);
}

TEST(TimeZones, MachineOffsetFollowsTheClockAndZone) {
  test::ScopedTimeZone berlin("Europe/Berlin");
  {
    test::FixedClock summer(2024, 7, 1, 12);
    EXPECT_EQ(TimeZoneBiasMinutes(), 120);
    EXPECT_NEAR(NowLocal(), EncodeDateTime(2024, 7, 1, 14, 0, 0, 0), 1e-9);
    // Day 1000 lies in 1902, but the offset added is the one valid at the clock's present moment,
    // two hours in July 2024, not that of the converted date.
    EXPECT_NEAR(UTCtoLocal(1000.0), 1000.0 + 2.0 / 24, 1e-12);
    EXPECT_NEAR(LocalToUTC(1000.0), 1000.0 - 2.0 / 24, 1e-12);
  }
  test::FixedClock winter(2024, 1, 1, 12);
  EXPECT_NEAR(GetYourTimezone(), 1.0 / 24, 1e-12);
  {
    // The same second again under another zone: the offset kept for that second must not be reused.
    test::ScopedTimeZone newYork("America/New_York");
    EXPECT_NEAR(NowLocal(), EncodeDateTime(2024, 1, 1, 7, 0, 0, 0), 1e-9);
  }
  EXPECT_NEAR(NowLocal(), EncodeDateTime(2024, 1, 1, 13, 0, 0, 0), 1e-9);
}

TEST(TimeZones, NamedZones) {
  auto dt = [](int y, int mo, int d, int h, int mi) { return EncodeDateTime(y, mo, d, h, mi, 0, 0); };
  // With a named zone the offset follows the converted date instead: New York is four hours behind
  // UTC in July and five in January.
  EXPECT_NEAR(UTCtoTimezone(dt(2024, 7, 1, 12, 0), "America/New_York"), dt(2024, 7, 1, 8, 0), 1e-9);
  EXPECT_NEAR(UTCtoTimezone(dt(2024, 1, 1, 12, 0), "America/New_York"), dt(2024, 1, 1, 7, 0), 1e-9);
  EXPECT_NEAR(TimezoneToUTC(dt(2024, 7, 1, 8, 0), "America/New_York"), dt(2024, 7, 1, 12, 0), 1e-9);
  // 02:30 happens twice on 27 Oct 2024 in Berlin: taken as standard time (UTC+1).
  EXPECT_NEAR(TimezoneToUTC(dt(2024, 10, 27, 2, 30), "Europe/Berlin"), dt(2024, 10, 27, 1, 30), 1e-9);
  // 02:30 does not exist on 31 Mar 2024: the moment of the change.
  EXPECT_NEAR(TimezoneToUTC(dt(2024, 3, 31, 2, 30), "Europe/Berlin"), dt(2024, 3, 31, 1, 0), 1e-9);
  EXPECT_THROW(UTCtoTimezone(0, "Mars/Olympus_Mons"), std::runtime_error);
}

TEST(TimeZones, RulesHoldPastTheLastListedClockChange) {
  // The zone files list the clock changes up to 2037; later years follow the rule written at their end.
  auto dt = [](int y, int mo, int d, int h, int mi) { return EncodeDateTime(y, mo, d, h, mi, 0, 0); };
  // Each row is checked in both directions. At 01:00 UTC on 31 October 2100 Prague goes back to
  // 02:00, an hour that occurs twice; the way back works because the later, standard reading is
  // taken.
  struct {
    const char* zone;
    TDateTime utc, local;
  } cases[] = {
      {"Europe/Prague", dt(2039, 3, 27, 1, 0), dt(2039, 3, 27, 3, 0)},
      {"Europe/Prague", dt(2100, 7, 1, 12, 0), dt(2100, 7, 1, 14, 0)},
      {"Europe/Prague", dt(2100, 10, 30, 23, 30), dt(2100, 10, 31, 1, 30)},
      {"Europe/Prague", dt(2100, 10, 31, 1, 0), dt(2100, 10, 31, 2, 0)},
      {"Europe/Prague", dt(2100, 1, 1, 12, 0), dt(2100, 1, 1, 13, 0)},
      {"America/New_York", dt(2275, 8, 24, 20, 33), dt(2275, 8, 24, 16, 33)},
      {"Australia/Sydney", dt(2100, 1, 15, 0, 0), dt(2100, 1, 15, 11, 0)},
      {"Australia/Sydney", dt(2100, 7, 15, 0, 0), dt(2100, 7, 15, 10, 0)},
      {"Europe/Dublin", dt(2100, 1, 15, 12, 0), dt(2100, 1, 15, 12, 0)},
      {"Europe/Dublin", dt(2100, 7, 15, 12, 0), dt(2100, 7, 15, 13, 0)},
      {"Africa/Casablanca", dt(2100, 7, 15, 12, 0), dt(2100, 7, 15, 13, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(UTCtoTimezone(c.utc, c.zone), c.local, 1e-9) << c.zone << " " << c.utc;
    EXPECT_NEAR(TimezoneToUTC(c.local, c.zone), c.utc, 1e-9) << c.zone << " " << c.local;
  }
  // Twice 02:30 on 30 Oct 2050 in Prague: standard time; 02:30 on 27 Mar 2050 never was: the change.
  EXPECT_NEAR(TimezoneToUTC(dt(2050, 10, 30, 2, 30), "Europe/Prague"), dt(2050, 10, 30, 1, 30), 1e-9);
  EXPECT_NEAR(TimezoneToUTC(dt(2050, 3, 27, 2, 30), "Europe/Prague"), dt(2050, 3, 27, 1, 0), 1e-9);
}

TEST(TimeZones, DatesBeforeTheEpochDayKeepTheirTimeOfDay) {
  // Before 1899-12-30 the day counts back and the fraction forward: the offset moves the time of day, not
  // the number.
  const TDateTime utc = EncodeDateTime(1899, 12, 27, 12, 0, 0, 0);
  // Noon on 27 December is -3.5, as the fraction counts forward from the start of the day; 07:00
  // is about -3.2917. Plainly subtracting 5/24 would give -3.7083, which means 17:00.
  const TDateTime newYork = EncodeDateTime(1899, 12, 27, 7, 0, 0, 0);
  ASSERT_LT(utc, 0);
  EXPECT_NEAR(UTCtoTimezone(utc, "America/New_York"), newYork, 1e-9);
  EXPECT_NEAR(TimezoneToUTC(newYork, "America/New_York"), utc, 1e-9);
  // Across the day and the epoch day itself: 1899-12-30 02:00 UTC is the evening before in New York.
  EXPECT_NEAR(UTCtoTimezone(EncodeDateTime(1899, 12, 30, 2, 0, 0, 0), "America/New_York"),
              EncodeDateTime(1899, 12, 29, 21, 0, 0, 0), 1e-9);
  // The way back changes the sign: 21:00 on 29 December is -1.875, and 02:00 on the 30th is 1/12.
  EXPECT_NEAR(TimezoneToUTC(EncodeDateTime(1899, 12, 29, 21, 0, 0, 0), "America/New_York"),
              EncodeDateTime(1899, 12, 30, 2, 0, 0, 0), 1e-9);
}

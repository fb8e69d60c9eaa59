/*
 * Pins down how the Delphi-style functions turn numbers, dates and times into text and back,
 * mostly through tables of input and expected result. Most calls pass their settings explicitly
 * (invariant, German or with a dollar sign), so the machine's locale has no say; one test instead
 * swaps the global settings to reach the overloads without that argument, and another reads them
 * from the environment. Dates are day counts from 30 December 1899 with the time as a fraction,
 * which the first calendar test establishes and the later date tests build on.
 */
#include "core/util/delphifmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/support/formatsettings_fixture.h"

using namespace hx;

namespace {

const TFormatSettings kInv = TFormatSettings::Invariant();

TFormatSettings Dollar() {
  TFormatSettings fs;
  fs.CurrencyString = "$";
  return fs;
}

}  // namespace

TEST(DelphiCalendar, EncodeDecodeRoundTripAndDelphiEdges) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
  TDateTime t;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, t));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, t));
  // Hour 24 is out of range; midnight belongs to the next day as hour 0.
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_THROW(EncodeDate(2023, 13, 1), EConvertError);

  DateTimeParts p = DecodeDateTime(EncodeDateTime(2023, 5, 7, 14, 5, 9, 45));
  // The parts are packed into one decimal number, 2023 * 10000 + 5 * 100 + 7, so that one
  // comparison covers all three.
  EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 20230507);
  EXPECT_EQ(p.hour * 10000 + p.minute * 100 + p.second, 140509);
  EXPECT_EQ(p.msec, 45);
  EXPECT_EQ(p.dayOfWeek, 1);  // Sunday

  // Before day 0 the date counts back and the fraction forward: -1.25 is 29 Dec 1899, 06:00.
  p = DecodeDateTime(-1.25);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 6);
  // Encoding must follow the same rule: 6 hours on day -1 is -1 - 0.25, not -1 + 0.25.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // A fraction a hair below midnight rounds to the next day rather than showing 24:00.
  p = DecodeDateTime(36526.0 - 1e-10);
  // 1e-10 of a day is about 9 microseconds, less than half a millisecond, so the time rounds up
  // and must carry into the date and here even into the year.
  EXPECT_EQ(p.year, 2000);
  EXPECT_EQ(p.hour, 0);

  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
}

TEST(DelphiFloatToStr, GeneralFormShortestWithDelphiExponent) {
  // Values are written with at most 15 significant digits, which turns 0.1 + 0.2 into 0.3. The
  // exponent form starts at 1E15 and below 0.0001: the 15-digit number and 0.0001 itself are still
  // written out.
  struct Case {
    long double v;
    const char* want;
  } cases[] = {
      {0.1, "0.1"},       {0, "0"},         {100, "100"},
      {-1.5, "-1.5"},     {1e-5, "1E-5"},   {2.5e-5, "2.5E-5"},
      {0.0001, "0.0001"}, {1e15, "1E15"},   {123456789012345.0, "123456789012345"},
      {1.5e20, "1.5E20"}, {-2e-7, "-2E-7"}, {1.0 / 3, "0.333333333333333"},
      {0.1 + 0.2, "0.3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStr(c.v, kInv), c.want) << static_cast<double>(c.v);
  EXPECT_EQ(FloatToStr(1.5L, test::GermanFormatSettings()), "1,5");
  EXPECT_EQ(FloatToStr(NAN, kInv), "NAN");
  EXPECT_EQ(FloatToStr(-INFINITY, kInv), "-INF");
}

TEST(DelphiStrToFloat, AcceptsOnlyDelphisNumberSyntax) {
  struct Case {
    const char* text;
    bool ok;
    double want;
  } cases[] = {
      {"1.5", true, 1.5},   {" 1.5 ", true, 1.5},  {"-.5", true, -0.5},   {"1.", true, 1},
      {"1E-5", true, 1e-5}, {"+2e3", true, 2000},  {"1,5", false, 0},     {"", false, 0},
      {"abc", false, 0},    {"1e", false, 0},      {"1.5x", false, 0},    {".", false, 0},
      {"1,000", false, 0},  {"1e-99999", true, 0}, {"1e99999", false, 0},
  };
  for (const auto& c : cases) {
    // The start value -42 appears in no row, so a call that reports success without storing a
    // result fails the comparison. That matters for "1e-99999", which underflows to an accepted 0,
    // while "1e99999" overflows and is rejected.
    long double v = -42;
    EXPECT_EQ(TryStrToFloat(c.text, v, kInv), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(static_cast<double>(v), c.want) << c.text;
    }
  }
  long double v;
  EXPECT_TRUE(TryStrToFloat("1,5", v, test::GermanFormatSettings()));
  EXPECT_DOUBLE_EQ(static_cast<double>(v), 1.5);
  // The point is the German thousands separator, and it is not accepted in input, just as "1,000"
  // is not with the invariant settings.
  EXPECT_FALSE(TryStrToFloat("1.5", v, test::GermanFormatSettings()));
  EXPECT_THROW(StrToFloat("x", kInv), EConvertError);
}

TEST(DelphiFormatFloat, Patterns) {
  struct Case {
    const char* pattern;
    // Most literals are doubles widened to long double, so they keep the double's error: 1.005
    // stays just below the half and rounds down, while 0.125 is exact and rounds up.
    long double v;
    // Sections are positive;negative;zero, and the choice looks at the rounded value: -0.01 under
    // "0.0" becomes zero and takes the third section. In exponent patterns the integer
    // placeholders set the mantissa's width, so "00.0e+000" writes 12345 as 12.3e+003. E+ always
    // shows a sign, E- only a minus.
    const char* want;
  } cases[] = {
      {"0.00", 1234.567, "1234.57"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", 999, "999"},
      {"#,##0", -1234, "-1,234"},
      {"#.##", 0.5, ".5"},
      {"0.00", 0.125, "0.13"},  // halves away from zero
      {"0.00", -0.125, "-0.13"},
      {"0.00", 1.005, "1.00"},  // 1.005 is really 1.00499999...
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 12345, "12345"},  // more digits than placeholders
      {"0.##", 1.5, "1.5"},
      {"0.##", 2, "2"},
      {"0.0#", 2, "2.0"},
      {"000", 7, "007"},
      {"000-000", 123456, "123-456"},
      {"0.0", -0.04, "0.0"},  // no sign on a value that rounds to zero
      {"#.## B", 0, " B"},    // '#' writes nothing for zero
      {"#.## KB", 1.5, "1.5 KB"},
      {"'Value: '0.0", 3.14159, "Value: 3.1"},
      {"\"#\"0", 5, "#5"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.0E-0", 0.00012, "1.2E-4"},
      {"0.0E-0", 12000, "1.2E4"},
      {"00.0e+000", 12345, "12.3e+003"},
      {"#,##0;(#,##0)", -1234, "(1,234)"},
      {"#,##0;(#,##0);zero", 0, "zero"},
      {"0.0;;zero", -0.01, "zero"},
      {"0.0;", -1.25, "-1.3"},  // empty negative section: the positive one with a sign
      {"", 0.1, "0.1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.pattern, c.v, kInv), c.want) << c.pattern << " " << static_cast<double>(c.v);
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, test::GermanFormatSettings()), "1.234,50");
}

TEST(DelphiFormatDateTime, Specifiers) {
  // 45 milliseconds tell the z forms apart: one z gives 45, the longer runs give 045.
  const TDateTime dt = EncodeDateTime(2023, 5, 7, 14, 5, 9, 45);  // a Sunday
  struct Case {
    const char* pattern;
    // An am/pm marker anywhere in the pattern switches the hour to the 12-hour clock, and its
    // letter case is kept. "dddddd" inserts the long date format of the settings, which for the
    // invariant ones includes the time and for the German ones below does not.
    const char* want;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2023-05-07 14:05:09"},
      {"YYYY-MM-DD HH:MM:SS", "2023-05-07 14:05:09"},  // m right after an hour is minutes
      {"d/m/yy", "7/5/23"},
      {"dddd, mmmm d", "Sunday, May 7"},
      {"ddd mmm", "Sun May"},
      {"h:mm am/pm", "2:05 pm"},
      {"hh:mm AM/PM", "02:05 PM"},
      {"h a/p", "2 p"},
      {"hh:nn ampm", "02:05 PM"},
      {"z|zzz", "45|045"},
      {"s.zz", "9.045"},  // any longer run of z is the three-digit form
      {"c", "05/07/2023 14:05:09"},
      {"", "05/07/2023 14:05:09"},
      {"ddddd", "05/07/2023"},
      {"dddddd", "Sunday, 07 May 2023 14:05:09"},
      {"t|tt", "14:05|14:05:09"},
      {"'yyyy' \"mm\" yyyy", "yyyy mm 2023"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTime(c.pattern, dt, kInv), c.want) << c.pattern;

  EXPECT_EQ(FormatDateTime("c", EncodeDate(2023, 5, 7), kInv), "05/07/2023");  // midnight: no time
  // Hour 0 is written as 12 on the 12-hour clock.
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeDate(2023, 5, 7), kInv), "12 am");
  const TFormatSettings de = test::GermanFormatSettings();
  // The slash in a pattern stands for the date separator of the settings, here a point.
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", dt, de), "2023.05.07 14:05");
  EXPECT_EQ(FormatDateTime("dddddd", dt, de), "Sonntag, 7. Mai 2023");
  EXPECT_EQ(DateToStr(dt, de), "07.05.2023");
}

TEST(DelphiFormat, IntegersStringsAndArguments) {
  struct Case {
    const char* pattern;
    // An int argument keeps its 32 bits, so -1 gives eight hexadecimal digits and 4294967295 as
    // unsigned; larger values need the long long form. Each star takes an argument of its own
    // before the value: {4, 2, 3} is width 4, precision 2, value 3. After an explicit index the
    // count goes on from there, so the plain %s following %0:s takes argument 1.
    std::vector<FormatArg> args;
    const char* want;
  } cases[] = {
      {"%d", {42}, "42"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%.3d", {7}, "007"},
      {"%.3d", {-7}, "-007"},
      {"%x|%.4x", {255, 255}, "FF|00FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%u", {-1}, "4294967295"},
      {"%d", {static_cast<long long>(-5000000000)}, "-5000000000"},
      {"%s and %s", {"a", "b"}, "a and b"},
      {"%.2s|%3s", {"abc", "\xC3\xA4"}, "ab|  \xC3\xA4"},  // widths count characters
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%*d|%-*.*d", {4, 7, 4, 2, 3}, "   7|03  "},
      {"100%% %s", {"x"}, "100% x"},
      {"%p", {reinterpret_cast<const void*>(0x1234)}, "0000000000001234"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Format(c.pattern, c.args, kInv), c.want) << c.pattern;
}

TEST(DelphiFormat, FloatsRoundHalfAwayFromZero) {
  const TFormatSettings usd = Dollar();
  struct Case {
    const char* pattern;
    // For %e and %g the precision counts significant digits, not decimals: "%.3e" gives 1.23E+003.
    // Rounding comes before grouping, so -999.5 without decimals gains a digit and a separator.
    long double v;
    const char* want;
  } cases[] = {
      {"%f", 1.0, "1.00"},
      {"%.1f", 0.25, "0.3"},
      {"%.1f", -0.25, "-0.3"},
      {"%.0f", 2.5, "3"},
      {"%.2f", 2.675, "2.67"},  // 2.675 is really 2.67499999...
      {"%8.3f", 3.14159, "   3.142"},
      {"%e", 1234.5, "1.23450000000000E+003"},
      {"%.3e", -1234.5, "-1.23E+003"},
      {"%g", 0.00001, "1E-5"},
      {"%g", 1234.5, "1234.5"},
      {"%.3g", 1234.5, "1.23E3"},
      {"%n", 1234567.891, "1,234,567.89"},
      {"%.0n", -999.5, "-1,000"},
      {"%m", 1234.5, "$1,234.50"},
      {"%m", -1234.5, "($1,234.50)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Format(c.pattern, {c.v}, usd), c.want) << c.pattern << " " << static_cast<double>(c.v);
  EXPECT_EQ(Format("%.2f|%n", {1234.5, 1234.5}, test::GermanFormatSettings()), "1234,50|1.234,50");
}

TEST(DelphiFormat, BadPatternOrArgumentThrows) {
  // Arguments are not converted between kinds: %d refuses 1.5 and %f refuses the integer 1.
  // Oversized widths and precisions throw too, whether written in the pattern or passed through a
  // star.
  struct Case {
    const char* pattern;
    std::vector<FormatArg> args;
  } cases[] = {
      {"%d", {1.5}},       {"%f", {1}},
      {"%s", {1}},         {"%d", {}},
      {"%q", {1}},         {"%", {}},
      {"%d %d", {1}},      {"%*d", {"x", 1}},
      {"%2000000d", {1}},  {"%*d", {2000000000, 1}},
      {"%.2000000d", {1}}, {"%99999999999d", {1}},
  };
  for (const auto& c : cases)
    EXPECT_THROW(Format(c.pattern, c.args, kInv), EConvertError) << c.pattern;
}

TEST(FormatSettingsGlobal, ScopedSettingsAreUsedByDefaultOverloads) {
  test::ScopedFormatSettings scoped(test::GermanFormatSettings());
  EXPECT_EQ(FloatToStr(2.5L), "2,5");
  EXPECT_EQ(FormatFloat("0.0", 2.5L), "2,5");
  EXPECT_EQ(Format("%.1f", {2.5}), "2,5");
}

TEST(DelphiFloatToStrF, Forms) {
  using F = TFloatFormat;
  struct Case {
    long double v;
    F f;
    // The meaning of digits depends on the form: decimals for fixed, number and currency, least
    // exponent digits for exponent and general. A fixed value with more integer digits than the
    // precision, such as 123456 with 3, changes to exponent form.
    int precision, digits;
    const char* want;
  } cases[] = {
      {1234.5678, F::ffFixed, 15, 2, "1234.57"},     {1234.5678, F::ffNumber, 15, 1, "1,234.6"},
      {1234.5678, F::ffExponent, 4, 2, "1.235E+03"}, {0.00001, F::ffGeneral, 15, 0, "1E-5"},
      {0.00001, F::ffGeneral, 15, 3, "1E-005"},      {123456.0, F::ffFixed, 3, 2, "1.23E+5"},
      {-2.5, F::ffCurrency, 15, 2, "($2.50)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrF(c.v, c.f, c.precision, c.digits, Dollar()), c.want) << c.want;
}

TEST(DelphiStrToDate, FollowsTheShortDateFormat) {
  const TFormatSettings de = test::GermanFormatSettings();
  TDateTime v;
  ASSERT_TRUE(TryStrToDate("07.05.2023", v, de));
  EXPECT_EQ(v, EncodeDate(2023, 5, 7));
  ASSERT_TRUE(TryStrToDate("05/07/2023", v, kInv));
  EXPECT_EQ(v, EncodeDate(2023, 5, 7));
  // The slashes in the format again stand for DateSeparator, so this reads year, month and day
  // divided by hyphens.
  TFormatSettings iso = kInv;
  iso.ShortDateFormat = "yyyy/mm/dd";
  iso.DateSeparator = "-";
  ASSERT_TRUE(TryStrToDate("2023-05-07", v, iso));
  EXPECT_EQ(v, EncodeDate(2023, 5, 7));
  // Two-digit years fall in the 50-year window around now.
  ASSERT_TRUE(TryStrToDate("5/7/23", v, kInv));
  EXPECT_EQ(v, EncodeDate(2023, 5, 7));
  // These cover empty text, trailing characters, a day and month out of range, the wrong separator
  // and letters.
  for (const char* bad : {"", "5/7/2023x", "13/40/2023", "5.7.2023", "a/b/c"})
    EXPECT_FALSE(TryStrToDate(bad, v, kInv)) << bad;
  EXPECT_THROW(StrToDate("x", kInv), EConvertError);

  struct TimeCase {
    const char* text;
    bool ok;
    // An hour alone counts as a time only with its marker: "5 PM" is read, "14" is not. With a
    // marker, hour 13 is refused and 12 am is 0.
    TDateTime want;
  } times[] = {
      {"14:05", true, EncodeTime(14, 5, 0, 0)},
      {"14:05:09", true, EncodeTime(14, 5, 9, 0)},
      {"2:05 PM", true, EncodeTime(14, 5, 0, 0)},
      {"12:00 am", true, 0},
      {"14:05:09.250", true, EncodeTime(14, 5, 9, 250)},
      {"5 PM", true, EncodeTime(17, 0, 0, 0)},
      {"25:00", false, 0},
      {"13:00 PM", false, 0},
      {"14", false, 0},
  };
  for (const auto& c : times) {
    EXPECT_EQ(TryStrToTime(c.text, v, kInv), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(v, c.want, 1e-12) << c.text;
    }
  }
  ASSERT_TRUE(TryStrToDateTime("07.05.2023 14:05", v, de));
  // The tolerance is wider than for a time alone because the whole part, 45053 days, leaves a
  // double steps of about 7e-12 for the fraction; 1e-9 of a day is still under a tenth of a
  // millisecond.
  EXPECT_NEAR(v, EncodeDateTime(2023, 5, 7, 14, 5, 0, 0), 1e-9);
  ASSERT_TRUE(TryStrToDateTime("14:05", v, de));
  EXPECT_NEAR(v, EncodeTime(14, 5, 0, 0), 1e-12);
  EXPECT_FALSE(TryStrToDateTime("07.05.2023 x", v, de));
  // What FormatDateTime writes, StrToDateTime reads back.
  const TDateTime dt = EncodeDateTime(2023, 5, 7, 14, 5, 9, 0);
  EXPECT_NEAR(StrToDateTime(DateTimeToStr(dt, de), de), dt, 1e-9);
}

TEST(FormatSettingsGlobal, ReadsTheCLocale) {
  // setenv may invalidate the pointer from getenv, so the value is copied first; the pointer
  // itself is later only tested for null, to tell an unset variable from an empty one.
  const char* old = std::getenv("LC_ALL");
  std::string saved = old ? old : "";
  setenv("LC_ALL", "C", 1);
  TFormatSettings fs = TFormatSettings::FromSystemLocale();
  if (old)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
  EXPECT_EQ(fs.DecimalSeparator, ".");
  EXPECT_EQ(fs.ThousandSeparator, ",");
  EXPECT_EQ(fs.ShortDateFormat, "MM/dd/yy");
  EXPECT_EQ(fs.DateSeparator, "/");
  EXPECT_EQ(fs.LongTimeFormat, "HH:nn:ss");
  EXPECT_EQ(fs.ShortTimeFormat, "HH:nn");
  EXPECT_EQ(fs.LongMonthNames[0], "January");
  EXPECT_EQ(fs.ShortDayNames[0], "Sun");
  EXPECT_EQ(FormatDateTime("ddddd t", EncodeDateTime(2023, 5, 7, 14, 5, 0, 0), fs), "05/07/23 14:05");
}

TEST(DelphiCalendar, ValuesOutsideTheCalendarDoNotBreak) {
  // The two whole numbers lie just outside the calendar: 31 December 9999 is day 2958465 and 1
  // January of year 1 is day -693593. Such values, and NaN, decode to the year of day 0 instead of
  // failing.
  for (double v : {1e300, -1e300, 2958466.0, -693595.0, static_cast<double>(NAN)}) {
    DateTimeParts p = DecodeDateTime(v);
    EXPECT_EQ(p.year, 1899) << v;
    EXPECT_FALSE(FormatDateTime("yyyy-mm-dd", v, kInv).empty());
  }
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(9999, 12, 31), kInv), "9999-12-31");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(1, 1, 1), kInv), "0001-01-01");
}

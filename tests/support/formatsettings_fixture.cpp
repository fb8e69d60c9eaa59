/*
 * Swaps process-wide settings, the format settings and the TZ variable, and puts the earlier state
 * back on destruction. Nested objects must therefore end in reverse order, as locals in a scope
 * do.
 */
#include "tests/support/formatsettings_fixture.h"

#include <cstdlib>
#include <ctime>

namespace hx::test {

// previous_ takes its copy in the initializer list, before the body replaces the settings.
ScopedFormatSettings::ScopedFormatSettings(const TFormatSettings& settings) : previous_(FormatSettings()) {
  SetFormatSettings(settings);
}

ScopedFormatSettings::~ScopedFormatSettings() {
  SetFormatSettings(previous_);
}

TFormatSettings GermanFormatSettings() {
  TFormatSettings fs;
  fs.DecimalSeparator = ",";
  fs.ThousandSeparator = ".";
  fs.DateSeparator = ".";
  fs.ListSeparator = ";";
  // The "/" stands for DateSeparator, so dates come out as dd.MM.yyyy.
  fs.ShortDateFormat = "dd/MM/yyyy";
  fs.LongDateFormat = "dddd, d. MMMM yyyy";
  fs.ShortTimeFormat = "hh:nn";
  fs.LongTimeFormat = "hh:nn:ss";
  fs.ShortMonthNames = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  fs.LongMonthNames = {"Januar", "Februar", "M\xC3\xA4rz", "April",   "Mai",      "Juni",
                       "Juli",   "August",  "September",   "Oktober", "November", "Dezember"};
  fs.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  fs.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  fs.CurrencyString = "\xE2\x82\xAC";
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  return fs;
}

}  // namespace hx::test

namespace hx::test {

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  if (const char* old = std::getenv("TZ")) {
    had_ = true;
    // Copied, because the setenv below may invalidate the pointer from getenv.
    previous_ = old;
  }
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // A TZ that was unset is removed again, as an empty value is not the same.
  if (had_)
    setenv("TZ", previous_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace hx::test

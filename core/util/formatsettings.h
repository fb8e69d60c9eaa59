#pragma once

// The format settings Delphi's formatting routines read: separators, date and time patterns, month and day
// names, currency. One process-wide object is read once at start (from the system locale) and then only read;
// tests install fixed settings with ScopedFormatSettings-style guards. Every formatter also has an overload
// that takes the settings explicitly, so threads that need other settings never touch the global.
//
// This file and delphifmt.h form the library hx_delphi_fmt, which depends on the standard library only: the
// script engine links it for its own system library.

#include <array>
#include <string>

namespace hx {

struct TFormatSettings {
  // Separators are single characters held as UTF-8 (a locale's thousand separator may be U+00A0).
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator = ",";
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::string ListSeparator = ",";

  std::string ShortDateFormat = "MM/dd/yyyy";
  std::string LongDateFormat = "dddd, dd MMMMM yyyy HH:mm:ss";
  std::string ShortTimeFormat = "HH:mm";
  std::string LongTimeFormat = "HH:mm:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";

  // Index 0 is January / Sunday, as Delphi's arrays counted from 1 are shifted here.
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

  std::string CurrencyString = "\xC2\xA4";  // the generic currency sign
  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"; NegCurrFormat 0..15 as Delphi numbers them.
  int CurrencyFormat = 0;
  int NegCurrFormat = 0;
  int CurrencyDecimals = 2;
  int TwoDigitYearCenturyWindow = 50;

  bool operator==(const TFormatSettings&) const = default;

  // Delphi's invariant settings (the defaults above): "." decimal, "," thousands, English names.
  static TFormatSettings Invariant() { return {}; }
  // The settings of the system locale (LC_ALL / LC_NUMERIC / LC_TIME from the environment); the invariant
  // settings where the locale names nothing.
  static TFormatSettings FromSystemLocale();
};

// The process-wide settings. Set once at start, before other threads run; read-only afterwards.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

}  // namespace hx

#pragma once

// Dates and times in the program's stored forms (YYYYMMDD, HHMM), dates and times found in imported texts,
// the machine's time zone and named (IANA) zones. "Now" and "today" come from hx::Clock in local time.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/util/clock.h"
#include "core/util/delphifmt.h"

namespace hx {

// The current local date and time, and today's date (no fraction).
TDateTime NowLocal();
TDateTime TodayLocal();
TDateTime NowUtc();

// ----- stored forms ----------------------------------------------------------------------------------------

// "yyyymmdd"; "0" for the value 0.
std::string geodate(TDateTime value);
// The 8-character stored date text; other lengths give 0. Year/month/day parts that are not numbers read as
// 2000/1/1; an impossible date gives the current date and time.
TDateTime ReGeoDate4(std::string_view value);
TDateTime ReGeoDate(int value);
// HHMM as a time of day; an hour outside 0-23 or a minute outside 0-59 counts as 0.
TDateTime ReGeoTime(int value);

// ----- dates and times in texts
// ------------------------------------------------------------------------------

// "YYYY-MM-DD" with an optional "Thh:mm" (seconds, fractions and zone ignored; no conversion). An impossible
// date gives today; an impossible time throws EConvertError, except "T24:00", which is midnight at the end of
// the day (ISO 8601).
TDateTime xmldate(std::string_view text);
// xmldate for data from outside: an impossible date or time of day, or one past the last day the date type
// holds (9999-12-31T24:00), is no date (0) instead of today or an error.
TDateTime xmldateOrZero(std::string_view text);
// A date as web pages write it: "Today", "Yesterday", "3 days ago", "12.05.2023", "05/12/2023", "12 May 23",
// "2023-05-12"; 0 for an empty text, today for what cannot be a date.
TDateTime decodedateid(std::string_view text);
// The first time of day in a log text as HHMM text ("930", "2315", "5"); "0" when there is none.
std::string GetLogTime(std::string_view text);

// Last write time of a file in local time; 0 when it does not exist.
TDateTime GetFileTime(const std::filesystem::path& file);

// ----- time zones
// ------------------------------------------------------------------------------------------------

// The machine's current offset from UTC in minutes, east positive, daylight saving as now in force.
int TimeZoneBiasMinutes();
// The same in days.
TDateTime GetYourTimezone();
// Add / subtract the machine's current offset.
TDateTime UTCtoLocal(TDateTime value);
TDateTime LocalToUTC(TDateTime value);
// UTC to the local time of a named IANA zone and back, with the zone's rules for that date; an ambiguous
// local time is taken as standard time. An unknown zone throws std::runtime_error.
TDateTime UTCtoTimezone(TDateTime value, std::string_view timezone);
TDateTime TimezoneToUTC(TDateTime value, std::string_view timezone);

}  // namespace hx

#include "core/util/dates.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/regex.h"
#include "core/util/textutil.h"

namespace hx {
namespace {

// Whole digits only (an optional sign), as Delphi's StrToIntDef reads them.
std::optional<long long> ToInt(std::string_view s) {
  if (s.empty())
    return std::nullopt;
  long long v = 0;
  const char* b = s.data();
  if (*b == '+')
    ++b;
  auto r = std::from_chars(b, s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size())
    return std::nullopt;
  return v;
}

int IntDef(std::string_view s, int def) {
  auto v = ToInt(s);
  return v && *v >= INT32_MIN && *v <= INT32_MAX ? static_cast<int>(*v) : def;
}

std::string_view Mid(std::string_view s, size_t pos1, size_t count) {
  return pos1 - 1 < s.size() ? s.substr(pos1 - 1, count) : std::string_view();
}

std::int64_t LocalOffsetSeconds(std::time_t t) {
  // Pick up a changed zone (glibc's localtime_r reads it only once otherwise): at once when TZ changed, else
  // at most once a second, since each tzset stats the zone file and an import asks for the time per record.
  // The offset of the second asked last is kept: an import asks for the same second many times a record.
  thread_local std::string lastTz = "\x01";
  thread_local std::chrono::steady_clock::time_point lastSet;
  thread_local std::time_t lastT = 0;
  thread_local std::int64_t lastOffset = 0;
  const char* tz = std::getenv("TZ");
  std::string_view tzNow = tz ? std::string_view(tz) : std::string_view("\x01unset");
  auto now = std::chrono::steady_clock::now();
  if (tzNow != lastTz || now - lastSet >= std::chrono::seconds(1)) {
    tzset();
    lastTz = tzNow;
    lastSet = now;
  } else if (t == lastT) {
    return lastOffset;
  }
  std::tm tm{};
  localtime_r(&t, &tm);
  lastT = t;
  lastOffset = tm.tm_gmtoff;
  return lastOffset;
}

// Month names as mail and web pages write them (English abbreviations and full names, German).
int MonthNumber(std::string_view name) {
  static const char* kNames[][3] = {
      {"jan", "january", "januar"}, {"feb", "february", "februar"},  {"mar", "march", "mrz"},
      {"apr", "april", "april"},    {"may", "may", "mai"},           {"jun", "june", "juni"},
      {"jul", "july", "juli"},      {"aug", "august", "august"},     {"sep", "september", "sept"},
      {"oct", "october", "okt"},    {"nov", "november", "november"}, {"dec", "december", "dez"}};
  std::string n = AnsiLowerCase(name);
  if (n.empty())
    return 0;
  if (n == "m\xC3\xA4r" || n == "m\xC3\xA4rz")
    return 3;
  for (int m = 0; m < 12; ++m)
    for (const char* k : kNames[m])
      if (n == k)
        return m + 1;
  return 0;
}

bool IsAsciiAlnumInDate(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// ----- now
// --------------------------------------------------------------------------------------------------

TDateTime NowUtc() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::nowUtc().time_since_epoch()).count();
  return 25569.0 + static_cast<double>(ms) / kMSecsPerDay;
}

TDateTime NowLocal() {
  auto now = Clock::nowUtc();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  return 25569.0 + static_cast<double>(ms + LocalOffsetSeconds(t) * 1000) / kMSecsPerDay;
}

TDateTime TodayLocal() {
  return std::floor(NowLocal());
}

// ----- stored forms
// ------------------------------------------------------------------------------------------

namespace {

// The date of a value from 1899-12-30 on whose time of day ends more than 1.5 ms before midnight: rounding
// to the millisecond (as DecodeDateTime does first) cannot carry it into the next day there, so its whole
// days are its date, without DecodeDateTime's long double rounding. False for every other value.
bool plainDate(TDateTime value, int& y, int& m, int& d) {
  if (!(value >= 0 && value < 2958466.0))  // NaN too
    return false;
  const double days = std::floor(value);
  if (value - days >= 1 - 1.5 / kMSecsPerDay)  // the subtraction is exact
    return false;
  using namespace std::chrono;
  constexpr sys_days kDayZero = sys_days{year(1899) / 12 / 30};
  const year_month_day ymd{kDayZero + std::chrono::days(static_cast<int64_t>(days))};
  y = static_cast<int>(ymd.year());
  m = static_cast<int>(static_cast<unsigned>(ymd.month()));
  d = static_cast<int>(static_cast<unsigned>(ymd.day()));
  return true;
}

}  // namespace

std::string geodate(TDateTime value) {
  if (value == 0)
    return "0";
  int y, m, d;
  if (!plainDate(value, y, m, d)) {
    DateTimeParts p = DecodeDateTime(value);
    y = p.year;
    m = p.month;
    d = p.day;
  }
  if (y < 1000 || y > 9999)
    return FormatDateTime("yyyymmdd", value, TFormatSettings::Invariant());
  // The common case by hand: stored with every saved record, and the formatter builds its settings each time.
  char buf[8];
  int v = y * 10000 + m * 100 + d;
  for (int i = 7; i >= 0; --i, v /= 10)
    buf[i] = static_cast<char>('0' + v % 10);
  return std::string(buf, 8);
}

TDateTime ReGeoDate4(std::string_view value) {
  if (value.size() != 8)
    return 0;
  int y = IntDef(value.substr(0, 4), 2000);
  int m = IntDef(value.substr(4, 2), 1);
  int d = IntDef(value.substr(6, 2), 1);
  TDateTime r;
  if (!TryEncodeDate(y, m, d, r))
    return NowLocal();
  return r;
}

TDateTime ReGeoDate(int value) {
  if (value == 0)
    return 0;
  return ReGeoDate4(std::to_string(value));
}

TDateTime ReGeoTime(int value) {
  int h = value / 100, m = value % 100;
  if (h < 0 || h > 23)
    h = 0;
  if (m < 0 || m > 59)
    m = 0;
  return EncodeTime(h, m, 0, 0);
}

// ----- texts
// ---------------------------------------------------------------------------------------------------

TDateTime xmldate(std::string_view text) {
  int y = IntDef(Mid(text, 1, 4), 2000);
  int m = IntDef(Mid(text, 6, 2), 1);
  int d = IntDef(Mid(text, 9, 2), 1);
  TDateTime r;
  if (!TryEncodeDate(y, m, d, r))
    r = TodayLocal();
  size_t t = text.find('T');
  if (t != std::string_view::npos) {
    std::string_view time = text.substr(t + 1);
    int hh = IntDef(Mid(time, 1, 2), 0);
    int mm = IntDef(Mid(time, 4, 2), 0);
    // ISO 8601 writes the end of a day as 24:00.
    if (hh == 24 && mm == 0)
      return r + 1;
    r += EncodeTime(hh, mm, 0, 0);  // throws for an impossible time, as before
  }
  return r;
}

TDateTime xmldateOrZero(std::string_view text) {
  TDateTime date = 0, lastDay = 0;
  if (!TryEncodeDate(IntDef(Mid(text, 1, 4), 2000), IntDef(Mid(text, 6, 2), 1), IntDef(Mid(text, 9, 2), 1),
                     date) ||
      !TryEncodeDate(9999, 12, 31, lastDay))
    return 0;
  try {
    const TDateTime r = xmldate(text);
    return r < lastDay + 1 ? r : 0;
  } catch (const EConvertError&) {
    return 0;
  }
}

TDateTime decodedateid(std::string_view input) {
  std::string text = Trim(input);
  if (text.empty())
    return 0;
  if (text.find("Today") != std::string::npos)
    return TodayLocal();
  if (text.find("Yesterday") != std::string::npos)
    return TodayLocal() - 1;
  if (text.find(" days") != std::string::npos)
    return TodayLocal() - IntDef(std::string_view(text).substr(0, text.find(' ')), 0);

  std::string parts[3];
  int part = 0;
  char thirdSep = 0;
  for (char c : text) {
    if (IsAsciiAlnumInDate(c)) {
      parts[part] += c;
      continue;
    }
    if (part == 2)
      break;
    ++part;
    if (part == 2)
      thirdSep = c;
  }
  int val[3];
  bool month[3];
  for (int i = 0; i < 3; ++i) {
    val[i] = IntDef(parts[i], 0);
    month[i] = false;
    if (val[i] == 0) {
      int mn = MonthNumber(parts[i]);
      if (mn) {
        val[i] = mn;
        month[i] = true;
      }
    }
  }
  int y, m, d;
  if (val[0] > 32) {
    y = val[0], m = val[1], d = val[2];
  } else if (month[0]) {
    y = val[2], m = val[0], d = val[1];
  } else if (month[1]) {
    y = val[2], m = val[1], d = val[0];
  } else if (thirdSep == '.' || thirdSep == '-') {
    y = val[2], m = val[1], d = val[0];
  } else {
    y = val[2], m = val[0], d = val[1];
  }
  if (y < 1900)
    y += y <= 50 ? 2000 : 1900;
  TDateTime r;
  if (!TryEncodeDate(y, m, d, r))
    return TodayLocal();
  return r;
}

std::string GetLogTime(std::string_view text) {
  static const Regex kTime(
      "(?im)(\\b|\\.)((([0]?[1-9]|1[0-2])(:|\\.)[0-5][0-9]((:|\\.)[0-5][0-9])?( )?(AM|PM))|"
      "(([0]?[0-9]|1[0-9]|2[0-3])(:|\\.)[0-5][0-9]((:|\\.)[0-5][0-9])?))(\\b|\\.)");
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (const auto& m : kTime.FindAll(text)) {
    std::string_view s = m.group(text, 0);
    if (s.empty() || s.front() == '.' || s.back() == '.')
      continue;
    // A time directly joined to more digits by a dot is part of a date such as 14.05.2023.
    size_t b = m.begin(), e = m.end();
    if ((e + 1 < text.size() && text[e] == '.' && isDigit(text[e + 1])) ||
        (b >= 2 && text[b - 1] == '.' && isDigit(text[b - 2])))
      continue;
    std::string t = Trim(s);
    size_t i = 0;
    int h = 0, mi = 0;
    while (i < t.size() && isDigit(t[i]))
      h = h * 10 + (t[i++] - '0');
    ++i;  // the separator
    while (i < t.size() && isDigit(t[i]))
      mi = mi * 10 + (t[i++] - '0');
    std::string upper = UpperCase(t);
    if (upper.size() >= 2 && upper.compare(upper.size() - 2, 2, "PM") == 0 && h >= 1 && h <= 11)
      h += 12;
    else if (upper.size() >= 2 && upper.compare(upper.size() - 2, 2, "AM") == 0 && h == 12)
      h = 0;
    return std::to_string(h * 100 + mi);
  }
  return "0";
}

TDateTime GetFileTime(const std::filesystem::path& file) {
  std::error_code ec;
  auto ft = std::filesystem::last_write_time(file, ec);
  if (ec)
    return 0;
  auto sys = std::chrono::file_clock::to_sys(ft);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  return 25569.0 + static_cast<double>(ms + LocalOffsetSeconds(t) * 1000) / kMSecsPerDay;
}

// ----- machine time zone -----------------------------------------------------------------------------------

int TimeZoneBiasMinutes() {
  std::time_t t = std::chrono::system_clock::to_time_t(Clock::nowUtc());
  return static_cast<int>(LocalOffsetSeconds(t) / 60);
}

TDateTime GetYourTimezone() {
  return TimeZoneBiasMinutes() / 1440.0;
}

TDateTime UTCtoLocal(TDateTime value) {
  return value + GetYourTimezone();
}

TDateTime LocalToUTC(TDateTime value) {
  return value - GetYourTimezone();
}

}  // namespace hx

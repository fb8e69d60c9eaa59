// Named-zone conversions on the system's tzdata (Howard Hinnant's date/tz).
#include <date/tz.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/util/dates.h"

namespace hx {
namespace {

using Ms = std::chrono::milliseconds;
using Sec = std::chrono::seconds;
using Days = date::days;

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kUnixEpochDay = 25569;  // 1970-01-01 as TDateTime

// A TDateTime as milliseconds since 1970. Before 1899-12-30 the day counts back while the fraction counts
// forward (-1.25 is 1899-12-29 06:00), so the day and the time of day are taken apart first.
Ms ToMs(TDateTime value) {
  const double day = std::trunc(value);
  const double frac = std::fabs(value - day);
  // In double up to the one rounding: exact for every day of the calendar, and no overflow for a wild value.
  return Ms(std::llround((day - kUnixEpochDay) * kMsPerDay + std::round(frac * kMsPerDay)));
}

TDateTime FromMs(Ms ms) {
  std::int64_t day = ms.count() / kMsPerDay;
  std::int64_t rem = ms.count() % kMsPerDay;
  if (rem < 0) {
    rem += kMsPerDay;
    --day;
  }
  day += kUnixEpochDay;
  const double frac = static_cast<double>(rem) / kMsPerDay;
  return day < 0 ? static_cast<double>(day) - frac : static_cast<double>(day) + frac;
}

// ----- the rule for years past the zone file's list ------------------------------------------------------
//
// A zone file lists its clock changes up to 2037 (or the last year the rules change) and writes the rule of
// all later years as a POSIX TZ string in its last line; date/tz reads only the list, so after the last
// listed change it would keep that change's offset for ever (no summer time after 2037).

struct PosixDate {
  char kind = 'M';  // 'J' day 1-365 without 29 Feb, 'D' day 0-365 with it, 'M' month.week.weekday
  int a = 0, b = 0, c = 0;
};

struct PosixRule {
  Sec stdOffset{0}, dstOffset{0};  // east of Greenwich positive
  PosixDate start, end;
  Sec startTime{7200}, endTime{7200};  // local time of the change, standard time at the start
};

class PosixReader {
 public:
  explicit PosixReader(std::string_view s) : s_(s) {}

  bool name() {
    if (peek() == '<') {
      const auto close = s_.find('>', i_);
      if (close == std::string_view::npos)
        return false;
      i_ = close + 1;
      return true;
    }
    const std::size_t from = i_;
    while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_])))
      ++i_;
    return i_ - from >= 3;
  }
  // [+-]h[:mm[:ss]] in seconds.
  bool time(Sec& out) {
    int sign = 1;
    if (peek() == '+' || peek() == '-')
      sign = s_[i_++] == '-' ? -1 : 1;
    long parts[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
      if (p > 0) {
        if (peek() != ':')
          break;
        ++i_;
      }
      if (!digit())
        return false;
      parts[p] = number();
    }
    out = Sec(sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]));
    return true;
  }
  bool date(PosixDate& d) {
    if (peek() == 'J') {
      ++i_;
      d.kind = 'J';
      return digit() && (d.a = number(), true);
    }
    if (peek() == 'M') {
      ++i_;
      d.kind = 'M';
      if (!digit())
        return false;
      d.a = number();
      if (peek() != '.' || (++i_, !digit()))
        return false;
      d.b = number();
      if (peek() != '.' || (++i_, !digit()))
        return false;
      d.c = number();
      return d.a >= 1 && d.a <= 12 && d.b >= 1 && d.b <= 5 && d.c >= 0 && d.c <= 6;
    }
    d.kind = 'D';
    return digit() && (d.a = number(), true);
  }
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool eat(char c) { return peek() == c && (++i_, true); }
  bool atEnd() const { return i_ == s_.size(); }

 private:
  bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
  int number() {
    int n = 0;
    while (digit() && n < 100000)
      n = n * 10 + (s_[i_++] - '0');
    return n;
  }
  std::string_view s_;
  std::size_t i_ = 0;
};

// Only rules with summer time matter here: without it the last listed offset is already right.
std::optional<PosixRule> ParsePosixRule(std::string_view tz) {
  PosixReader r(tz);
  PosixRule rule;
  Sec west;
  if (!r.name() || !r.time(west) || r.atEnd())
    return std::nullopt;
  rule.stdOffset = -west;
  if (!r.name())
    return std::nullopt;
  rule.dstOffset = rule.stdOffset + Sec(3600);
  if (r.peek() != ',') {
    if (!r.time(west))
      return std::nullopt;
    rule.dstOffset = -west;
  }
  if (!r.eat(',') || !r.date(rule.start) || (r.eat('/') && !r.time(rule.startTime)) || !r.eat(',') ||
      !r.date(rule.end) || (r.eat('/') && !r.time(rule.endTime)) || !r.atEnd())
    return std::nullopt;
  return rule;
}

std::string TzDir() {
  const char* dir = std::getenv("TZDIR");
  return dir && *dir ? dir : "/usr/share/zoneinfo";
}

// The rule line of a zone file (the text between its last two line feeds, TZif version 2 or later).
std::optional<PosixRule> ReadPosixRule(const std::string& zone) {
  std::ifstream in(TzDir() + "/" + zone, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  const std::string data = all.str();
  if (data.size() < 6 || data.compare(0, 4, "TZif") != 0 || data[4] < '2' || data.back() != '\n')
    return std::nullopt;
  const auto open = data.rfind('\n', data.size() - 2);
  if (open == std::string::npos)
    return std::nullopt;
  return ParsePosixRule(std::string_view(data).substr(open + 1, data.size() - open - 2));
}

const std::optional<PosixRule>& RuleOf(const date::time_zone* zone) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<PosixRule>> rules;
  std::lock_guard lock(mutex);
  const std::string name(zone->name());
  auto it = rules.find(name);
  if (it == rules.end())
    it = rules.emplace(name, ReadPosixRule(name)).first;
  return it->second;
}

date::sys_days DayOf(const PosixDate& d, int year) {
  using namespace date;
  const sys_days jan1 = sys_days(date::year(year) / January / 1);
  if (d.kind == 'J')
    return jan1 + Days(d.a - 1 + (date::year(year).is_leap() && d.a >= 60 ? 1 : 0));
  if (d.kind == 'D')
    return jan1 + Days(d.a);
  const auto month = date::month(static_cast<unsigned>(d.a));
  const sys_days first = sys_days(date::year(year) / month / 1);
  const unsigned wd = weekday(first).c_encoding();
  sys_days day = first + Days((static_cast<unsigned>(d.c) + 7 - wd) % 7 + 7 * (d.b - 1));
  while (year_month_day(day).month() != month)
    day -= Days(7);
  return day;
}

struct PosixChange {
  date::sys_seconds at;
  bool toDst;
};

// The changes of the years around a year, in order.
std::vector<PosixChange> ChangesAround(const PosixRule& r, int year) {
  std::vector<PosixChange> out;
  for (int y = year - 1; y <= year + 1; ++y) {
    out.push_back({date::sys_seconds(DayOf(r.start, y)) + r.startTime - r.stdOffset, true});
    out.push_back({date::sys_seconds(DayOf(r.end, y)) + r.endTime - r.dstOffset, false});
  }
  std::sort(out.begin(), out.end(), [](const PosixChange& a, const PosixChange& b) { return a.at < b.at; });
  return out;
}

bool PosixIsDst(const PosixRule& r, date::sys_seconds t) {
  const int year = static_cast<int>(date::year_month_day(date::floor<Days>(t + r.stdOffset)).year());
  bool dst = false;
  for (const auto& c : ChangesAround(r, year))
    if (c.at <= t)
      dst = c.toDst;
  return dst;
}

Sec PosixOffset(const PosixRule& r, date::sys_seconds t) {
  return PosixIsDst(r, t) ? r.dstOffset : r.stdOffset;
}

// The rule of the zone file's last line when t, lying in the listed period info, is past the last listed
// change, else nothing.
const PosixRule* RuleBeyondList(const date::time_zone* zone, const date::sys_info& info,
                                date::sys_seconds t) {
  // Past the year 9999 there is no date to convert; the rule is not read for such values.
  if (t >= date::sys_days(date::year(10000) / 1 / 1))
    return nullptr;
  if (info.end < date::sys_days(date::year(9999) / 1 / 1))
    return nullptr;
  const auto& rule = RuleOf(zone);
  return rule ? &*rule : nullptr;
}

}  // namespace

TDateTime UTCtoTimezone(TDateTime value, std::string_view timezone) {
  const date::time_zone* zone = date::locate_zone(timezone);
  const date::sys_time<Ms> sys{ToMs(value)};
  const date::sys_seconds t = date::floor<Sec>(sys);
  // One look-up of the listed period serves both the test for the rule and the listed offset.
  const date::sys_info info = zone->get_info(t);
  if (const PosixRule* rule = RuleBeyondList(zone, info, t))
    return FromMs(sys.time_since_epoch() + PosixOffset(*rule, t));
  return FromMs(sys.time_since_epoch() + info.offset);
}

TDateTime TimezoneToUTC(TDateTime value, std::string_view timezone) {
  const date::time_zone* zone = date::locate_zone(timezone);
  date::local_time<Ms> local{ToMs(value)};
  // A day before the local time, so that the last listed change itself is still judged by the list.
  const date::sys_seconds probe{date::floor<Sec>(local.time_since_epoch()) - Sec(86400)};
  if (const PosixRule* rule = RuleBeyondList(zone, zone->get_info(probe), probe)) {
    auto at = [&](Sec offset) { return date::sys_time<Ms>(local.time_since_epoch() - offset); };
    const bool stdFits = PosixOffset(*rule, date::floor<Sec>(at(rule->stdOffset))) == rule->stdOffset;
    const bool dstFits = PosixOffset(*rule, date::floor<Sec>(at(rule->dstOffset))) == rule->dstOffset;
    if (stdFits)  // also when both fit: an ambiguous local time is standard time
      return FromMs(at(rule->stdOffset).time_since_epoch());
    if (dstFits)
      return FromMs(at(rule->dstOffset).time_since_epoch());
    // A time the change skipped: the moment of the change, as below.
    const auto a = date::floor<Sec>(std::min(at(rule->stdOffset), at(rule->dstOffset)));
    const auto b = date::floor<Sec>(std::max(at(rule->stdOffset), at(rule->dstOffset)));
    const int year = static_cast<int>(date::year_month_day(date::floor<Days>(a)).year());
    for (const auto& c : ChangesAround(*rule, year))
      if (c.at > a && c.at <= b)
        return FromMs(date::sys_time<Ms>(c.at).time_since_epoch());
    return FromMs(at(rule->stdOffset).time_since_epoch());
  }
  auto info = zone->get_info(local);
  date::sys_time<Ms> sys;
  switch (info.result) {
    case date::local_info::unique:
      sys = date::sys_time<Ms>(local.time_since_epoch() - info.first.offset);
      break;
    case date::local_info::ambiguous: {
      // Standard time: the candidate without daylight saving (the later one where both say the same).
      const date::sys_info& pick =
          info.first.save == std::chrono::minutes(0) && info.second.save != std::chrono::minutes(0)
              ? info.first
              : info.second;
      sys = date::sys_time<Ms>(local.time_since_epoch() - pick.offset);
      break;
    }
    case date::local_info::nonexistent:
      // A time skipped by the clock change: the moment of the change.
      sys = date::sys_time<Ms>(info.first.end);
      break;
  }
  return FromMs(sys.time_since_epoch());
}

}  // namespace hx

// Named-zone conversions on the system's tzdata (Howard Hinnant's date/tz).
#include <date/tz.h>

#include <cmath>

#include "core/util/dates.h"

namespace hx {
namespace {

using Ms = std::chrono::milliseconds;

Ms ToMs(TDateTime value) {
  return Ms(static_cast<std::int64_t>(std::llround((value - 25569.0) * kMSecsPerDay)));
}

TDateTime FromMs(Ms ms) {
  return 25569.0 + static_cast<double>(ms.count()) / kMSecsPerDay;
}

}  // namespace

TDateTime UTCtoTimezone(TDateTime value, std::string_view timezone) {
  const date::time_zone* zone = date::locate_zone(timezone);
  date::sys_time<Ms> sys{ToMs(value)};
  auto local = zone->to_local(sys);
  return FromMs(local.time_since_epoch());
}

TDateTime TimezoneToUTC(TDateTime value, std::string_view timezone) {
  const date::time_zone* zone = date::locate_zone(timezone);
  date::local_time<Ms> local{ToMs(value)};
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

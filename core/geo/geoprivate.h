#pragma once

// Small helpers shared by the record modules; not for use outside core/geo.

#include <cstdint>
#include <limits>

#include "core/util/dates.h"
#include "core/util/delphifmt.h"

namespace hx::geo_detail {

// A stored yyyymmdd column value as a date; a value beyond int range is no date.
inline TDateTime StoredDate(int64_t value) {
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return 0;
  return ReGeoDate(static_cast<int>(value));
}

// A stored hhmm column value as a time of day.
inline TDateTime StoredTime(int64_t value) {
  if (value < 0 || value > 9999)
    return 0;
  return ReGeoTime(static_cast<int>(value));
}

// hhmm of the time-of-day part of a date-time.
inline int64_t geotime(TDateTime value) {
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(value, h, m, s, ms);
  return h * 100 + m;
}

}  // namespace hx::geo_detail

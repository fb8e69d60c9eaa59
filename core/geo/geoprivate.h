#pragma once

// Small helpers shared by the record modules; not for use outside core/geo.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "core/util/dates.h"
#include "core/util/delphifmt.h"

namespace hx {
class TGeoLog;
}

namespace hx::geo_detail {

// The log rows of a cache, newest first, then by service id, each read into a record of its own and handed
// to each as it is read (a cache may hold very many): all fields, or without the text (lite).
void ReadLogs(const std::string& id, bool withText,
              const std::function<void(std::unique_ptr<TGeoLog>)>& each);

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

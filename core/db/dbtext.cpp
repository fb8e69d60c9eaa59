/*
 * Trims stored texts and formats the program clock's local date.
 */
#include "core/db/dbtext.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/util/clock.h"

namespace hx::dbtext {

std::string TrimBytes(const std::string& s) {
  size_t a = 0, e = s.size();
  // Compared as unsigned, since UTF-8 bytes above 127 may be negative as char and would be
  // trimmed.
  while (a < e && static_cast<unsigned char>(s[a]) <= ' ')
    ++a;
  while (e > a && static_cast<unsigned char>(s[e - 1]) <= ' ')
    --e;
  return s.substr(a, e - a);
}

std::string LocalDateText() {
  std::time_t t = std::chrono::system_clock::to_time_t(Clock::nowUtc());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[48];
  // tm counts years from 1900 and months from 0.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

}  // namespace hx::dbtext

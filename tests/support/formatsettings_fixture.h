#pragma once

#include <string>

#include "core/util/formatsettings.h"

namespace hx::test {

// Installs format settings for the life of the object and restores the previous ones after, so no test
// depends on the machine's locale.
class ScopedFormatSettings {
 public:
  explicit ScopedFormatSettings(const TFormatSettings& settings = TFormatSettings::Invariant());
  ~ScopedFormatSettings();
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  TFormatSettings previous_;
};

// A German-style set: "," decimal, "." thousands, "dd.MM.yyyy", "HH:mm:ss", German names.
TFormatSettings GermanFormatSettings();

}  // namespace hx::test

namespace hx::test {

// Sets TZ (an IANA name such as "Europe/Berlin") for the life of the object and restores the previous value.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool had_ = false;
  std::string previous_;
};

}  // namespace hx::test

#pragma once

// Numbers in the program's stored forms and on screen: files and the database always write "." as decimal
// separator, whatever the locale; display texts follow the format settings.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/formatsettings.h"

namespace hx {

// Reads a number written with "." or with the settings' decimal separator; 0 when it is not a number.
double strtofl(std::string_view value, const TFormatSettings& fs = FormatSettings());
// The shortest general form, up to 15 significant digits, always with "." ("0.1", "1E-5", "1.5E20").
std::string fltostr(double value);
// One decimal, always with "." ("12.3").
std::string DistanceToStr(double value);
// "h:mm" of a minute count; the hours do not wrap at 24 (1500 gives "25:00").
std::string MinutesToString(int minutes);
// "1.5 KB", "#.##" with the settings' decimal separator; exactly 1024 bytes show as bytes, exactly 1 MiB as
// KB, exactly 1 GiB as MB, and 0 as the unit alone (" B").
std::string FormatByteSize(std::int64_t size, const TFormatSettings& fs = FormatSettings());

// Lengths are kept in kilometres; the display unit is statute miles when the setting `metricsystem` is 1.
inline constexpr double kMileKm = 1.609344;
double LenToGUI(double km, int metricsystem = 0);
double GUIToLen(double value, int metricsystem = 0);
std::string LenToStr(int metricsystem = 0);

}  // namespace hx

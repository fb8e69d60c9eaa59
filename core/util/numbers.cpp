#include "core/util/numbers.h"

#include "core/util/delphifmt.h"
#include "core/util/textutil.h"

namespace hx {

double strtofl(std::string_view value, const TFormatSettings& fs) {
  std::string text = ReplaceString(value, ".", fs.DecimalSeparator);
  long double v = 0;
  if (!TryStrToFloat(text, v, fs))
    return 0;
  return static_cast<double>(v);
}

std::string fltostr(double value) {
  static const TFormatSettings kInvariant = TFormatSettings::Invariant();
  return FloatToStr(value, kInvariant);
}

std::string DistanceToStr(double value) {
  static const TFormatSettings kInvariant = TFormatSettings::Invariant();
  return FormatFloat("0.0", value, kInvariant);
}

std::string MinutesToString(int minutes) {
  return Format("%d:%.2d", {minutes / 60, minutes % 60}, TFormatSettings::Invariant());
}

std::string FormatByteSize(std::int64_t size, const TFormatSettings& fs) {
  constexpr std::int64_t kKiB = 1024, kMiB = 1048576, kGiB = 1073741824;
  if (size > kGiB)
    return FormatFloat("#.## GB", static_cast<long double>(size) / kGiB, fs);
  if (size > kMiB)
    return FormatFloat("#.## MB", static_cast<long double>(size) / kMiB, fs);
  if (size <= kKiB)
    return FormatFloat("#.## B", static_cast<long double>(size), fs);
  return FormatFloat("#.## KB", static_cast<long double>(size) / kKiB, fs);
}

double LenToGUI(double km, int metricsystem) {
  return metricsystem == 1 ? km / kMileKm : km;
}

double GUIToLen(double value, int metricsystem) {
  return metricsystem == 1 ? value * kMileKm : value;
}

std::string LenToStr(int metricsystem) {
  return metricsystem == 1 ? "mi" : "km";
}

}  // namespace hx

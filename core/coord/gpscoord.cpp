#include "core/coord/gpscoord.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "core/util/delphifmt.h"
#include "core/util/numbers.h"

namespace hx {
namespace {

// Decimal text inside the program always has '.' as decimal point, whatever the user's locale.
const TFormatSettings& Invariant() {
  static const TFormatSettings settings = TFormatSettings::Invariant();
  return settings;
}

// A part's conversion fails like the original reader with its default value of 400: such a part is refused.
constexpr long double kFailedPart = 400;

bool ReadPart(const std::string& part, long double& number) {
  long double v = kFailedPart;
  if (!TryStrToFloat(part, v, Invariant()))
    return false;
  if (v == kFailedPart)
    return false;
  number = v;
  return true;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

// Length of the UTF-8 sequence starting at text[i]; a byte that does not start a valid sequence counts alone.
size_t CodePointLength(std::string_view text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  if (i + n > text.size())
    return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
      return 1;
  return n;
}

long double Modulus(long double a, long double b) {
  return a - std::floor(a / b) * b;
}

}  // namespace

bool ParseWgsStr(std::string_view text, long double& x, long double& y) {
  x = 0;
  y = 0;
  if (text.find("???") != std::string_view::npos)
    return true;

  std::string piece;
  std::string first;
  bool firstSet = false;
  bool dot = false;
  bool letter = false;
  char prev = ' ';
  for (size_t i = 0; i < text.size();) {
    size_t len = CodePointLength(text, i);
    char c = len == 1 ? text[i] : ' ';  // every non-ASCII character (°, ´, ″) separates like one space
    i += len;
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    bool kept = c == ',' || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 'E' || c == 'N' ||
                c == 'S' || c == 'W';
    if (!kept)
      c = ' ';
    // A comma is the decimal comma of a piece's first number and a separator after it.
    if (c == ',')
      c = dot ? ' ' : '.';
    if (!letter && (c == 'E' || c == 'N' || c == 'S' || c == 'W')) {
      piece.insert(piece.begin(), c);
      letter = true;
      continue;
    }
    if (!dot && c == ' ' && prev == ' ')
      continue;
    if (dot && prev == ' ' && c != ' ') {
      if (firstSet)
        break;
      first = piece;
      firstSet = true;
      piece.clear();
      dot = false;
      letter = false;
    }
    if (c == '.')
      dot = true;
    piece += c;
    prev = c;
  }

  std::string_view a = TrimSpaces(first);
  std::string_view b = TrimSpaces(piece);
  if (a.empty() || b.empty())
    return false;
  if (!ParseCoordStr(a, x))
    return false;
  return ParseCoordStr(b, y);
}

bool ParseCoordStr(std::string_view text, long double& value) {
  value = 0;
  long double sum = 0;
  long double factor = 1;
  bool negative = false;
  std::string part;
  for (char c : text) {
    if (c == ' ' && !part.empty() && part != "-") {
      long double number = 0;
      if (!ReadPart(part, number))
        return false;
      sum += factor * number;
      part.clear();
      factor /= 60;
    }
    if (part.empty() && (c == '-' || c == 'S' || c == 'W'))
      negative = true;
    if (c == '.' || (c >= '0' && c <= '9'))
      part += c;
  }
  long double number = 0;
  if (!ReadPart(part, number))
    return false;
  sum += factor * number;
  value = negative ? -sum : sum;
  return value >= -180 && value <= 180;
}

long double DegRound(long double deg) {
  return std::nearbyint(deg * 60000) / 60000;
}

void DegToMin(long double deg, int& degrees, long double& minutes) {
  long double r = DegRound(deg);
  long double whole = std::trunc(r);
  // Scripts may pass any number: degrees beyond an int saturate, not a number gives 0.
  if (std::isnan(whole))
    degrees = 0;
  else if (whole >= static_cast<long double>(std::numeric_limits<int>::max()))
    degrees = std::numeric_limits<int>::max();
  else if (whole <= static_cast<long double>(std::numeric_limits<int>::min()))
    degrees = std::numeric_limits<int>::min();
  else
    degrees = static_cast<int>(whole);
  minutes = std::isinf(r) ? 0 : std::fabs(r - whole) * 60;
}

long double MinToDeg(int degrees, long double minutes) {
  long double v = std::fabs(static_cast<long double>(degrees)) + std::fabs(minutes) / 60;
  return (degrees < 0 || minutes < 0) ? -v : v;
}

long double validlat(long double lat) {
  return Modulus(Modulus(lat + 180, 180) + 90, 180) - 90;
}

long double validlon(long double lon) {
  return Modulus(Modulus(lon + 360, 360) + 180, 360) - 180;
}

std::string FormatCoordNum(long double x, long double y) {
  if (x == 0 && y == 0)
    return "???";
  auto part = [](long double v, char positive, char negative, int width) {
    int degrees = 0;
    long double minutes = 0;
    DegToMin(std::fabs(v), degrees, minutes);
    char deg[400];
    if (degrees != std::numeric_limits<int>::max()) {
      std::snprintf(deg, sizeof deg, "%0*d", width, degrees);
    } else {
      // The whole degrees as they are where DegToMin's int cannot hold them.
      std::snprintf(deg, sizeof deg, "%0*.0Lf", width, std::trunc(DegRound(std::fabs(v))));
    }
    std::string s(1, v >= 0 ? positive : negative);
    s += deg;
    s += "\u00B0";
    s += FormatFloat("0.000", minutes, Invariant());
    s += '\'';
    return s;
  };
  return part(x, 'N', 'S', 2) + " " + part(y, 'E', 'W', 3);
}

std::string FormatCoord(std::string_view x, std::string_view y) {
  long double lat = 0;
  long double lon = 0;
  if (!TryStrToFloat(x, lat, Invariant()))
    lat = 0;
  if (!TryStrToFloat(y, lon, Invariant()))
    lon = 0;
  return FormatCoordNum(lat, lon);
}

namespace {

// Powers of ten that a long double holds exactly (5^27 < 2^64).
constexpr int kExactPow10 = 27;
constexpr auto kPow10 = [] {
  std::array<long double, kExactPow10 + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= kExactPow10; ++i)
    p[static_cast<size_t>(i)] = p[static_cast<size_t>(i) - 1] * 10;
  return p;
}();

// The user's decimal separator leaves a plain "." text to the reader as it is when it cannot be taken for a
// digit, a sign or an exponent.
bool PlainSeparator() {
  const std::string& sep = FormatSettings().DecimalSeparator;
  if (sep == ".")
    return true;
  if (sep.size() != 1)
    return false;
  const char c = sep[0];
  return !(c >= '0' && c <= '9') && c != '-' && c != '+' && c != 'e' && c != 'E' && c != ' ';
}

}  // namespace

double StoredCoordNum(std::string_view text) {
  // "-ddd.ddd" with at most 19 digits: the digits as an integer (exact), divided by an exact power of ten;
  // one correctly rounded division gives what strtold (correctly rounded) gives, then the same rounding to
  // double. Anything else takes the general path.
  size_t i = 0;
  const size_t n = text.size();
  const bool negative = n > 0 && text[0] == '-';
  if (negative)
    i = 1;
  uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 19)
        return strtofl(text);
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      if (point)
        ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return strtofl(text);
    }
  }
  if (digits == 0 || !PlainSeparator())
    return strtofl(text);
  long double v = static_cast<long double>(mantissa) / kPow10[static_cast<size_t>(fraction)];
  return static_cast<double>(negative ? -v : v);
}

}  // namespace hx

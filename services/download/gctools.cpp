/*
 * Computes puzzle values from a text and the distance or direction between two points, all
 * returned as display strings. The text functions read byte by byte and keep no state between
 * calls. The letter sums and the phone-key conversion fold case first, both digit functions share
 * one summing helper, and both coordinate functions go through one parsing helper that yields
 * distance and azimuth together.
 */
#include "services/download/gctools.h"

#include <cstdint>

#include "core/coord/geodesy.h"
#include "core/util/delphifmt.h"
#include "core/util/formatsettings.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"

namespace hx {
namespace {

// Folds only ASCII a-z; bytes of a multi-byte character pass through unchanged.
char Up(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

uint64_t Digits(const std::string& text) {
  uint64_t sum = 0;
  for (char c : text)
    if (c >= '0' && c <= '9')
      sum += static_cast<uint64_t>(c - '0');
  return sum;
}

// Returns the distance and hands the azimuth back through the last parameter, so each caller uses
// the half it needs.
long double Distance(const std::string& x1, const std::string& y1, const std::string& x2,
                     const std::string& y2, long double& azimuth) {
  const TFormatSettings& inv = TFormatSettings::Invariant();
  return CoordDistance(strtofl(x1, inv), strtofl(y1, inv), strtofl(x2, inv), strtofl(y2, inv), azimuth);
}

}  // namespace

std::string SumABC(const std::string& text) {
  uint64_t sum = 0;
  for (char c : text)
    if (Up(c) >= 'A' && Up(c) <= 'Z')
      sum += static_cast<uint64_t>(Up(c) - 'A' + 1);
  return std::to_string(sum);
}

std::string SumASCII(const std::string& text) {
  uint64_t sum = 0;
  for (char c : text) {
    const char u = Up(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z'))
      sum += static_cast<uint64_t>(u);
  }
  return std::to_string(sum);
}

std::string VanityNum(const std::string& text) {
  // One entry per letter, indexed by distance from 'A': 'S' is index 18 and gives 7. "Cab 1"
  // becomes "22210", as a digit in the text turns into 0.
  static const char* keys = "22233344455566677778889999";
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(Up(c));
    if (u == ' ')
      out += '1';
    else if (u >= 'A' && u <= 'Z')
      out += keys[u - 'A'];
    else if (u >= 33 && u <= 127)
      out += '0';
  }
  return out;
}

std::string CaesarText(const std::string& text) {
  std::string out;
  for (int n = 1; n <= 26; ++n)
    out += std::to_string(n) + ":\n" + RotXString(text, n) + "\n\n";
  return out;
}

std::string DigitalRoot(const std::string& text) {
  const uint64_t sum = Digits(text);
  // Zero must be caught first, since 0 % 9 == 0 would otherwise give 9. "38" sums to 11 and gives
  // 2; "99" sums to 18 and gives 9.
  if (sum == 0)
    return "0";
  return std::to_string(sum % 9 == 0 ? 9 : sum % 9);
}

std::string DigitSum(const std::string& text) {
  return std::to_string(Digits(text));
}

std::string DistanceText(const std::string& x1, const std::string& y1, const std::string& x2,
                         const std::string& y2) {
  long double azimuth = 0;
  return FormatFloat("0.000", Distance(x1, y1, x2, y2, azimuth)) + "km";
}

std::string AzimuthText(const std::string& x1, const std::string& y1, const std::string& x2,
                        const std::string& y2) {
  static const char* sectors[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
  long double azimuth = 0;
  Distance(x1, y1, x2, y2, azimuth);
  // The mask keeps the index within the eight sectors; the last two bytes are the degree sign in
  // UTF-8.
  return std::string(sectors[AzimutDirection(azimuth) & 7]) + " " + FormatFloat("0.0", azimuth) + "\xC2\xB0";
}

}  // namespace hx

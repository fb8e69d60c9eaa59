#include "core/util/delphifmt.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace hx {
namespace {

constexpr std::int64_t kMSecsPerDayI = 86400000;
// Days from 0001-01-01 style civil counting are left to <chrono>; this is where TDateTime's day 0 lies.
constexpr std::chrono::sys_days kEpoch = std::chrono::sys_days{std::chrono::year(1899) / 12 / 30};

// ----- decimal digits of a float --------------------------------------------------------------------------

// value = 0.d1d2d3... * 10^exponent, digits without trailing zeros ("" for zero).
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  bool nan = false, inf = false;
};

// Delphi converts through 18 significant digits of the 80-bit value; doing the same keeps its rounding of
// values such as 1.005 (really 1.00499999...).
Decimal ToDecimal(long double v, int significant = 18) {
  Decimal d;
  if (std::isnan(v)) {
    d.nan = true;
    return d;
  }
  d.negative = std::signbit(v);
  if (std::isinf(v)) {
    d.inf = true;
    return d;
  }
  if (v == 0) {
    d.negative = false;
    return d;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, significant - 1);
  std::string_view s(buf, r.ptr - buf);
  auto e = s.find('e');
  for (char c : s.substr(0, e))
    if (c != '.')
      d.digits += c;
  int exp10 = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp10);
  d.exponent = exp10 + 1;
  while (!d.digits.empty() && d.digits.back() == '0')
    d.digits.pop_back();
  return d;
}

// Keeps `keep` significant digits, rounding the rest half away from zero. keep <= 0 rounds at or before the
// first digit.
void RoundDigits(Decimal& d, int keep) {
  if (static_cast<int>(d.digits.size()) <= keep)
    return;
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    d.negative = false;
    return;
  }
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') {
      d.digits[i] = '0';
      --i;
    }
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.exponent += 1;
    } else {
      d.digits[i] += 1;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0')
    d.digits.pop_back();
  if (d.digits.empty()) {
    d.exponent = 0;
    d.negative = false;
  }
}

void RoundDecimals(Decimal& d, int decimals) {
  if (d.digits.empty())
    return;
  RoundDigits(d, d.exponent + decimals);
}

// Integer and fraction digit strings of a rounded decimal (fraction padded to `decimals`).
void SplitFixed(const Decimal& d, int decimals, std::string& intPart, std::string& fracPart) {
  intPart.clear();
  fracPart.clear();
  const int n = static_cast<int>(d.digits.size());
  for (int i = 0; i < d.exponent; ++i)
    intPart += i < n ? d.digits[i] : '0';
  for (int i = 0; i < decimals; ++i) {
    int idx = d.exponent + i;
    fracPart += (idx >= 0 && idx < n) ? d.digits[idx] : '0';
  }
}

std::string Grouped(const std::string& intPart, const std::string& sep) {
  if (sep.empty() || intPart.size() <= 3)
    return intPart;
  std::string out;
  const size_t n = intPart.size();
  for (size_t i = 0; i < n; ++i) {
    out += intPart[i];
    size_t rest = n - 1 - i;
    if (rest > 0 && rest % 3 == 0)
      out += sep;
  }
  return out;
}

std::string SpecialText(const Decimal& d) {
  if (d.nan)
    return "NAN";
  return d.negative ? "-INF" : "INF";
}

std::string ExponentText(int exp, bool alwaysSign, int minDigits) {
  std::string out;
  if (exp < 0)
    out += '-';
  else if (alwaysSign)
    out += '+';
  std::string digits = std::to_string(exp < 0 ? -exp : exp);
  if (static_cast<int>(digits.size()) < minDigits)
    out.append(minDigits - digits.size(), '0');
  return out + digits;
}

// Delphi's ffGeneral.
std::string FormatGeneral(long double value, int precision, const TFormatSettings& fs, int expDigits = 0) {
  if (precision < 1 || precision > 18)
    precision = 15;
  Decimal d = ToDecimal(value);
  if (d.nan || d.inf)
    return SpecialText(d);
  RoundDigits(d, precision);
  if (d.digits.empty())
    return "0";
  std::string out = d.negative ? "-" : "";
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1)
      out += fs.DecimalSeparator + d.digits.substr(1);
    out += 'E' + ExponentText(d.exponent - 1, false, expDigits);
    return out;
  }
  if (d.exponent <= 0) {
    out += '0' + fs.DecimalSeparator + std::string(-d.exponent, '0') + d.digits;
    return out;
  }
  std::string intPart, fracPart;
  int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.exponent);
  SplitFixed(d, decimals, intPart, fracPart);
  out += intPart;
  if (!fracPart.empty())
    out += fs.DecimalSeparator + fracPart;
  return out;
}

// Delphi's ffExponent: d.ddd (precision digits) E sign and at least `expDigits` digits.
std::string FormatExponent(long double value, int precision, int expDigits, const TFormatSettings& fs) {
  if (precision < 1 || precision > 18)
    precision = 15;
  Decimal d = ToDecimal(value);
  if (d.nan || d.inf)
    return SpecialText(d);
  RoundDigits(d, precision);
  std::string digits = d.digits;
  digits.resize(precision, '0');
  std::string out = d.negative ? "-" : "";
  out += digits[0];
  if (precision > 1)
    out += fs.DecimalSeparator + digits.substr(1);
  out += 'E' + ExponentText(d.digits.empty() ? 0 : d.exponent - 1, true, expDigits);
  return out;
}

// Delphi's ffFixed / ffNumber: `decimals` places, halves away from zero, thousands for ffNumber.
std::string FormatFixed(long double value, int decimals, bool thousands, const TFormatSettings& fs,
                        bool* negative = nullptr) {
  if (decimals < 0)
    decimals = 0;
  if (decimals > 18)
    decimals = 18;
  Decimal d = ToDecimal(value);
  if (d.nan || d.inf)
    return SpecialText(d);
  RoundDecimals(d, decimals);
  std::string intPart, fracPart;
  SplitFixed(d, decimals, intPart, fracPart);
  if (intPart.empty())
    intPart = "0";
  std::string out;
  if (negative)
    *negative = d.negative;
  else if (d.negative)
    out += '-';
  out += thousands ? Grouped(intPart, fs.ThousandSeparator) : intPart;
  if (decimals > 0)
    out += fs.DecimalSeparator + fracPart;
  return out;
}

size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80)
      ++n;
  return n;
}

// Byte length of the first `count` code points.
size_t PrefixBytes(std::string_view s, size_t count) {
  size_t i = 0;
  while (i < s.size() && count > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
      ++i;
    --count;
  }
  return i;
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool StartsNoCase(std::string_view s, size_t pos, std::string_view what) {
  if (s.size() - pos < what.size())
    return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (Upper(s[pos + i]) != Upper(what[i]))
      return false;
  return true;
}

std::string Pad2(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// ----- FormatFloat -----------------------------------------------------------------------------------------

struct FloatToken {
  enum Type { Digit, Point, Literal, Exp } type;
  bool zero = false;   // Digit: '0' (forced) or '#'
  std::string text;    // Literal
  char expChar = 'E';  // Exp
  bool expAlwaysSign = false;
  int expDigits = 0;
};

struct FloatSection {
  std::vector<FloatToken> tokens;
  int intPlaces = 0, minInt = 0, fracPlaces = 0, minFrac = 0;
  bool thousands = false, scientific = false, hasPoint = false;
};

std::vector<std::string_view> SplitSections(std::string_view f) {
  std::vector<std::string_view> out;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      out.push_back(f.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(f.substr(start));
  return out;
}

FloatSection ParseSection(std::string_view f) {
  FloatSection s;
  int firstIntZero = -1, lastFracZero = -1;
  auto literal = [&](std::string_view text) {
    if (!s.tokens.empty() && s.tokens.back().type == FloatToken::Literal)
      s.tokens.back().text += text;
    else
      s.tokens.push_back({FloatToken::Literal, false, std::string(text)});
  };
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '"' || c == '\'') {
      size_t end = f.find(c, i + 1);
      if (end == std::string_view::npos)
        end = f.size();
      literal(f.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '0' || c == '#') {
      if (s.hasPoint) {
        if (c == '0')
          lastFracZero = s.fracPlaces;
        ++s.fracPlaces;
      } else {
        if (c == '0' && firstIntZero < 0)
          firstIntZero = s.intPlaces;
        ++s.intPlaces;
      }
      s.tokens.push_back({FloatToken::Digit, c == '0'});
    } else if (c == '.') {
      if (!s.hasPoint && !s.scientific) {
        s.hasPoint = true;
        s.tokens.push_back({FloatToken::Point});
      }
    } else if (c == ',') {
      s.thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-') &&
               !s.scientific) {
      FloatToken t{FloatToken::Exp};
      t.expChar = c;
      t.expAlwaysSign = f[i + 1] == '+';
      i += 2;
      while (i < f.size() && f[i] == '0' && t.expDigits < 4) {
        ++t.expDigits;
        ++i;
      }
      --i;
      s.scientific = true;
      s.tokens.push_back(t);
    } else {
      literal(f.substr(i, 1));
    }
  }
  s.minInt = firstIntZero < 0 ? 0 : s.intPlaces - firstIntZero;
  s.minFrac = lastFracZero + 1;
  return s;
}

// Formats the magnitude with one section; `negSign` puts a "-" in front when the rounded value is not zero.
// Returns false when the rounded value is zero (the caller may then use the zero section).
bool ApplySection(const FloatSection& s, long double magnitude, bool negSign, const TFormatSettings& fs,
                  std::string& out) {
  Decimal d = ToDecimal(magnitude);
  std::string intDigits, fracDigits;
  int exponent = 0;
  if (s.scientific) {
    int total = std::max(1, s.intPlaces + s.fracPlaces);
    RoundDigits(d, total);
    if (!d.digits.empty())
      exponent = d.exponent - s.intPlaces;
    std::string all = d.digits;
    all.resize(std::max<int>(total, s.intPlaces), '0');
    intDigits = all.substr(0, s.intPlaces);
    fracDigits = all.substr(s.intPlaces, s.fracPlaces);
    // Leading zeros of the integer part only where a '0' placeholder asks for them.
    size_t nz = intDigits.find_first_not_of('0');
    intDigits = nz == std::string::npos ? "" : intDigits.substr(nz);
  } else {
    RoundDecimals(d, s.fracPlaces);
    SplitFixed(d, s.fracPlaces, intDigits, fracDigits);
  }
  const bool zero = d.digits.empty();
  while (static_cast<int>(fracDigits.size()) > s.minFrac && fracDigits.back() == '0')
    fracDigits.pop_back();
  if (static_cast<int>(intDigits.size()) < s.minInt)
    intDigits.insert(0, s.minInt - intDigits.size(), '0');

  out.clear();
  if (negSign && !zero)
    out += '-';
  const int nInt = static_cast<int>(intDigits.size());
  auto emitInt = [&](int from, int to) {  // digits [from, to) of intDigits, with grouping
    for (int i = from; i < to; ++i) {
      out += intDigits[i];
      int rest = nInt - 1 - i;
      if (s.thousands && rest > 0 && rest % 3 == 0)
        out += fs.ThousandSeparator;
    }
  };
  int intSeen = 0, fracSeen = 0;
  for (const auto& t : s.tokens) {
    switch (t.type) {
      case FloatToken::Literal:
        out += t.text;
        break;
      case FloatToken::Point:
        if (s.intPlaces == 0)
          emitInt(0, nInt);
        if (!fracDigits.empty())
          out += fs.DecimalSeparator;
        break;
      case FloatToken::Digit:
        if (intSeen < s.intPlaces) {
          // Placeholder k from the left stands for the digit (intPlaces-1-k) from the right; the first one
          // also takes every digit beyond the placeholders.
          int k = intSeen++;
          int right = s.intPlaces - 1 - k;
          int idx = nInt - 1 - right;
          if (k == 0)
            emitInt(0, std::max(0, idx + 1));
          else if (idx >= 0)
            emitInt(idx, idx + 1);
        } else {
          if (fracSeen < static_cast<int>(fracDigits.size()))
            out += fracDigits[fracSeen];
          ++fracSeen;
        }
        break;
      case FloatToken::Exp:
        if (s.intPlaces == 0 && !s.hasPoint)
          emitInt(0, nInt);
        out += t.expChar;
        out += ExponentText(exponent, t.expAlwaysSign, t.expDigits);
        break;
    }
  }
  if (s.intPlaces == 0 && !s.hasPoint && !s.scientific)
    emitInt(0, nInt);
  return !zero;
}

// ----- FormatDateTime
// ----------------------------------------------------------------------------------------

// Whether an am/pm specifier follows (it switches the hours to the 12-hour clock).
bool AmPmFollows(std::string_view f, size_t pos) {
  for (size_t i = pos; i < f.size(); ++i) {
    char c = f[i];
    if (c == '"' || c == '\'') {
      size_t end = f.find(c, i + 1);
      if (end == std::string_view::npos)
        return false;
      i = end;
    } else if (StartsNoCase(f, i, "am/pm") || StartsNoCase(f, i, "a/p") || StartsNoCase(f, i, "ampm")) {
      return true;
    } else if (c == 'h' || c == 'H' || c == 'a' || c == 'A') {
      // Delphi looks no further than the next hour or the next "a" that is no mark.
      return false;
    }
  }
  return false;
}

void AppendDateTime(std::string& out, std::string_view f, TDateTime value, const DateTimeParts& p,
                    const TFormatSettings& fs, int depth) {
  if (depth > 2)
    return;
  char last = 0;
  bool twelveHour = false;
  size_t i = 0;
  const size_t n = f.size();
  auto run = [&](char letter) {
    size_t j = i;
    while (j < n && Upper(f[j]) == letter)
      ++j;
    return static_cast<int>(j - i);
  };
  while (i < n) {
    char c = f[i];
    char u = Upper(c);
    if (u >= 'A' && u <= 'Z') {
      if (u == 'M' && last == 'H')
        u = 'N';
      last = u;
    }
    switch (u) {
      case '"':
      case '\'': {
        size_t end = f.find(c, i + 1);
        if (end == std::string_view::npos)
          end = n;
        out.append(f.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      case 'C': {
        const int k = run('C');
        AppendDateTime(out, fs.ShortDateFormat, value, p, fs, depth + 1);
        // The time follows when there is one to the second, as in Delphi.
        if (p.hour || p.minute || p.second) {
          out += ' ';
          AppendDateTime(out, fs.LongTimeFormat, value, p, fs, depth + 1);
        }
        i += k;
        continue;
      }
      case 'Y': {
        int k = run('Y');
        if (k <= 2) {
          out += Pad2(p.year % 100);
        } else {
          std::string y = std::to_string(p.year);
          out += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
        }
        i += k;
        continue;
      }
      case 'M': {
        int k = run('M');
        if (k == 1)
          out += std::to_string(p.month);
        else if (k == 2)
          out += Pad2(p.month);
        else if (k == 3)
          out += fs.ShortMonthNames[p.month - 1];
        else
          out += fs.LongMonthNames[p.month - 1];
        i += k;
        continue;
      }
      case 'D': {
        int k = run('D');
        if (k == 1)
          out += std::to_string(p.day);
        else if (k == 2)
          out += Pad2(p.day);
        else if (k == 3)
          out += fs.ShortDayNames[p.dayOfWeek - 1];
        else if (k == 4)
          out += fs.LongDayNames[p.dayOfWeek - 1];
        else if (k == 5)
          AppendDateTime(out, fs.ShortDateFormat, value, p, fs, depth + 1);
        else
          AppendDateTime(out, fs.LongDateFormat, value, p, fs, depth + 1);
        i += k;
        continue;
      }
      case 'H': {
        int k = run('H');
        int h = p.hour;
        if (twelveHour || AmPmFollows(f, i + k)) {
          h %= 12;
          if (h == 0)
            h = 12;
        }
        out += k == 1 ? std::to_string(h) : Pad2(h);
        i += k;
        continue;
      }
      // A longer run of n, s or z is read whole and written as the longest form ("nnn" as "nn").
      case 'N': {
        const int k = run(c == 'm' || c == 'M' ? 'M' : 'N');
        out += k == 1 ? std::to_string(p.minute) : Pad2(p.minute);
        i += k;
        continue;
      }
      case 'S': {
        const int k = run('S');
        out += k == 1 ? std::to_string(p.second) : Pad2(p.second);
        i += k;
        continue;
      }
      case 'Z': {
        const int k = run('Z');
        const std::string ms = std::to_string(p.msec);
        const size_t width = k == 1 ? 1 : 3;
        out += std::string(ms.size() < width ? width - ms.size() : 0, '0') + ms;
        i += k;
        continue;
      }
      case 'T': {
        const int k = run('T');
        AppendDateTime(out, k == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, p, fs, depth + 1);
        i += k;
        continue;
      }
      case 'A': {
        const bool pm = p.hour >= 12;
        if (StartsNoCase(f, i, "am/pm")) {
          out.append(f.substr(pm ? i + 3 : i, 2));
          i += 5;
        } else if (StartsNoCase(f, i, "a/p")) {
          out += f[pm ? i + 2 : i];
          i += 3;
        } else if (StartsNoCase(f, i, "ampm")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          i += 4;
        } else {
          out += c;
          ++i;
          continue;
        }
        // After a morning/afternoon mark every hour is on the 12-hour clock, as before one.
        twelveHour = true;
        continue;
      }
      case '/':
        out += fs.DateSeparator;
        ++i;
        continue;
      case ':':
        out += fs.TimeSeparator;
        ++i;
        continue;
      default:
        out += c;
        ++i;
        continue;
    }
  }
}

// ----- Format
// --------------------------------------------------------------------------------------------------

[[noreturn]] void FormatError(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

std::string Hex(std::uint64_t v) {
  if (v == 0)
    return "0";
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  while (v) {
    s.insert(s.begin(), kDigits[v & 15]);
    v >>= 4;
  }
  return s;
}

std::string CurrencyText(long double value, int decimals, const TFormatSettings& fs) {
  bool negative = false;
  std::string num = FormatFixed(value, decimals, true, fs, &negative);
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1:
        return num + c;
      case 2:
        return c + " " + num;
      case 3:
        return num + " " + c;
      default:
        return c + num;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1:
      return "-" + c + num;
    case 2:
      return c + "-" + num;
    case 3:
      return c + num + "-";
    case 4:
      return "(" + num + c + ")";
    case 5:
      return "-" + num + c;
    case 6:
      return num + "-" + c;
    case 7:
      return num + c + "-";
    case 8:
      return "-" + num + " " + c;
    case 9:
      return "-" + c + " " + num;
    case 10:
      return num + " " + c + "-";
    case 11:
      return c + " " + num + "-";
    case 12:
      return c + " -" + num;
    case 13:
      return num + "- " + c;
    case 14:
      return "(" + c + " " + num + ")";
    case 15:
      return "(" + num + " " + c + ")";
    default:
      return "(" + c + num + ")";
  }
}

}  // namespace

// ----- calendar
// ------------------------------------------------------------------------------------------------

bool IsLeapYear(int year) {
  return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12)
    return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  using namespace std::chrono;
  sys_days d{std::chrono::year(year) / month / day};
  result = static_cast<double>((d - kEpoch).count());
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
    return false;
  result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r))
    throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, r))
    throw EConvertError("Invalid argument to time encode");
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime d = EncodeDate(year, month, day);
  TDateTime t = EncodeTime(hour, min, sec, msec);
  // Before 1899-12-30 the fraction still counts forward from the start of the day.
  return d < 0 ? d - t : d + t;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  DateTimeParts p;
  // Outside 0001-01-01 .. 9999-12-31 there is no calendar date (Delphi raises there); keep the defaults.
  if (!std::isfinite(value) || value < -693594.0 || value >= 2958466.0)
    return p;
  // As Delphi's DateTimeToTimeStamp: round to milliseconds first, then split.
  long double ms = std::nearbyint(static_cast<long double>(value) * kMSecsPerDayI);
  std::int64_t total = static_cast<std::int64_t>(ms);
  std::int64_t days = total / kMSecsPerDayI;
  std::int64_t time = (total < 0 ? -total : total) % kMSecsPerDayI;
  using namespace std::chrono;
  sys_days sd = kEpoch + std::chrono::days(days);
  year_month_day ymd{sd};
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  p.dayOfWeek = static_cast<int>(weekday{sd}.c_encoding()) + 1;
  p.hour = static_cast<int>(time / 3600000);
  p.minute = static_cast<int>(time / 60000 % 60);
  p.second = static_cast<int>(time / 1000 % 60);
  p.msec = static_cast<int>(time % 1000);
  return p;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  // Before 0001-01-01 there is no date: all zero, as Delphi's DecodeDateFully gives. The day is the one the
  // value rounded to milliseconds falls on, as DecodeDateTime takes it.
  const long double ms = std::nearbyint(static_cast<long double>(value) * kMSecsPerDayI);
  if (!(ms > -693594.0L * kMSecsPerDayI)) {
    year = month = day = 0;
    return;
  }
  DateTimeParts p = DecodeDateTime(value);
  year = p.year;
  month = p.month;
  day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  DateTimeParts p = DecodeDateTime(value);
  hour = p.hour;
  min = p.minute;
  sec = p.second;
  msec = p.msec;
}

int DayOfWeek(TDateTime value) {
  return DecodeDateTime(value).dayOfWeek;
}

TDateTime UnixToDateTime(std::int64_t unixSeconds) {
  return 25569.0 + static_cast<double>(unixSeconds) / 86400.0;
}

std::int64_t DateTimeToUnix(TDateTime value) {
  return static_cast<std::int64_t>(std::llround((value - 25569.0) * 86400.0));
}

// ----- numbers
// -------------------------------------------------------------------------------------------------

std::string FloatToStr(long double value) {
  return FloatToStr(value, FormatSettings());
}

std::string FloatToStr(long double value, const TFormatSettings& fs) {
  return FormatGeneral(value, 15, fs);
}

bool TryStrToFloat(std::string_view text, long double& value) {
  return TryStrToFloat(text, value, FormatSettings());
}

bool TryStrToFloat(std::string_view text, long double& value, const TFormatSettings& fs) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ')
    ++i;
  while (n > i && text[n - 1] == ' ')
    --n;
  std::string plain;  // the number in from_chars' form
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-')
      plain += '-';
    ++i;
  }
  size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    plain += text[i++];
    ++digits;
  }
  const std::string& sep = fs.DecimalSeparator.empty() ? std::string(".") : fs.DecimalSeparator;
  if (i < n && text.substr(i, sep.size()) == sep) {
    i += sep.size();
    plain += '.';
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      plain += text[i++];
      ++digits;
    }
  }
  if (digits == 0)
    return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    plain += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
      plain += text[i++];
    size_t expDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      plain += text[i++];
      ++expDigits;
    }
    if (expDigits == 0)
      return false;
  }
  if (i != n)
    return false;
  long double v = 0;
  auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero, overflow fails, as Delphi's reader does.
    bool tiny = plain.find("e-") != std::string::npos;
    if (!tiny)
      return false;
    v = 0;
  } else if (r.ec != std::errc() || r.ptr != plain.data() + plain.size()) {
    return false;
  }
  value = v;
  return true;
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs) {
  long double v;
  if (!TryStrToFloat(text, v, fs))
    return false;
  value = static_cast<double>(v);
  return true;
}

long double StrToFloat(std::string_view text) {
  return StrToFloat(text, FormatSettings());
}

long double StrToFloat(std::string_view text, const TFormatSettings& fs) {
  long double v;
  if (!TryStrToFloat(text, v, fs))
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return v;
}

std::string FormatFloat(std::string_view format, long double value) {
  return FormatFloat(format, value, FormatSettings());
}

std::string FormatFloat(std::string_view format, long double value, const TFormatSettings& fs) {
  if (std::isnan(value) || std::isinf(value))
    return FloatToStr(value, fs);
  auto sections = SplitSections(format);
  if (sections[0].empty())
    return FloatToStr(value, fs);
  std::string out;
  const bool hasZero = sections.size() > 2 && !sections[2].empty();
  if (value == 0 && hasZero) {
    ApplySection(ParseSection(sections[2]), 0, false, fs, out);
    return out;
  }
  const bool negSection = value < 0 && sections.size() > 1 && !sections[1].empty();
  const FloatSection section = ParseSection(negSection ? sections[1] : sections[0]);
  // A value of 18 integer digits or more is shown in the general form unless the section asks for an
  // exponent: fixed places would write digits the value does not carry.
  if (!section.scientific && ToDecimal(std::fabs(value)).exponent >= 18)
    return FloatToStr(value, fs);
  if (!ApplySection(section, std::fabs(value), value < 0 && !negSection, fs, out) && hasZero)
    ApplySection(ParseSection(sections[2]), 0, false, fs, out);
  return out;
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  if (precision < 1 || precision > 18)
    precision = 15;
  digits = std::clamp(digits, 0, 18);
  if (format == TFloatFormat::ffGeneral)
    return FormatGeneral(value, precision, fs, std::min(digits, 4));
  if (format == TFloatFormat::ffExponent)
    return FormatExponent(value, precision, std::min(digits, 4), fs);
  // The fixed forms fall back to the exponent form when the integer part has more digits than the precision.
  Decimal d = ToDecimal(value);
  if (!d.nan && !d.inf && d.exponent > precision)
    return FormatExponent(value, precision, 0, fs);
  if (format == TFloatFormat::ffCurrency)
    return CurrencyText(value, digits, fs);
  return FormatFixed(value, digits, format == TFloatFormat::ffNumber, fs);
}

// ----- dates
// -----------------------------------------------------------------------------------------------------

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs) {
  std::string out;
  DateTimeParts p = DecodeDateTime(value);
  AppendDateTime(out, format.empty() ? std::string_view("c") : format, value, p, fs, 0);
  return out;
}

namespace {

struct Scanner {
  std::string_view s;
  size_t pos = 0;

  void Blanks() {
    while (pos < s.size() && s[pos] == ' ')
      ++pos;
  }
  bool Number(int& v, int& len) {
    Blanks();
    size_t start = pos;
    v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 9)
      v = v * 10 + (s[pos++] - '0');
    len = static_cast<int>(pos - start);
    return len > 0;
  }
  bool Text(std::string_view t) {
    if (t.empty() || s.substr(pos, t.size()) != t)
      return false;
    pos += t.size();
    return true;
  }
  bool TextNoCase(std::string_view t) {
    if (t.empty() || !StartsNoCase(s, pos, t))
      return false;
    pos += t.size();
    return true;
  }
  bool AtEnd() {
    Blanks();
    return pos == s.size();
  }
};

int CurrentYear() {
  using namespace std::chrono;
  return static_cast<int>(year_month_day{floor<days>(system_clock::now())}.year());
}

bool ScanDate(Scanner& sc, TDateTime& value, const TFormatSettings& fs) {
  // The order of day, month and year follows the first of them in the short date format.
  char order = 'M';
  for (char c : fs.ShortDateFormat) {
    char u = Upper(c);
    if (u == 'D' || u == 'M' || u == 'Y') {
      order = u;
      break;
    }
  }
  const std::string& sep = fs.DateSeparator.empty() ? std::string("/") : fs.DateSeparator;
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Text(sep) || !sc.Number(n2, l2))
    return false;
  const size_t afterTwo = sc.pos;
  bool three = sc.Text(sep) && sc.Number(n3, l3);
  if (!three)
    sc.pos = afterTwo;
  int y, m, d, yearLen;
  if (three) {
    if (order == 'Y')
      y = n1, m = n2, d = n3, yearLen = l1;
    else if (order == 'D')
      d = n1, m = n2, y = n3, yearLen = l3;
    else
      m = n1, d = n2, y = n3, yearLen = l3;
  } else {
    y = CurrentYear();
    yearLen = 4;
    if (order == 'D')
      d = n1, m = n2;
    else
      m = n1, d = n2;
  }
  if (yearLen <= 2) {
    int base = CurrentYear() - fs.TwoDigitYearCenturyWindow;
    y += base / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && y < base)
      y += 100;
  }
  return TryEncodeDate(y, m, d, value);
}

bool ScanTime(Scanner& sc, TDateTime& value, const TFormatSettings& fs) {
  auto ampm = [&](int& which) {
    sc.Blanks();
    if (sc.TextNoCase(fs.TimeAMString) || sc.TextNoCase("AM") || sc.TextNoCase("A"))
      which = 1;
    else if (sc.TextNoCase(fs.TimePMString) || sc.TextNoCase("PM") || sc.TextNoCase("P"))
      which = 2;
    return which != 0;
  };
  int which = 0;
  ampm(which);
  const std::string& sep = fs.TimeSeparator.empty() ? std::string(":") : fs.TimeSeparator;
  int h, m = 0, s = 0, ms = 0, len;
  if (!sc.Number(h, len))
    return false;
  bool minutes = false;
  if (sc.Text(sep)) {
    if (!sc.Number(m, len))
      return false;
    minutes = true;
    if (sc.Text(sep)) {
      if (!sc.Number(s, len))
        return false;
      if (sc.Text(fs.DecimalSeparator) || sc.Text(".")) {
        if (!sc.Number(ms, len))
          return false;
      }
    }
  }
  if (which == 0)
    ampm(which);
  if (!minutes && which == 0)
    return false;
  if (which != 0) {
    if (h < 1 || h > 12)
      return false;
    if (which == 1 && h == 12)
      h = 0;
    else if (which == 2 && h < 12)
      h += 12;
  }
  return TryEncodeTime(h, m, s, ms, value);
}

}  // namespace

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc{text};
  TDateTime v;
  if (!ScanDate(sc, v, fs) || !sc.AtEnd())
    return false;
  value = v;
  return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc{text};
  TDateTime v;
  if (!ScanTime(sc, v, fs) || !sc.AtEnd())
    return false;
  value = v;
  return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc{text};
  TDateTime d = 0, t = 0;
  if (ScanDate(sc, d, fs)) {
    if (!sc.AtEnd() && !ScanTime(sc, t, fs))
      return false;
  } else {
    sc.pos = 0;
    if (!ScanTime(sc, t, fs))
      return false;
  }
  if (!sc.AtEnd())
    return false;
  value = d < 0 ? d - t : d + t;
  return true;
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDate(text, v, fs))
    throw EConvertError("'" + std::string(text) + "' is not a valid date");
  return v;
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToTime(text, v, fs))
    throw EConvertError("'" + std::string(text) + "' is not a valid time");
  return v;
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(text, v, fs))
    throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
  return v;
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, value, fs);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime(fs.LongTimeFormat, value, fs);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime("c", value, fs);
}

// ----- Format
// ------------------------------------------------------------------------------------------------------

std::string Format(std::string_view format, std::span<const FormatArg> args) {
  return Format(format, args, FormatSettings());
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  return Format(format, std::span<const FormatArg>(args.begin(), args.size()), FormatSettings());
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args,
                   const TFormatSettings& fs) {
  return Format(format, std::span<const FormatArg>(args.begin(), args.size()), fs);
}

std::string Format(std::string_view format, std::span<const FormatArg> args, const TFormatSettings& fs) {
  std::string out;
  size_t next = 0;  // the next argument
  const size_t n = format.size();
  size_t i = 0;
  auto takeArg = [&]() -> const FormatArg& {
    if (next >= args.size())
      throw EConvertError("No argument for format '" + std::string(format) + "'");
    return args[next++];
  };
  // A number or "*" (the value of the next argument, which must be an integer); -1 when neither is there.
  auto readNumber = [&]() -> long long {
    if (i < n && format[i] == '*') {
      ++i;
      const FormatArg& a = takeArg();
      if (a.kind() != FormatArg::Kind::Integer)
        FormatError(format);
      return a.asInt();
    }
    if (i >= n || format[i] < '0' || format[i] > '9')
      return -1;
    long long v = 0;
    while (i < n && format[i] >= '0' && format[i] <= '9') {
      v = v * 10 + (format[i++] - '0');
      if (v > 100000000)
        FormatError(format);  // the limit below applies; this only stops the overflow
    }
    return v;
  };
  while (i < n) {
    size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    if (i < n && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    long long first = readNumber();
    if (i < n && format[i] == ':') {
      ++i;
      if (first < 0)
        first = 0;
      next = static_cast<size_t>(first);
      first = -1;
    }
    bool left = false;
    if (first < 0 && i < n && format[i] == '-') {
      left = true;
      ++i;
    }
    long long width = first >= 0 ? first : readNumber();
    long long prec = -1;
    if (i < n && format[i] == '.') {
      ++i;
      prec = readNumber();
      if (prec < 0)
        prec = 0;
    }
    if (i >= n)
      FormatError(format);
    // A width or zero padding beyond any sensible text would only exhaust memory.
    constexpr long long kMaxWidth = 1000000;
    const char type = Upper(format[i++]);
    if (width > kMaxWidth || (prec > kMaxWidth && type != 'S'))
      FormatError(format);
    const FormatArg& a = takeArg();
    std::string piece;
    switch (type) {
      case 'D':
      case 'U':
      case 'X': {
        if (a.kind() != FormatArg::Kind::Integer)
          FormatError(format);
        std::int64_t v = a.asInt();
        bool negative = false;
        std::uint64_t mag;
        if (type == 'D') {
          negative = v < 0;
          mag = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        } else {
          mag = static_cast<std::uint64_t>(v);
          if (a.bits() == 32)
            mag &= 0xFFFFFFFFu;
        }
        std::string digits = type == 'X' ? Hex(mag) : std::to_string(mag);
        if (prec > static_cast<long long>(digits.size()))
          digits.insert(0, prec - digits.size(), '0');
        piece = (negative ? "-" : "") + digits;
        break;
      }
      case 'E':
      case 'F':
      case 'G':
      case 'N':
      case 'M': {
        if (a.kind() != FormatArg::Kind::Float)
          FormatError(format);
        long double v = a.asFloat();
        if (type == 'E')
          piece = FormatExponent(v, prec < 0 ? 15 : static_cast<int>(prec), 3, fs);
        else if (type == 'G')
          piece = FormatGeneral(v, prec < 0 ? 15 : static_cast<int>(prec), fs);
        else if (type == 'F')
          piece = FormatFixed(v, prec < 0 ? 2 : static_cast<int>(prec), false, fs);
        else if (type == 'N')
          piece = FormatFixed(v, prec < 0 ? 2 : static_cast<int>(prec), true, fs);
        else
          piece = CurrencyText(v, prec < 0 ? fs.CurrencyDecimals : static_cast<int>(prec), fs);
        break;
      }
      case 'P': {
        if (a.kind() != FormatArg::Kind::Pointer)
          FormatError(format);
        piece = Hex(static_cast<std::uint64_t>(a.asInt()));
        piece.insert(0, sizeof(void*) * 2 - piece.size(), '0');
        break;
      }
      case 'S': {
        if (a.kind() != FormatArg::Kind::String)
          FormatError(format);
        std::string_view s = a.asString();
        if (prec >= 0)
          s = s.substr(0, PrefixBytes(s, static_cast<size_t>(prec)));
        piece = std::string(s);
        break;
      }
      default:
        FormatError(format);
    }
    size_t len = CodePoints(piece);
    if (width > static_cast<long long>(len)) {
      if (left)
        piece.append(width - len, ' ');
      else
        piece.insert(0, width - len, ' ');
    }
    out += piece;
  }
  return out;
}

}  // namespace hx

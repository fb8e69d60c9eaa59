#pragma once

// Delphi's number and date formatting: FormatFloat, FormatDateTime, Format, FloatToStr, TextToFloat, and the
// TDateTime calendar arithmetic they rest on. Settings files store such patterns and scripts call these
// routines, so their output follows Delphi's rules (halves rounded away from zero, "1E-5" exponents, ...).
//
// Library hx_delphi_fmt: standard library only (the script engine links it). Text is UTF-8 in std::string;
// TDateTime is days since 1899-12-30 with the time of day as fraction.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/util/formatsettings.h"

namespace hx {

// Days since 1899-12-30 with the time of day as fraction (the same alias as in clock.h).
using TDateTime = double;

// Delphi's conversion error: bad Format pattern or argument, impossible date, text that is not a number.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------------------
// Calendar

inline constexpr double kMSecsPerDay = 86400000.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// false (and result untouched) for an impossible date or time.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
// Throw EConvertError for an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
  int dayOfWeek = 7;  // Delphi's DayOfWeek: 1 = Sunday .. 7 = Saturday
};
// Splits a TDateTime, the time rounded to the millisecond (23:59:59.9996 becomes 00:00 of the next day).
// Negative values count the date back from 1899-12-30 and the fraction forward, as Delphi does.
DateTimeParts DecodeDateTime(TDateTime value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime value);

// Unix seconds <-> TDateTime (both UTC, or both local: no zone conversion).
TDateTime UnixToDateTime(std::int64_t unixSeconds);
std::int64_t DateTimeToUnix(TDateTime value);

// ---------------------------------------------------------------------------------------------------------
// Numbers

// Delphi's FloatToStr: general form, 15 significant digits, trailing zeros dropped, scientific form when the
// exponent is below -4 or at least 15 ("1E-5", "1.5E20", "-2E-7").
std::string FloatToStr(long double value);
std::string FloatToStr(long double value, const TFormatSettings& fs);

// Delphi's TextToFloat: blanks around, sign, digits, the settings' decimal separator, an exponent "E[+-]nn".
// No thousand separators. False for anything else (also for an empty text).
bool TryStrToFloat(std::string_view text, long double& value);
bool TryStrToFloat(std::string_view text, long double& value, const TFormatSettings& fs);
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs);
// Throws EConvertError "'x' is not a valid floating point value".
long double StrToFloat(std::string_view text);
long double StrToFloat(std::string_view text, const TFormatSettings& fs);

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
// Delphi's FloatToStrF: precision = significant digits (general, exponent; fixed forms switch to the exponent
// form beyond it), digits = exponent digits (general, exponent) or decimals (fixed, number, currency).
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs);

// Delphi's FormatFloat: sections "positive;negative;zero", 0 # . , E+ E- e+ e- and literals in quotes.
// An empty pattern (or positive section) gives FloatToStr.
std::string FormatFloat(std::string_view format, long double value);
std::string FormatFloat(std::string_view format, long double value, const TFormatSettings& fs);

// ---------------------------------------------------------------------------------------------------------
// Dates

// Delphi's FormatDateTime: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz t tt
// am/pm a/p ampm / : and literals in quotes. Letters are case-insensitive; "m" right after an hour is
// minutes. An empty pattern behaves as "c".
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs);

// Delphi's StrToDate / StrToTime / StrToDateTime: numbers separated by the settings' date separator in the
// order of the short date format (two numbers: the current year; a two-digit year within the century
// window), times "h:n[:s[.z]]" with an optional AM/PM. The Try forms return false, the others throw
// EConvertError.
bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& fs = FormatSettings());
bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& fs = FormatSettings());
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDate(std::string_view text, const TFormatSettings& fs = FormatSettings());
TDateTime StrToTime(std::string_view text, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& fs = FormatSettings());

// DateToStr / TimeToStr / DateTimeToStr with the settings' short date and long time formats.
std::string DateToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());

// ---------------------------------------------------------------------------------------------------------
// Format

// One argument of Format: Delphi's TVarRec kinds that Format reads.
class FormatArg {
 public:
  enum class Kind { Integer, Float, String, Pointer };

  FormatArg(int v) : kind_(Kind::Integer), int_(v), bits_(32) {}
  FormatArg(unsigned v) : kind_(Kind::Integer), int_(v), bits_(64) {}
  FormatArg(long v) : kind_(Kind::Integer), int_(v), bits_(64) {}
  FormatArg(long long v) : kind_(Kind::Integer), int_(v), bits_(64) {}
  FormatArg(unsigned long v) : kind_(Kind::Integer), int_(static_cast<std::int64_t>(v)), bits_(64) {}
  FormatArg(unsigned long long v) : kind_(Kind::Integer), int_(static_cast<std::int64_t>(v)), bits_(64) {}
  FormatArg(double v) : kind_(Kind::Float), float_(v) {}
  FormatArg(long double v) : kind_(Kind::Float), float_(v) {}
  FormatArg(char c) : kind_(Kind::String), str_(1, c) {}
  FormatArg(const char* s) : kind_(Kind::String), str_(s ? s : "") {}
  FormatArg(std::string s) : kind_(Kind::String), str_(std::move(s)) {}
  FormatArg(std::string_view s) : kind_(Kind::String), str_(s) {}
  FormatArg(const void* p)
      : kind_(Kind::Pointer), int_(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p))) {}
  // An Integer argument of the script's 32-bit Integer type (bits 32) or its Int64 (bits 64): %u and %x of a
  // negative value print the two's complement of that width.
  static FormatArg Integer(std::int64_t v, int bits) {
    FormatArg a(static_cast<long long>(v));
    a.bits_ = bits;
    return a;
  }

  Kind kind() const { return kind_; }
  std::int64_t asInt() const { return int_; }
  int bits() const { return bits_; }
  long double asFloat() const { return float_; }
  const std::string& asString() const { return str_; }

 private:
  Kind kind_;
  std::int64_t int_ = 0;
  int bits_ = 64;
  long double float_ = 0;
  std::string str_;
};

// Delphi's Format: "%" [index ":"] ["-"] [width] ["." precision] type, type one of d u e f g n m p s x
// (either case); width and precision may be "*" (taken from the arguments); "%%" is a percent sign. Width and
// the precision of %s count characters (code points). Throws EConvertError for a bad pattern, a missing
// argument, an argument of the wrong kind ("Format '%s' invalid or incompatible with argument"), or a width
// or numeric precision above 1 000 000 (which could only exhaust memory).
std::string Format(std::string_view format, std::span<const FormatArg> args);
std::string Format(std::string_view format, std::span<const FormatArg> args, const TFormatSettings& fs);
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);
std::string Format(std::string_view format, std::initializer_list<FormatArg> args, const TFormatSettings& fs);

}  // namespace hx

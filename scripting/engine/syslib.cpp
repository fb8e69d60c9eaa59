// The system library: string, number, conversion, mathematics, exception and date/time routines, each a
// native routine bound to its declaration text.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/util/delphifmt.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"
#include "scripting/engine/strpos.h"
#include "scripting/engine/textcase.h"

namespace pse {

namespace {

using U16 = std::u16string;

std::string u8(const Slot& s) {
  return utf16ToUtf8(str16(s));
}
// Frame layout for the routines below: a function's result starts at f[0] and its parameters
// follow, while a procedure's parameters start at f[0]. An Extended fills two slots, so after an
// Extended result the first parameter is f[2].
void retStr(Slot* f, std::u16string_view v) {
  setStr16(f[0], v);
}
void retStr8(Slot* f, const std::string& v) {
  setStr16(f[0], utf8ToUtf16(v));
}
// Takes the address of the first of the two slots, not a slot value.
long double ext(const Slot* s) {
  return loadExt(s);
}

// Maps unit by unit, so the result has the same length as the input; fStringReplace relies on that
// to use positions from the mapped text in the original.
U16 mapCase(std::u16string_view s, bool up, bool unicode) {
  U16 r(s);
  for (auto& c : r)
    c = up ? UpperChar16(c, unicode) : LowerChar16(c, unicode);
  return r;
}

// Covers every control character, NUL included, but not wider blanks such as the no-break space.
bool isBlank(char16_t c) {
  return c <= ' ';
}

// Marked noreturn because the callers go on to read a value that is set only when parsing
// succeeded.
[[noreturn]] void convertError(const std::string& msg) {
  throw NativeException("EConvertError", msg);
}

// An integer of `bits` bits (32 or 64) as Pascal's Val reads it into a variable of that size: decimal text
// within its range, hexadecimal text filling at most all its bits (so "$FFFFFFFF" is -1 for 32 bits).
bool parseInt(std::string_view t, std::int64_t& v, int bits = 64) {
  // Blanks (space, tab) before the number only; trailing NULs are the end of the text.
  size_t b = 0, e = t.size();
  while (b < e && (t[b] == ' ' || t[b] == '\t'))
    ++b;
  while (e > b && t[e - 1] == '\0')
    --e;
  t = t.substr(b, e - b);
  if (t.empty())
    return false;
  bool neg = false;
  size_t i = 0;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    ++i;
  }
  // A sign with nothing after it is not a number.
  if (i >= t.size())
    return false;
  // The magnitude is gathered unsigned, so that 9223372036854775808, valid only with a minus sign,
  // still fits.
  std::uint64_t acc = 0;
  bool hex = false;
  // Hexadecimal: $1F, 0x1F and x1F alike.
  if (t[i] == '$' || t[i] == 'x' || t[i] == 'X') {
    hex = true;
    ++i;
  } else if (t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A prefix without digits, such as "$" or "0x", fails here.
  if (i >= t.size())
    return false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    std::uint64_t base = hex ? 16 : 10;
    // Tests before multiplying, since a wrapped product could not be recognised afterwards. With
    // acc = 1844674407370955161 a decimal 5 still fits and gives 18446744073709551615, while a 6
    // is refused.
    if (acc > (UINT64_MAX - d) / base)
      return false;
    acc = acc * base + d;
  }
  if (hex) {
    // Hex digits are the value's bits: negated in unsigned arithmetic, "-$8000000000000000" stays itself.
    if (bits == 32) {
      if (acc > 0xFFFFFFFFull)
        return false;
      const auto low = static_cast<std::uint32_t>(acc);
      // Going through 32 bits extends the sign: "$FFFFFFFF" gives -1, and "-$1" becomes 0xFFFFFFFF
      // and so -1 too.
      v = static_cast<std::int32_t>(neg ? 0u - low : low);
    } else {
      v = static_cast<std::int64_t>(neg ? 0 - acc : acc);
    }
    return true;
  }
  const std::uint64_t most = bits == 32 ? 2147483647ull : 9223372036854775807ull;
  // The negative range reaches one further than the positive one: for 32 bits "-2147483648" passes
  // and "2147483648" fails.
  if (neg ? acc > most + 1 : acc > most)
    return false;
  // Negating in unsigned arithmetic avoids the signed overflow that the lowest value would cause.
  v = neg ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc);
  return true;
}

// Each thread has its own generator, started from the same constant. Until a script on that thread
// seeds it, the numbers repeat from run to run, and seeding on one thread leaves the others alone.
std::mt19937_64& rng() {
  static thread_local std::mt19937_64 r(0x5eed);
  return r;
}

hx::TDateTime nowLocal() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // std::tm has no milliseconds, so they are taken from the same clock reading as the other
  // fields; a second reading could fall into the next second.
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // std::tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January 2024.
  return hx::EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                            static_cast<int>(ms));
}

// ---- strings
void fIntToStr(Exec&, Slot* f, void*) {
  retStr8(f, std::to_string(f[1].i));
}
void fStrToInt(Exec&, Slot* f, void*) {
  // The text is kept in a variable because the error message quotes it as the script passed it,
  // blanks included.
  std::string s = u8(f[1]);
  std::int64_t v;
  if (!parseInt(s, v, 32))
    convertError("'" + s + "' is not a valid integer value");
  f[0].i = v;
}
void fStrToIntDef(Exec&, Slot* f, void*) {
  std::int64_t v;
  // The default covers any text that parseInt refuses, numbers beyond 32 bits included:
  // "2147483648" gives the default.
  f[0].i = parseInt(u8(f[1]), v, 32) ? v : f[2].i;
}
void fStrToInt64(Exec&, Slot* f, void*) {
  std::string s = u8(f[1]);
  std::int64_t v;
  // Uses the 64-bit default of parseInt, so "$FFFFFFFF" is 4294967295 here and not -1 as in
  // StrToInt.
  if (!parseInt(s, v))
    convertError("'" + s + "' is not a valid integer value");
  f[0].i = v;
}
void fStrToInt64Def(Exec&, Slot* f, void*) {
  std::int64_t v;
  f[0].i = parseInt(u8(f[1]), v) ? v : f[2].i;
}
void fIntToHex(Exec&, Slot* f, void*) {
  char buf[32];
  // Printed from the unsigned view of the slot, so -1 comes out as sixteen F digits without a
  // sign.
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(f[1].u));
  std::string s = buf;
  std::int64_t digits = f[2].i;
  // Limits the padding a script can ask for. The digit count is a minimum and never cuts the
  // number: 255 with 4 digits gives "00FF", with 1 digit "FF".
  if (digits > 64)
    digits = 64;
  while (static_cast<std::int64_t>(s.size()) < digits)
    s = "0" + s;
  retStr8(f, s);
}
void fFloatToStr(Exec&, Slot* f, void*) {
  retStr8(f, hx::FloatToStr(ext(f + 1)));
}
// As Pascal's StrToFloat: control characters and blanks around the number are dropped (a NUL only after it).
std::string floatText(std::string s) {
  size_t b = 0, e = s.size();
  // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would be negative
  // and pass for blanks. A leading NUL stops the loop and stays in the text for the parser to
  // judge.
  while (b < e && s[b] != '\0' && static_cast<unsigned char>(s[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
    --e;
  return s.substr(b, e - b);
}
void fStrToFloat(Exec&, Slot* f, void*) {
  long double v;
  // The Extended result occupies f[0] and f[1], which puts the string at f[2].
  std::string s = u8(f[2]);
  if (!hx::TryStrToFloat(floatText(s), v))
    convertError("'" + s + "' is not a valid floating point value");
  storeExt(f, v);
}
void fStrToFloatDef(Exec&, Slot* f, void*) {
  long double v;
  // The default is itself an Extended, held in f[3] and f[4], and is read only when the text does
  // not convert.
  if (!hx::TryStrToFloat(floatText(u8(f[2])), v))
    v = ext(f + 3);
  storeExt(f, v);
}
void fFloatToStrF(Exec&, Slot* f, void*) {
  const std::int64_t fmt = f[3].i;
  // The script's ordinal is checked before the cast; one outside 0 to 4 is formatted as ffGeneral.
  // The value takes f[1] and f[2], so the format is f[3].
  const auto format = fmt >= 0 && fmt <= 4 ? static_cast<hx::TFloatFormat>(fmt) : hx::TFloatFormat::ffGeneral;
  // Extended carries 18 significant digits; an exponent has at most 4 digits, a fixed form 18 decimals.
  const int precision = static_cast<int>(std::clamp<std::int64_t>(f[4].i, 1, 18));
  const int digits = static_cast<int>(std::clamp<std::int64_t>(f[5].i, 0, 18));
  retStr8(f, hx::FloatToStrF(ext(f + 1), format, precision, digits));
}

// Unpacks an "array of const", whose elements are boxed variants. A null array gives no arguments,
// and each element yields exactly one, so argument positions in the format text stay right.
std::vector<hx::FormatArg> formatArgs(const Slot& arr) {
  std::vector<hx::FormatArg> args;
  auto* a = static_cast<DynArray*>(arr.p);
  for (std::int32_t i = 0; a && i < a->len; ++i) {
    auto* v = static_cast<VariantBox*>(a->data[i].p);
    if (!v) {
      // An empty variant still takes up its place, as an empty string.
      args.emplace_back(std::string());
      continue;
    }
    switch (v->vt) {
      case VarType::Int: {
        // Uses the width recorded in the variant if there is one, else the smallest that holds the
        // value: 5 counts as 32 bits, 3000000000 as 64.
        const int bits = v->intBits ? v->intBits : v->i >= INT32_MIN && v->i <= INT32_MAX ? 32 : 64;
        args.push_back(hx::FormatArg::Integer(v->i, bits));
        break;
      }
      case VarType::Bool:
        args.push_back(hx::FormatArg::Integer(v->b ? 1 : 0, 32));
        break;
      case VarType::Float:
        args.emplace_back(v->e);
        break;
      case VarType::Str:
        args.emplace_back(utf16ToUtf8(view(v->s)));
        break;
      default:
        // Variant types without a case here are passed as empty text instead of being dropped,
        // which would shift the arguments after them.
        args.emplace_back(std::string());
        break;
    }
  }
  return args;
}
void fFormat(Exec&, Slot* f, void*) {
  // hx::Format refuses a width or precision (written or given by "*") too large for any sensible text.
  auto args = formatArgs(f[2]);
  // The span only points into args, so the vector has to live until Format returns.
  retStr8(f, hx::Format(u8(f[1]), std::span<const hx::FormatArg>(args)));
}
void fFormatFloat(Exec&, Slot* f, void*) {
  retStr8(f, hx::FormatFloat(u8(f[1]), ext(f + 2)));
}
// The compiler emits Pos, PosEx, Copy, Delete and Insert as instructions of the string type they work on;
// these serve calls that reach them by name.
void fCopy(Exec&, Slot* f, void*) {
  // With "hello", index 0 and count 3 give "hel", and index 4 with count 10 gives "lo".
  retStr(f, CopyOf(str16(f[1]), f[2].i, f[3].i));
}
void fPos(Exec&, Slot* f, void*) {
  f[0].i = PosFrom(str16(f[1]), str16(f[2]), 1);
}
void fPosEx(Exec&, Slot* f, void*) {
  // The result counts from the start of the text, not from the offset: "a" in "banana" from 3 is
  // found at 4.
  f[0].i = PosFrom(str16(f[1]), str16(f[2]), f[3].i);
}
void fDelete(Exec&, Slot* f, void*) {
  // As a procedure this has no result slot: f[0] is the var parameter and refers to the caller's
  // own string.
  Slot& s = *f[0].ref;
  // Edits a copy, because setStr16 replaces the string that str16 looks into.
  U16 r(str16(s));
  // When nothing was deleted, the caller's string is not written at all.
  if (DeleteIn(r, f[1].i, f[2].i))
    setStr16(s, r);
}
void fInsert(Exec&, Slot* f, void*) {
  // The var parameter is second in the declaration, so the target is f[1] and the text to insert
  // f[0].
  Slot& s = *f[1].ref;
  U16 r(str16(s));
  // An index past the end appends: "X" into "abc" at 10 gives "abcX".
  InsertInto(str16(f[0]), r, f[2].i);
  setStr16(s, r);
}
void fUpperCase(Exec&, Slot* f, void*) {
  retStr(f, mapCase(str16(f[1]), true, false));
}
void fLowerCase(Exec&, Slot* f, void*) {
  retStr(f, mapCase(str16(f[1]), false, false));
}
void fAnsiUpperCase(Exec&, Slot* f, void*) {
  // Differs from UpperCase only in the last flag, which lets the mapping go beyond ASCII letters.
  retStr(f, mapCase(str16(f[1]), true, true));
}
void fAnsiLowerCase(Exec&, Slot* f, void*) {
  retStr(f, mapCase(str16(f[1]), false, true));
}
void fUpCase(Exec&, Slot* f, void*) {
  f[0].i = UpperChar16(static_cast<char16_t>(f[1].u), false);
}
void fTrim(Exec&, Slot* f, void*) {
  std::u16string_view s = str16(f[1]);
  size_t b = 0, e = s.size();
  // The bound b < e ends the loop on text made only of blanks; the second loop then has nothing to
  // do and the result is empty.
  while (b < e && isBlank(s[b]))
    ++b;
  while (e > b && isBlank(s[e - 1]))
    --e;
  retStr(f, s.substr(b, e - b));
}
void fTrimLeft(Exec&, Slot* f, void*) {
  std::u16string_view s = str16(f[1]);
  size_t b = 0;
  while (b < s.size() && isBlank(s[b]))
    ++b;
  // For text of blanks only, b equals the size, which substr accepts and answers with an empty
  // view.
  retStr(f, s.substr(b));
}
void fTrimRight(Exec&, Slot* f, void*) {
  std::u16string_view s = str16(f[1]);
  size_t e = s.size();
  while (e > 0 && isBlank(s[e - 1]))
    --e;
  retStr(f, s.substr(0, e));
}
void fStringOfChar(Exec&, Slot* f, void*) {
  std::int64_t n = f[2].i;
  // Checked before the string is built, so an excessive count fails without trying to allocate it;
  // a negative count gives an empty string.
  if (n > kMaxStringLength)
    throw std::bad_alloc();
  retStr(f, U16(static_cast<size_t>(n < 0 ? 0 : n), static_cast<char16_t>(f[1].u)));
}
void fStringReplace(Exec&, Slot* f, void*) {
  U16 s(str16(f[1])), from(str16(f[2])), to(str16(f[3]));
  // The bits follow the order of TReplaceFlag: rfReplaceAll has ordinal 0 and mask 1, rfIgnoreCase
  // ordinal 1 and mask 2.
  bool all = f[4].u & 1, icase = f[4].u & 2;
  // An empty pattern is found at every position without moving p forward, so with rfReplaceAll the
  // loop below would never end.
  if (from.empty()) {
    retStr(f, s);
    return;
  }
  // The search runs on case-mapped copies while the output is cut from s, so text that is not
  // replaced keeps its case.
  U16 hay = icase ? mapCase(s, true, true) : s, needle = icase ? mapCase(from, true, true) : from;
  U16 out;
  size_t p = 0;
  for (;;) {
    size_t q = hay.find(needle, p);
    if (q == U16::npos)
      break;
    // For s "aXbx", pattern "x", replacement "-" and both flags, matches at 1 and 3 copy "a" and
    // "b", and the result is "a-b-".
    out.append(s, p, q - p);
    out += to;
    // Continues behind the match in the source, so inserted text is never searched and a
    // replacement that contains the pattern cannot loop.
    p = q + from.size();
    if (!all)
      break;
  }
  // Adds what follows the last match, or the whole text if there was none.
  out.append(s, p, U16::npos);
  retStr(f, out);
}
void fCompareStr(Exec&, Slot* f, void*) {
  f[0].i = CompareUnits(str16(f[1]), str16(f[2]), TextFold::None);
}
void fCompareText(Exec&, Slot* f, void*) {
  f[0].i = CompareUnits(str16(f[1]), str16(f[2]), TextFold::UpperAscii);
}
void fAnsiCompareStr(Exec&, Slot* f, void*) {
  // Goes through CollateOrder, not the plain unit comparison of CompareStr, so the two can order
  // the same strings differently.
  f[0].i = CollateOrder(str16(f[1]), str16(f[2]));
}
void fAnsiCompareText(Exec&, Slot* f, void*) {
  f[0].i = CompareOrder(str16(f[1]), str16(f[2]), TextFold::LowerAll);
}
// ASCII letters only, as CompareText; AnsiSameText folds the other letters too.
void fSameText(Exec&, Slot* f, void*) {
  f[0].i = CompareUnits(str16(f[1]), str16(f[2]), TextFold::UpperAscii) == 0;
}
void fAnsiSameText(Exec&, Slot* f, void*) {
  f[0].i = CompareUnits(str16(f[1]), str16(f[2]), TextFold::UpperAll) == 0;
}
void fQuotedStr(Exec&, Slot* f, void*) {
  // Quotes inside the text are doubled, so that it reads as a Pascal literal: it's becomes
  // 'it''s'.
  U16 r = u"'";
  for (char16_t c : str16(f[1])) {
    r += c;
    if (c == '\'')
      r += c;
  }
  r += u"'";
  retStr(f, r);
}
void fBoolToStr(Exec&, Slot* f, void*) {
  // Without useBoolStrs the result is numeric text, with "-1" for True as in Delphi.
  retStr(f, f[1].i ? (f[2].i ? u"True" : u"-1") : (f[2].i ? u"False" : u"0"));
}

// ---- numbers
void fRound(Exec&, Slot* f, void*) {
  // So 2.5 rounds to 2 and 3.5 to 4.
  const long double v = std::nearbyintl(ext(f + 1));  // halves to even, as the FPU's default mode does
  // Converting a floating value that Int64 cannot hold is undefined in C++, so the check has to
  // come before the cast.
  if (!FitsInt64(v))
    throw ScriptException(ErrorCode::ErMathError, "");
  f[0].i = static_cast<std::int64_t>(v);
}
void fTrunc(Exec&, Slot* f, void*) {
  // Cuts towards zero: -2.7 gives -2, where rounding down would give -3.
  const long double v = std::truncl(ext(f + 1));
  if (!FitsInt64(v))
    throw ScriptException(ErrorCode::ErMathError, "");
  f[0].i = static_cast<std::int64_t>(v);
}
void fInt(Exec&, Slot* f, void*) {
  storeExt(f, std::truncl(ext(f + 2)));
}
void fFrac(Exec&, Slot* f, void*) {
  long double v = ext(f + 2);
  // The fraction keeps the sign of the value: -2.75 gives -0.75.
  storeExt(f, v - std::truncl(v));
}
void fSqrt(Exec&, Slot* f, void*) {
  long double v = ext(f + 2);
  // Raises a script error for a negative value, where std::sqrt would return NaN.
  if (v < 0)
    throw ScriptException(ErrorCode::ErMathError, "");
  storeExt(f, std::sqrt(v));
}
void fSin(Exec&, Slot* f, void*) {
  storeExt(f, std::sin(ext(f + 2)));
}
void fCos(Exec&, Slot* f, void*) {
  storeExt(f, std::cos(ext(f + 2)));
}
void fTan(Exec&, Slot* f, void*) {
  storeExt(f, std::tan(ext(f + 2)));
}
void fArcTan(Exec&, Slot* f, void*) {
  storeExt(f, std::atan(ext(f + 2)));
}
void fArcTan2(Exec&, Slot* f, void*) {
  // Each Extended parameter is two slots wide: y is at f[2] and x at f[4], in the order that atan2
  // takes them.
  storeExt(f, std::atan2(ext(f + 2), ext(f + 4)));
}
void fArcSin(Exec&, Slot* f, void*) {
  storeExt(f, std::asin(ext(f + 2)));
}
void fArcCos(Exec&, Slot* f, void*) {
  storeExt(f, std::acos(ext(f + 2)));
}
void fExp(Exec&, Slot* f, void*) {
  // The argument is kept so that an infinite input can be told from an overflow: an infinity
  // passed in comes back without an error.
  const long double x = ext(f + 2), r = std::exp(x);
  // Beyond Extended's range Delphi's Exp overflows rather than giving an infinity.
  if (std::isinf(r) && std::isfinite(x))
    throw NativeException("EOverflow", "Floating point overflow");
  storeExt(f, r);
}
void fLn(Exec&, Slot* f, void*) {
  long double v = ext(f + 2);
  // Zero is refused along with negative values, because its logarithm would be minus infinity.
  if (v <= 0)
    throw ScriptException(ErrorCode::ErMathError, "");
  storeExt(f, std::log(v));
}
void fLog10(Exec&, Slot* f, void*) {
  long double v = ext(f + 2);
  if (v <= 0)
    throw ScriptException(ErrorCode::ErMathError, "");
  storeExt(f, std::log10(v));
}
void fPower(Exec&, Slot* f, void*) {
  storeExt(f, std::pow(ext(f + 2), ext(f + 4)));
}
void fPi(Exec&, Slot* f, void*) {
  // The L suffix makes the literal a long double; without it the value would first be rounded to
  // double.
  storeExt(f, 3.14159265358979323846264338327950288L);
}
void fRandom(Exec&, Slot* f, void*) {
  std::int64_t n = f[1].i;
  // Gives 0 to n - 1. A range of 0 or less returns 0 without drawing a number, which also avoids a
  // division by zero.
  f[0].i = n <= 0 ? 0 : static_cast<std::int64_t>(rng()() % static_cast<std::uint64_t>(n));
}
void fRandomize(Exec&, Slot*, void*) {
  rng().seed(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}
void fRandSeed(Exec&, Slot* f, void*) {
  // The same seed makes Random repeat the same sequence on this thread.
  rng().seed(static_cast<std::uint64_t>(f[0].i));
}

// ---- exceptions
void fRaiseException(Exec&, Slot* f, void*) {
  // An ordinal below 0 or above erCustomError is replaced by 0 before the cast, so a script cannot
  // produce a code outside the enumeration.
  auto code = static_cast<ErrorCode>(
      f[0].i < 0 || f[0].i > static_cast<std::int64_t>(ErrorCode::erCustomError) ? 0 : f[0].i);
  throw ScriptException(code, u8(f[1]));
}
void fRaiseExceptionMessage(Exec&, Slot* f, void*) {
  // The code is fixed to erException and the script's text travels as the parameter.
  throw ScriptException(ErrorCode::erException, u8(f[0]));
}
void fExceptionType(Exec& ex, Slot* f, void*) {
  // Reads the exception held by the running machine, so the answer depends on where in the script
  // it is called.
  f[0].i = static_cast<std::int64_t>(ex.currentException().code);
}
void fExceptionParam(Exec& ex, Slot* f, void*) {
  retStr8(f, ex.currentException().param);
}
void fExceptionToString(Exec&, Slot* f, void*) {
  retStr8(f, errorToString(static_cast<ErrorCode>(f[1].i), u8(f[2])));
}
void fExceptionMessage(Exec& ex, Slot* f, void*) {
  retStr8(f, ex.currentException().message());
}

// ---- date and time
void fNow(Exec&, Slot* f, void*) {
  f[0].d = nowLocal();
}
void fDate(Exec&, Slot* f, void*) {
  // A TDateTime counts days, with the time of day as the fraction, so rounding down leaves
  // midnight of the current day.
  f[0].d = std::floor(nowLocal());
}
void fTime(Exec&, Slot* f, void*) {
  // One clock reading serves both terms; two readings around midnight could give a value outside 0
  // to 1. A result of 0.75 means 18:00.
  double n = nowLocal();
  f[0].d = n - std::floor(n);
}
void fEncodeDate(Exec&, Slot* f, void*) {
  // An impossible date leaves as a C++ exception of the formatting library, which nativeErrorClass
  // names EConvertError for scripts.
  f[0].d = hx::EncodeDate(static_cast<int>(f[1].i), static_cast<int>(f[2].i), static_cast<int>(f[3].i));
}
void fEncodeTime(Exec&, Slot* f, void*) {
  f[0].d = hx::EncodeTime(static_cast<int>(f[1].i), static_cast<int>(f[2].i), static_cast<int>(f[3].i),
                          static_cast<int>(f[4].i));
}
void fTryEncodeDate(Exec&, Slot* f, void*) {
  // Decoded into a local first, so the script's variable at f[4] keeps its old value when the date
  // is not valid.
  double d = 0;
  f[0].i = hx::TryEncodeDate(static_cast<int>(f[1].i), static_cast<int>(f[2].i), static_cast<int>(f[3].i), d);
  if (f[0].i)
    f[4].ref->d = d;
}
void fTryEncodeTime(Exec&, Slot* f, void*) {
  double t = 0;
  f[0].i = hx::TryEncodeTime(static_cast<int>(f[1].i), static_cast<int>(f[2].i), static_cast<int>(f[3].i),
                             static_cast<int>(f[4].i), t);
  // With four numbers before it, the var parameter is f[5]; it is written only on success.
  if (f[0].i)
    f[5].ref->d = t;
}
void fStrToDate(Exec&, Slot* f, void*) {
  f[0].d = hx::StrToDate(u8(f[1]));
}
void fStrToTime(Exec&, Slot* f, void*) {
  f[0].d = hx::StrToTime(u8(f[1]));
}
void fStrToDateTime(Exec&, Slot* f, void*) {
  f[0].d = hx::StrToDateTime(u8(f[1]));
}
void fDecodeDate(Exec&, Slot* f, void*) {
  // The library fills ints while the slots hold 64-bit integers, so the values pass through locals
  // and are widened on assignment.
  int y, m, d;
  hx::DecodeDate(f[0].d, y, m, d);
  f[1].ref->i = y;
  f[2].ref->i = m;
  f[3].ref->i = d;
}
void fDecodeTime(Exec&, Slot* f, void*) {
  // Here n holds the minutes, since m could be taken for months.
  int h, n, s, ms;
  hx::DecodeTime(f[0].d, h, n, s, ms);
  f[1].ref->i = h;
  f[2].ref->i = n;
  f[3].ref->i = s;
  f[4].ref->i = ms;
}
void fFormatDateTime(Exec&, Slot* f, void*) {
  // A TDateTime is a Double in a single slot, unlike an Extended, so it is read from .d directly.
  retStr8(f, hx::FormatDateTime(u8(f[1]), f[2].d));
}
void fDateToStr(Exec&, Slot* f, void*) {
  retStr8(f, hx::DateToStr(f[1].d));
}
void fTimeToStr(Exec&, Slot* f, void*) {
  retStr8(f, hx::TimeToStr(f[1].d));
}
void fDateTimeToStr(Exec&, Slot* f, void*) {
  retStr8(f, hx::DateTimeToStr(f[1].d));
}
void fDayOfWeek(Exec&, Slot* f, void*) {
  f[0].i = hx::DayOfWeek(f[1].d);
}
void fIsLeapYear(Exec&, Slot* f, void*) {
  f[0].i = hx::IsLeapYear(static_cast<int>(f[1].i));
}
void fDaysInMonth(Exec&, Slot* f, void*) {
  f[0].i = hx::DaysInMonth(static_cast<int>(f[1].i), static_cast<int>(f[2].i));
}
void fIncDay(Exec&, Slot* f, void*) {
  // Only the whole-day part moves: 45000.25 plus 2 gives 45002.25, still 06:00. A negative count
  // goes back.
  f[0].d = f[1].d + static_cast<double>(f[2].i);
}
void fEncodeDateTime(Exec&, Slot* f, void*) {
  f[0].d = hx::EncodeDateTime(static_cast<int>(f[1].i), static_cast<int>(f[2].i), static_cast<int>(f[3].i),
                              static_cast<int>(f[4].i), static_cast<int>(f[5].i), static_cast<int>(f[6].i),
                              static_cast<int>(f[7].i));
}
void fDateTimeToUnix(Exec&, Slot* f, void*) {
  f[0].i = hx::DateTimeToUnix(f[1].d);
}
void fUnixToDateTime(Exec&, Slot* f, void*) {
  f[0].d = hx::UnixToDateTime(f[1].i);
}
void fGetTickCount(Exec&, Slot* f, void*) {
  // The cast to 32 bits wraps the count about every 49.7 days. The clock is steady, so changes to
  // the system time do not disturb measured intervals, but the value itself is not a time of day.
  f[0].i = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}
void fSleep(Exec&, Slot* f, void*) {
  std::int64_t ms = f[0].i;
  // Blocks the calling thread for one minute at most: a request of 120000 waits 60000 ms, and 0
  // returns at once.
  if (ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms > 60000 ? 60000 : ms));
}

// The object a script's `TObject.Create` makes.
struct PlainObject {
  // The virtual destructor makes the type polymorphic, so RuntimeClassImporter::setUp also records
  // how to find the dynamic type of an object.
  virtual ~PlainObject() = default;
};

// Always raises and never fills the result; the class name is the one registered in
// declareClasses, so a script can catch it by type.
void fCreateOleObject(Exec&, Slot* f, void*) {
  throw NativeException("EOleError", "COM objects are not available on this system: " + u8(f[1]));
}

// TObject, Exception and the exception classes that the engine and the libraries raise.
void declareClasses(Library* L) {
  // Every class is entered twice under the same name: in L for the compiler and in the run-time
  // importer for execution. A class added to one side needs its counterpart on the other.
  CompileTimeClass* o = L->AddClassN(nullptr, "TObject");
  o->RegisterMethod("constructor Create");
  o->RegisterMethod("procedure Free");
  o->RegisterMethod("procedure Destroy");
  o->RegisterMethod("function ClassName: string");
  CompileTimeClass* e = L->AddClassN(o, "Exception");
  e->RegisterMethod("constructor Create(const Msg: string)");
  e->RegisterProperty("Message", "string", iptRW);
  auto& rt = L->runtime();
  // Has to come before Exception, because Add looks up the parent by name and throws if it is not
  // bound yet.
  rt.Add<PlainObject>("TObject");
  // ExceptionObject does not derive from PlainObject in C++, so the parent is given by name and no
  // pointer adjustment is recorded.
  RuntimeClass& ex = rt.Add<ExceptionObject>("Exception", "TObject");
  ex.RegisterConstructor(
      [](NativeCall& c) -> void* {
        // c.cls is the class the script named, so EConvertError.Create also arrives here and uses
        // the factory that AddNamed copied from Exception. The cast holds because these
        // descendants all create an ExceptionObject.
        auto* obj = static_cast<ExceptionObject*>(c.cls->create());
        if (obj)
          obj->Message = std::u16string(str16(c.args[0]));
        return obj;
      },
      "Create");
  // The reader comes first, then the writer, which finds the new value in args[0].
  ex.RegisterPropertyHelper(
      [](NativeCall& c) { setStr16(*c.result, static_cast<ExceptionObject*>(c.self)->Message); },
      [](NativeCall& c) { static_cast<ExceptionObject*>(c.self)->Message = str16(c.args[0]); }, "Message");
  // Delphi's tree: integer faults (EIntError) apart from floating-point ones (EMathError).
  const char* const kinds[][2] = {{"EAbort", "Exception"},       {"EConvertError", "Exception"},
                                  {"EExternal", "Exception"},    {"EIntError", "EExternal"},
                                  {"EDivByZero", "EIntError"},   {"ERangeError", "EIntError"},
                                  {"EIntOverflow", "EIntError"}, {"EMathError", "EExternal"},
                                  {"EZeroDivide", "EMathError"}, {"EInvalidOp", "EMathError"},
                                  {"EOverflow", "EMathError"},   {"EAccessViolation", "EExternal"},
                                  {"EInvalidCast", "Exception"}, {"EOutOfMemory", "Exception"},
                                  {"EListError", "Exception"},   {"EStringListError", "EListError"},
                                  {"EOleError", "Exception"},    {"EInOutError", "Exception"}};
  // The table must list a parent before its children: EExternal, then EIntError, then EDivByZero.
  // Otherwise AddNamed throws while the library is being built.
  for (const auto& k : kinds) {
    // In each pair k[0] is the new class and k[1] its parent.
    L->AddClassN(L->FindClass(k[1]), k[0]);
    rt.AddNamed(k[0], k[1]);
  }
}

Library* buildSystem() {
  auto* L = new Library("SYSTEM");
  declareClasses(L);
  // Scripts see error codes as ordinals of this list, and fExceptionType and fRaiseException cast
  // between them and ErrorCode without a table, so both must keep the same order.
  L->addType(
      "TIFException",
      "(ErNoError, erCannotImport, erInvalidType, ErInternalError, erInvalidHeader, erInvalidOpcode, "
      "erInvalidOpcodeParameter, erNoMainProc, erOutOfGlobalVarsRange, erOutOfProcRange, ErOutOfRange, "
      "erOutOfStackRange, ErTypeMismatch, erUnexpectedEof, erVersionError, ErDivideByZero, ErMathError, "
      "erCouldNotCallProc, erOutofRecordRange, erOutOfMemory, erException, erNullPointerException, "
      "erNullVariantError, erInterfaceNotSupported, erCustomError)");
  // The five names have ordinals 0 to 4, the range that fFloatToStrF accepts and casts to the
  // library's own enumeration.
  L->addType("TFloatFormat", "(ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency)");
  // The order sets the bit masks tested in fStringReplace; the set type below needs this type
  // declared first.
  L->addType("TReplaceFlag", "(rfReplaceAll, rfIgnoreCase)");
  L->addType("TReplaceFlags", "set of TReplaceFlag");
  // The declaration text decides the slot layout its function reads. Changing a parameter between
  // Double and Extended, or a procedure into a function, moves the slots after it, so text and
  // function must change together.
  L->addRoutine("function IntToStr(i: Int64): string", fIntToStr);
  L->addRoutine("function StrToInt(s: string): Integer", fStrToInt);
  L->addRoutine("function StrToIntDef(s: string; def: Integer): Integer", fStrToIntDef);
  L->addRoutine("function StrToInt64(s: string): Int64", fStrToInt64);
  L->addRoutine("function StrToInt64Def(s: string; def: Int64): Int64", fStrToInt64Def);
  L->addRoutine("function IntToHex(v: Int64; digits: Integer): string", fIntToHex);
  L->addRoutine("function FloatToStr(e: Extended): string", fFloatToStr);
  L->addRoutine("function StrToFloat(s: string): Extended", fStrToFloat);
  L->addRoutine("function StrToFloatDef(s: string; def: Extended): Extended", fStrToFloatDef);
  L->addRoutine(
      "function FloatToStrF(value: Extended; format: TFloatFormat; precision, digits: Integer): string",
      fFloatToStrF);
  L->addRoutine("function Format(fmt: string; args: array of const): string", fFormat);
  L->addRoutine("function FormatFloat(fmt: string; value: Extended): string", fFormatFloat);
  L->addRoutine("function Copy(s: string; index, count: Integer): string", fCopy);
  L->addRoutine("function Pos(substr, s: string): Integer", fPos);
  L->addRoutine("function PosEx(substr, s: string; offset: Integer): Integer", fPosEx);
  // The var parameter comes first here and second in Insert, which is why fDelete writes through
  // f[0] and fInsert through f[1].
  L->addRoutine("procedure Delete(var s: string; index, count: Integer)", fDelete);
  L->addRoutine("procedure Insert(source: string; var s: string; index: Integer)", fInsert);
  L->addRoutine("function UpperCase(s: string): string", fUpperCase);
  L->addRoutine("function LowerCase(s: string): string", fLowerCase);
  L->addRoutine("function AnsiUpperCase(s: string): string", fAnsiUpperCase);
  L->addRoutine("function AnsiLowerCase(s: string): string", fAnsiLowerCase);
  L->addRoutine("function UpCase(c: Char): Char", fUpCase);
  L->addRoutine("function Trim(s: string): string", fTrim);
  L->addRoutine("function TrimLeft(s: string): string", fTrimLeft);
  L->addRoutine("function TrimRight(s: string): string", fTrimRight);
  L->addRoutine("function StringOfChar(c: Char; count: Integer): string", fStringOfChar);
  L->addRoutine("function StringReplace(s, oldPattern, newPattern: string; flags: TReplaceFlags): string",
                fStringReplace);
  L->addRoutine("function CompareStr(s1, s2: string): Integer", fCompareStr);
  L->addRoutine("function CompareText(s1, s2: string): Integer", fCompareText);
  L->addRoutine("function AnsiCompareStr(s1, s2: string): Integer", fAnsiCompareStr);
  L->addRoutine("function AnsiCompareText(s1, s2: string): Integer", fAnsiCompareText);
  L->addRoutine("function SameText(s1, s2: string): Boolean", fSameText);
  L->addRoutine("function AnsiSameText(s1, s2: string): Boolean", fAnsiSameText);
  L->addRoutine("function QuotedStr(s: string): string", fQuotedStr);
  L->addRoutine("function BoolToStr(b: Boolean; useBoolStrs: Boolean): string", fBoolToStr);
  L->addRoutine("function Round(e: Extended): Int64", fRound);
  L->addRoutine("function Trunc(e: Extended): Int64", fTrunc);
  L->addRoutine("function Int(e: Extended): Extended", fInt);
  L->addRoutine("function Frac(e: Extended): Extended", fFrac);
  L->addRoutine("function Sqrt(e: Extended): Extended", fSqrt);
  L->addRoutine("function Sin(e: Extended): Extended", fSin);
  L->addRoutine("function Cos(e: Extended): Extended", fCos);
  L->addRoutine("function Tan(e: Extended): Extended", fTan);
  L->addRoutine("function ArcTan(e: Extended): Extended", fArcTan);
  L->addRoutine("function ArcTan2(y, x: Extended): Extended", fArcTan2);
  L->addRoutine("function ArcSin(e: Extended): Extended", fArcSin);
  L->addRoutine("function ArcCos(e: Extended): Extended", fArcCos);
  L->addRoutine("function Exp(e: Extended): Extended", fExp);
  L->addRoutine("function Ln(e: Extended): Extended", fLn);
  L->addRoutine("function Log10(e: Extended): Extended", fLog10);
  L->addRoutine("function Power(base, exponent: Extended): Extended", fPower);
  L->addRoutine("function Pi: Extended", fPi);
  L->addRoutine("function Random(range: Integer): Integer", fRandom);
  L->addRoutine("procedure Randomize", fRandomize);
  L->addRoutine("procedure SetRandSeed(seed: Int64)", fRandSeed);
  L->addRoutine("procedure RaiseException(ex: TIFException; param: string)", fRaiseException);
  L->addRoutine("procedure RaiseExceptionMessage(msg: string)", fRaiseExceptionMessage);
  L->addRoutine("function ExceptionType: TIFException", fExceptionType);
  L->addRoutine("function ExceptionParam: string", fExceptionParam);
  L->addRoutine("function ExceptionToString(er: TIFException; param: string): string", fExceptionToString);
  L->addRoutine("function GetExceptionMessage: string", fExceptionMessage);
  L->addRoutine("function Now: TDateTime", fNow);
  L->addRoutine("function Date: TDateTime", fDate);
  L->addRoutine("function Time: TDateTime", fTime);
  L->addRoutine("function EncodeDate(year, month, day: Word): TDateTime", fEncodeDate);
  L->addRoutine("function EncodeTime(hour, min, sec, msec: Word): TDateTime", fEncodeTime);
  L->addRoutine("procedure DecodeDate(date: TDateTime; var year, month, day: Word)", fDecodeDate);
  L->addRoutine("procedure DecodeTime(time: TDateTime; var hour, min, sec, msec: Word)", fDecodeTime);
  L->addRoutine("function FormatDateTime(fmt: string; dt: TDateTime): string", fFormatDateTime);
  // Returns a Boolean instead of raising as EncodeDate does, and hands back the date through its
  // last parameter.
  L->addRoutine("function TryEncodeDate(year, month, day: Word; var date: TDateTime): Boolean",
                fTryEncodeDate);
  L->addRoutine("function TryEncodeTime(hour, min, sec, msec: Word; var time: TDateTime): Boolean",
                fTryEncodeTime);
  L->addRoutine("function StrToDate(s: string): TDateTime", fStrToDate);
  L->addRoutine("function StrToTime(s: string): TDateTime", fStrToTime);
  L->addRoutine("function StrToDateTime(s: string): TDateTime", fStrToDateTime);
  L->addRoutine("function DateToStr(dt: TDateTime): string", fDateToStr);
  L->addRoutine("function TimeToStr(dt: TDateTime): string", fTimeToStr);
  L->addRoutine("function DateTimeToStr(dt: TDateTime): string", fDateTimeToStr);
  L->addRoutine("function DayOfWeek(dt: TDateTime): Integer", fDayOfWeek);
  L->addRoutine("function IsLeapYear(year: Word): Boolean", fIsLeapYear);
  L->addRoutine("function DaysInMonth(year, month: Word): Integer", fDaysInMonth);
  L->addRoutine("function IncDay(dt: TDateTime; days: Integer): TDateTime", fIncDay);
  L->addRoutine("function EncodeDateTime(year, month, day, hour, min, sec, msec: Word): TDateTime",
                fEncodeDateTime);
  L->addRoutine("function DateTimeToUnix(dt: TDateTime): Int64", fDateTimeToUnix);
  L->addRoutine("function UnixToDateTime(secs: Int64): TDateTime", fUnixToDateTime);
  L->addRoutine("function GetTickCount: Cardinal", fGetTickCount);
  L->addRoutine("procedure Sleep(ms: Cardinal)", fSleep);
  L->addRoutine("function CreateOleObject(const ClassName: string): Variant", fCreateOleObject);
  // Comes after the last declaration; new types and routines belong above it.
  L->freeze();
  return L;
}

}  // namespace

const Library& systemLibrary() {
  // Built by the first call, and C++ makes other threads wait until that is done. The library is
  // never deleted, so references to it stay valid even while the program shuts down.
  static const Library* lib = buildSystem();
  return *lib;
}

// Recognises a routine by its function pointer, not its name, so another library's own Pos gives
// None. Binding one of these five declarations to a different function would silently end the
// recognition.
StrRoutine systemStringRoutine(const HostRoutine* h) {
  if (!h)
    return StrRoutine::None;
  if (h->fn == fPos)
    return StrRoutine::Pos;
  if (h->fn == fPosEx)
    return StrRoutine::PosEx;
  if (h->fn == fCopy)
    return StrRoutine::Copy;
  if (h->fn == fDelete)
    return StrRoutine::Delete;
  if (h->fn == fInsert)
    return StrRoutine::Insert;
  return StrRoutine::None;
}

// Fills out only when it returns true; for a null or other routine it is left untouched and the
// caller has to use the ordinary call.
bool systemMathInstr(const HostRoutine* h, MathInstr& out) {
  if (!h)
    return false;
  // Also compared by function pointer, and paired with one opcode ending in _F and one in _E; Sqrt
  // alone sets the last field to true.
  if (h->fn == fSqrt)
    out = {Op::SQRT_F, Op::SQRT_E, true};
  else if (h->fn == fSin)
    out = {Op::SIN_F, Op::SIN_E, false};
  else if (h->fn == fCos)
    out = {Op::COS_F, Op::COS_E, false};
  else
    return false;
  return true;
}

}  // namespace pse

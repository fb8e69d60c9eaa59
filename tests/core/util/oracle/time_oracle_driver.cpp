// Runs the number, date, time-zone and text utilities on the cases of a file and prints one answer line per
// case, for timeoracle.py to compare with its own model. A case is an operation and its arguments,
// tab-separated: texts as hexadecimal bytes ("-" for the empty text), numbers as C hexadecimal floating
// literals or decimal integers. Each answer line ends with the local clock read before and after the case, so
// that answers of "today" and "now" can be told apart from wrong dates. The second argument is the user's
// decimal separator.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/formatsettings.h"
#include "core/util/numbers.h"
#include "core/util/regex.h"
#include "core/util/textutil.h"
#include "tests/support/oraclewire.h"

namespace {

// strtold reads hexadecimal floating literals as well as decimal ones. Text that holds no number
// gives 0 rather than an error.
double timeOracleNum(const std::string& text) {
  return static_cast<double>(std::strtold(text.c_str(), nullptr));
}

// "%a" writes the value exactly, so the comparing side gets the same double back without decimal
// rounding.
std::string timeOracleNumText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// UTF-16 units as hexadecimal, four digits each.
std::u16string timeOracleUnits(const std::string& hex) {
  std::u16string out;
  if (hex == "-")
    return out;
  // Takes whole groups of four digits; a shorter rest at the end is left out. A group that does
  // not start with a hexadecimal digit makes stoi throw, which ends the run in main.
  for (std::size_t i = 0; i + 3 < hex.size(); i += 4)
    out.push_back(static_cast<char16_t>(std::stoi(hex.substr(i, 4), nullptr, 16)));
  return out;
}

std::string timeOracleUnitsHex(const std::u16string& text) {
  if (text.empty())
    return "-";
  std::string out;
  char buf[5];
  for (char16_t c : text) {
    // A 16-bit unit needs at most four digits, so five bytes hold it with the terminator. Units
    // are written as plain numbers, so unpaired surrogates survive the trip.
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

// Turns an exception into the answer "raise", so that refusing an input can be compared like any
// other result and does not stop the run. The callable also fetches its own arguments, so a
// failure there answers "raise" too.
template <class F>
std::string timeOracleOrRaise(F f) {
  try {
    return timeOracleNumText(f());
  } catch (const std::exception&) {
    return "raise";
  }
}

// Picks the operation by the first field and returns its answer; operations with several results
// join them with tabs in a fixed order that the reader has to share. Fields are fetched with at(),
// so outside the wrappers that catch, a missing one throws and ends the run.
std::string timeOracleAnswer(const std::vector<std::string>& f, const hx::TFormatSettings& fs) {
  const std::string& op = f.at(0);
  auto text = [&](std::size_t i) { return hx::test::OracleText(f.at(i)); };
  auto num = [&](std::size_t i) { return timeOracleNum(f.at(i)); };
  auto integer = [&](std::size_t i) { return std::stoll(f.at(i)); };
  auto hex = [](const std::string& s) { return hx::test::OracleHex(s); };
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };

  if (op == "geodate")
    return hex(hx::geodate(num(1)));
  if (op == "regeodate4")
    return timeOracleNumText(hx::ReGeoDate4(text(1)));
  if (op == "regeodate")
    return timeOracleNumText(hx::ReGeoDate(static_cast<int>(integer(1))));
  if (op == "regeotime")
    return timeOracleNumText(hx::ReGeoTime(static_cast<int>(integer(1))));
  if (op == "xmldate")
    return timeOracleOrRaise([&] { return hx::xmldate(text(1)); });
  if (op == "decodedateid")
    return timeOracleNumText(hx::decodedateid(text(1)));
  if (op == "getlogtime")
    return hex(hx::GetLogTime(text(1)));
  if (op == "minutes")
    return hex(hx::MinutesToString(static_cast<int>(integer(1))));
  if (op == "bytesize")
    return hex(hx::FormatByteSize(integer(1), fs));
  if (op == "distance")
    return hex(hx::DistanceToStr(num(1)));
  if (op == "fltostr")
    return hex(hx::fltostr(num(1)));
  if (op == "strtofl")
    return timeOracleNumText(hx::strtofl(text(1), fs));
  if (op == "utctotz")
    return timeOracleOrRaise([&] { return hx::UTCtoTimezone(num(1), text(2)); });
  if (op == "tztoutc")
    return timeOracleOrRaise([&] { return hx::TimezoneToUTC(num(1), text(2)); });
  if (op == "yourtz")
    return timeOracleNumText(hx::GetYourTimezone());
  if (op == "utctolocal")
    return timeOracleNumText(hx::UTCtoLocal(num(1))) + '\t' + timeOracleNumText(hx::LocalToUTC(num(1)));
  if (op == "fixchar2") {
    // FixChar2 changes its argument in place, so it needs a named copy to work on.
    std::string s = text(1);
    hx::FixChar2(s);
    return hex(s);
  }
  if (op == "safechar")
    return hex(hx::safechar(text(1)));
  if (op == "delwhite")
    return hex(hx::DelWhite(text(1)));
  if (op == "escapejson")
    return hex(hx::EscapeJSON(text(1)));
  if (op == "jsquote")
    return hex(hx::javascriptquote(text(1)));
  if (op == "cdata")
    return hex(hx::encodecdata(text(1)));
  if (op == "removebg")
    return hex(hx::RemoveBackground(text(1)));
  if (op == "divend")
    return hex(hx::ReturnDivEnd(text(1)));
  if (op == "rot13")
    return hex(hx::Rot13String(text(1)));
  if (op == "rotx")
    return hex(hx::RotXString(text(1), static_cast<int>(integer(2))));
  if (op == "reverse")
    return hex(hx::ReverseString(text(1))) + '\t' + hex(hx::ReverseStringUni(text(1)));
  if (op == "asciitogps")
    return hex(hx::AsciiToGps(text(1)));
  if (op == "utftoascii")
    return hex(hx::UtfToAscii(text(1))) + '\t' + hex(hx::UtfToGps(text(1)));
  if (op == "urltoutf")
    return hex(hx::urltoutf(text(1)));
  if (op == "isnameinside")
    return flag(hx::IsNameInside(text(1), text(2)));
  if (op == "issomenameinside")
    return flag(hx::IsSomeNameInside(text(1), text(2)));
  if (op == "isonenameinside")
    return flag(hx::IsOneNameInside(text(1), text(2)));
  if (op == "charsettoutf")
    return hex(hx::CharsetToUtf(text(1), text(2)));
  if (op == "utftocharset")
    return hex(hx::UtfToCharset(text(1), text(2)));
  if (op == "bom")
    return hex(hx::UnicodeBOM(text(1)));
  // The result is a flag and not a number, so timeOracleOrRaise does not fit here and the
  // exception is caught on the spot.
  if (op == "isutf") {
    try {
      return flag(hx::IsUtf(text(1)));
    } catch (const std::exception&) {
      return "raise";
    }
  }
  // Five results in one answer; only the replacing and substituting calls use the third argument.
  if (op == "regex")
    return flag(hx::RegexFind(text(1), text(2))) + '\t' + hex(hx::RegexReplace(text(1), text(2), text(3))) +
           '\t' + hex(hx::RegexExtract(text(1), text(2))) + '\t' + hex(hx::RegExSplit(text(1), text(2))) +
           '\t' + hex(hx::RegExSubstitute(text(1), text(2), text(3)));
  if (op == "regexquote") {
    const std::string quoted = hx::RegexQuote(text(1));
    // The quoted pattern is also run on the text it was made from, which shows whether quoting
    // makes every character stand for itself.
    return hex(quoted) + '\t' + hex(hx::RegexExtract(quoted, text(1)));
  }
  if (op == "fixsurrogate")
    return timeOracleUnitsHex(hx::FixSurrogateUtf(timeOracleUnits(f.at(1))));
  // The formatting and calendar routines that follow Delphi's, for the sweep against Free Pascal: numbers
  // arrive as the bits of a double, so that both programs read the very same value.
  auto bits = [&](std::size_t i) {
    // The field holds the bits as a hexadecimal integer: 3ff0000000000000 is 1.0. Copying the
    // bytes keeps even a negative zero or a NaN as it was sent.
    const std::uint64_t u = std::stoull(f.at(i), nullptr, 16);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
  };
  // The counterpart of timeOracleOrRaise for callables that already return text.
  auto orRaise = [](auto fn) -> std::string {
    try {
      return fn();
    } catch (const std::exception&) {
      return "raise";
    }
  };
  if (op == "fmtdt")
    return orRaise([&] { return hex(hx::FormatDateTime(text(1), bits(2), fs)); });
  if (op == "fmtfloat")
    return orRaise([&] { return hex(hx::FormatFloat(text(1), bits(2), fs)); });
  if (op == "decode") {
    const hx::DateTimeParts p = hx::DecodeDateTime(bits(1));
    // Eight ints of at most 11 characters, seven blanks and the terminator make 88 + 7 + 1 = 96
    // bytes, so no value can be cut off. Another number in this answer needs a larger buffer.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second, p.msec, hx::DayOfWeek(bits(1)));
    return buf;
  }
  if (op == "encode") {
    // Date and time are tried separately, so an impossible date answers "no" while a possible time
    // beside it is still given.
    hx::TDateTime d = 0, t = 0;
    const bool okDate = hx::TryEncodeDate(static_cast<int>(integer(1)), static_cast<int>(integer(2)),
                                          static_cast<int>(integer(3)), d);
    const bool okTime = hx::TryEncodeTime(static_cast<int>(integer(4)), static_cast<int>(integer(5)),
                                          static_cast<int>(integer(6)), static_cast<int>(integer(7)), t);
    return (okDate ? timeOracleNumText(d) : std::string("no")) + '\t' +
           (okTime ? timeOracleNumText(t) : std::string("no"));
  }
  if (op == "strtodate") {
    hx::TDateTime d = 0;
    return hx::TryStrToDate(text(1), d, fs) ? timeOracleNumText(d) : std::string("no");
  }
  // Two unrelated conversions share this case: the first argument is a count of seconds, the
  // second the bits of a date.
  if (op == "unix")
    return timeOracleNumText(hx::UnixToDateTime(integer(1))) + '\t' +
           std::to_string(hx::DateTimeToUnix(bits(2)));
  // An unknown name ends the run instead of giving an answer, so that a case the driver does not
  // know cannot pass for a result.
  throw std::runtime_error("unknown operation " + op);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: time_oracle_driver CASES DECIMAL_SEPARATOR\n";
    return 2;
  }
  hx::TFormatSettings fs = hx::TFormatSettings::Invariant();
  fs.DecimalSeparator = argv[2];
  // The thousands separator must differ from the decimal one: a decimal comma gets the point,
  // anything else the comma.
  fs.ThousandSeparator = fs.DecimalSeparator == "," ? "." : ",";
  // Functions such as DistanceToStr and fltostr take no settings, so the same ones are also made
  // current for the whole process.
  hx::SetFormatSettings(fs);
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << '\n';
    return 2;
  }
  // Declared outside the try block so that the handler can still name the line that failed.
  std::string line;
  try {
    while (std::getline(in, line)) {
      // The clock is read in statements of its own around the call, which fixes the order. If
      // midnight passes during a case, the two readings differ and either day can be accepted.
      const double before = hx::NowLocal();
      const std::string answer = timeOracleAnswer(hx::test::OracleFields(line), fs);
      const double after = hx::NowLocal();
      std::cout << answer << '\t' << timeOracleNumText(before) << '\t' << timeOracleNumText(after) << '\n';
    }
  } catch (const std::exception& e) {
    std::cerr << "bad case '" << line << "': " << e.what() << '\n';
    return 2;
  }
  std::cout.flush();
  // Output is buffered, so a failed write may show only after the flush; the stream's state then
  // decides the exit code.
  return std::cout ? 0 : 2;
}

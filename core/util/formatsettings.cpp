#include "core/util/formatsettings.h"

#if __has_include(<langinfo.h>) && __has_include(<locale.h>)
#include <langinfo.h>
#include <locale.h>
#define HX_HAVE_LANGINFO 1
#endif

#include <cstdlib>
#include <string_view>

namespace hx {
namespace {

// One per process, as the system's locale is: the number and date formats the run was started with.
TFormatSettings& Global() {
  static TFormatSettings settings;
  return settings;
}

#ifdef HX_HAVE_LANGINFO
std::string Info(nl_item item, locale_t loc) {
  const char* s = nl_langinfo_l(item, loc);
  return s ? s : "";
}

// Turns a strftime pattern into Delphi's pattern language. Date and time separators become "/" and ":",
// which the formatter replaces by the settings' separators, as Delphi's own locale reading does.
std::string StrftimeToDelphi(std::string_view f, std::string_view dateSep, std::string_view timeSep) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c != '%' || i + 1 == f.size()) {
      if (!dateSep.empty() && f.substr(i, dateSep.size()) == dateSep) {
        out += '/';
        i += dateSep.size() - 1;
      } else if (!timeSep.empty() && f.substr(i, timeSep.size()) == timeSep) {
        out += ':';
        i += timeSep.size() - 1;
      } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        out += '"';
        out += c;
        out += '"';
      } else {
        out += c;
      }
      continue;
    }
    char s = f[++i];
    while ((s == 'E' || s == 'O' || s == '-' || s == '_' || s == '0' || s == '^' || s == '#') &&
           i + 1 < f.size())
      s = f[++i];
    switch (s) {
      case 'd':
        out += "dd";
        break;
      case 'e':
        out += "d";
        break;
      case 'm':
        out += "MM";
        break;
      case 'y':
        out += "yy";
        break;
      case 'Y':
        out += "yyyy";
        break;
      case 'b':
      case 'h':
        out += "MMM";
        break;
      case 'B':
        out += "MMMM";
        break;
      case 'a':
        out += "ddd";
        break;
      case 'A':
        out += "dddd";
        break;
      case 'H':
        out += "HH";
        break;
      case 'k':
        out += "H";
        break;
      case 'I':
        out += "hh";
        break;
      case 'l':
        out += "h";
        break;
      case 'M':
        out += "nn";
        break;
      case 'S':
        out += "ss";
        break;
      case 'p':
        out += "AMPM";
        break;
      case 'P':
        out += "ampm";
        break;
      case 'T':
        out += "HH:nn:ss";
        break;
      case 'R':
        out += "HH:nn";
        break;
      case 'r':
        out += "hh:nn:ss AMPM";
        break;
      case 'D':
        out += "MM/dd/yy";
        break;
      case 'F':
        out += "yyyy/MM/dd";
        break;
      case 'n':
      case 't':
        out += ' ';
        break;
      case '%':
        out += '%';
        break;
      default:
        break;
    }
  }
  // Trim blanks a dropped specifier may leave.
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

// The first character of a pattern that is neither a specifier nor a letter or digit.
std::string FirstSeparator(std::string_view f, std::string_view fallback) {
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '%') {
      ++i;
      continue;
    }
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '))
      return std::string(1, c);
  }
  return std::string(fallback);
}
#endif

}  // namespace

TFormatSettings TFormatSettings::FromSystemLocale() {
  TFormatSettings fs;
#ifdef HX_HAVE_LANGINFO
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (!loc)
    return fs;
  std::string v = Info(RADIXCHAR, loc);
  if (!v.empty())
    fs.DecimalSeparator = v;
  fs.ThousandSeparator = Info(THOUSEP, loc);
  if (fs.ThousandSeparator.empty() || fs.ThousandSeparator == fs.DecimalSeparator)
    fs.ThousandSeparator = fs.DecimalSeparator == "," ? "." : ",";
  fs.ListSeparator = fs.DecimalSeparator == "," ? ";" : ",";

  std::string dfmt = Info(D_FMT, loc);
  std::string tfmt = Info(T_FMT, loc);
  if (!dfmt.empty()) {
    fs.DateSeparator = FirstSeparator(dfmt, "/");
    fs.ShortDateFormat = StrftimeToDelphi(dfmt, fs.DateSeparator, "");
    bool dayFirst = fs.ShortDateFormat.find('d') < fs.ShortDateFormat.find('M');
    fs.LongDateFormat = dayFirst ? "dddd, d MMMM yyyy" : "dddd, MMMM d, yyyy";
  }
  if (!tfmt.empty()) {
    fs.TimeSeparator = FirstSeparator(tfmt, ":");
    fs.LongTimeFormat = StrftimeToDelphi(tfmt, "", fs.TimeSeparator);
    // The short form is the long one without seconds.
    std::string s = fs.LongTimeFormat;
    if (auto p = s.find(":ss"); p != std::string::npos)
      s.erase(p, 3);
    fs.ShortTimeFormat = s;
  }
  std::string am = Info(AM_STR, loc), pm = Info(PM_STR, loc);
  if (!am.empty() && !pm.empty()) {
    fs.TimeAMString = am;
    fs.TimePMString = pm;
  }
  for (int i = 0; i < 12; ++i) {
    std::string s = Info(ABMON_1 + i, loc), l = Info(MON_1 + i, loc);
    if (!s.empty())
      fs.ShortMonthNames[i] = s;
    if (!l.empty())
      fs.LongMonthNames[i] = l;
  }
  for (int i = 0; i < 7; ++i) {
    std::string s = Info(ABDAY_1 + i, loc), l = Info(DAY_1 + i, loc);
    if (!s.empty())
      fs.ShortDayNames[i] = s;
    if (!l.empty())
      fs.LongDayNames[i] = l;
  }
  // CRNCYSTR starts with "-" (symbol before), "+" (after) or "." (in place of the radix).
  std::string cur = Info(CRNCYSTR, loc);
  if (cur.size() > 1) {
    fs.CurrencyString = cur.substr(1);
    fs.CurrencyFormat = cur[0] == '+' ? 3 : 0;
    fs.NegCurrFormat = cur[0] == '+' ? 8 : 1;
  }
  freelocale(loc);
#endif
  return fs;
}

const TFormatSettings& FormatSettings() {
  return Global();
}

void SetFormatSettings(const TFormatSettings& settings) {
  Global() = settings;
}

}  // namespace hx

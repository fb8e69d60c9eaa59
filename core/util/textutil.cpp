/*
 * Turns text between UTF-8, other character sets, plain ASCII and the escaped forms of HTML, XML,
 * JSON, JavaScript and URLs, with small tools for name lists, lines and letter rotation. Code that
 * looks at whole characters reads them with NextCodePoint, where U+DC80 to U+DCFF stand for
 * undecodable bytes. Character-set changes go through Convert, and the reductions to ASCII and GPS
 * text build on one another. HtmlImg2Link and Html2Text share the tag scanner NextTag. The
 * functions keep no state between calls.
 */
#include "core/util/textutil.h"

#include <cmark.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/util/htmlentities.h"
#include "core/util/utf.h"

namespace hx {
namespace {

// Goes by ASCII ranges whatever the locale. A byte of a multi-byte character is no letter here, so
// IsOneNameInside takes it as a word boundary.
bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Position of `what` in `s` from `from`, ASCII letters compared without case.
size_t FindNoCase(std::string_view s, std::string_view what, size_t from = 0) {
  // An empty search text finds nothing, unlike with string_view::find, so a loop that steps on by
  // the length of the search text cannot stand still.
  if (what.empty() || s.size() < what.size())
    return std::string_view::npos;
  for (size_t i = from; i + what.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < what.size() && LowerAscii(s[i + k]) == LowerAscii(what[k]))
      ++k;
    if (k == what.size())
      return i;
  }
  return std::string_view::npos;
}

// Best fit of Latin-1 (U+00A0..U+00FF) and Latin Extended-A (U+0100..U+017F) to ASCII; '?' has no fit.
constexpr std::string_view kLatin1Fit =
    " !c??Y|?\"ca<--R?"  // A0..AF
    "??23'u?.,1o>???\?"  // B0..BF
    "AAAAAA?CEEEEIIII"   // C0..CF
    "DNOOOOOxOUUUUY??"   // D0..DF
    "aaaaaa?ceeeeiiii"   // E0..EF
    "dnooooo?ouuuuy?y";  // F0..FF
// Entry n belongs to U+0100 + n, 16 to a row. One character more or less in a row would shift
// every letter behind it.
constexpr std::string_view kLatinExtAFit =
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii??JjKk?LlLlLlL"
    "lLlNnNnNn?NnOoOo"
    "Oo??RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZz?";
// Letters with marks further on: Latin Extended-B (U+0180..U+024F: pinyin carons, Romanian comma below,
// Vietnamese horn) and Latin Extended Additional (U+1E00..U+1EFF: Vietnamese stacked marks, dots below), each
// to the letter it decomposes to; a letter whose mark is part of its shape (hooks, strokes) has no fit.
constexpr std::string_view kLatinExtBFit =
    "????????????????"   // 0180..018F
    "????????????????"   // 0190..019F
    "Oo?????????????U"   // 01A0..01AF
    "u???????????????"   // 01B0..01BF
    "?????????????AaI"   // 01C0..01CF
    "iOoUuUuUuUuUu?Aa"   // 01D0..01DF
    "Aa????GgKkOoOo??"   // 01E0..01EF
    "j???Gg??NnAa????"   // 01F0..01FF
    "AaAaEeEeIiIiOoOo"   // 0200..020F
    "RrRrUuUuSsTt??Hh"   // 0210..021F
    "??????AaEeOoOoOo"   // 0220..022F
    "OoYy????????????"   // 0230..023F
    "????????????????";  // 0240..024F
// Entry n belongs to U+1E00 + n: U+1EBF, an e with circumflex and acute, is the last entry of row
// 1EB0 and gives "e".
constexpr std::string_view kLatinExtAdditionalFit =
    "AaBbBbBbCcDdDdDd"   // 1E00..1E0F
    "DdDdEeEeEeEeEeFf"   // 1E10..1E1F
    "GgHhHhHhHhHhIiIi"   // 1E20..1E2F
    "KkKkKkLlLlLlLlMm"   // 1E30..1E3F
    "MmMmNnNnNnNnOoOo"   // 1E40..1E4F
    "OoOoPpPpRrRrRrRr"   // 1E50..1E5F
    "SsSsSsSsSsTtTtTt"   // 1E60..1E6F
    "TtUuUuUuUuUuVvVv"   // 1E70..1E7F
    "WwWwWwWwWwXxXxYy"   // 1E80..1E8F
    "ZzZzZzhtwy??????"   // 1E90..1E9F
    "AaAaAaAaAaAaAaAa"   // 1EA0..1EAF
    "AaAaAaAaEeEeEeEe"   // 1EB0..1EBF
    "EeEeEeEeIiIiOoOo"   // 1EC0..1ECF
    "OoOoOoOoOoOoOoOo"   // 1ED0..1EDF
    "OoOoUuUuUuUuUuUu"   // 1EE0..1EEF
    "UuYyYyYyYy??????";  // 1EF0..1EFF

// Gives exactly one character for each code point, so a ligature such as Æ, which needs two, ends
// as a question mark; BaseLetters is the one that splits it. For é, 0xE9 - 0xA0 = 73 is the entry
// "e" in kLatin1Fit. Undecodable bytes, U+DC80 to U+DCFF, reach the default and become question
// marks too.
char AsciiFit(char32_t c) {
  if (c < 0x80)
    return static_cast<char>(c);
  if (c >= 0xA0 && c <= 0xFF)
    return kLatin1Fit[c - 0xA0];
  if (c >= 0x100 && c <= 0x17F)
    return kLatinExtAFit[c - 0x100];
  if (c >= 0x180 && c <= 0x24F)
    return kLatinExtBFit[c - 0x180];
  if (c >= 0x1E00 && c <= 0x1EFF)
    return kLatinExtAdditionalFit[c - 0x1E00];
  switch (c) {
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x2032:
      return '\'';
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2033:
      return '"';
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2212:
      return '-';
    case 0x2022:
    case 0x2026:
      return '.';
    case 0x2039:
      return '<';
    case 0x203A:
      return '>';
    case 0x02C6:
      return '^';
    case 0x02DC:
      return '~';
    case 0x2002:
    case 0x2003:
    case 0x2009:
    case 0x200A:
    case 0x202F:
      return ' ';
    default:
      return '?';
  }
}

char32_t LowerCodePoint(char32_t c) {
  if (c < 0x80)
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // These capitals lie 32 below their small letters. U+00D7, the multiplication sign, sits among
  // them and has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
    return c + 32;
  // Capitals have even numbers here and the small letter follows, so setting the lowest bit lowers
  // a capital and leaves a small letter alone: Č, U+010C, gives U+010D.
  if (c >= 0x100 && c <= 0x137)
    return c | 1;
  // In this stretch the capitals are the odd ones: Ł, U+0141, gives U+0142. U+0138 and U+0149 have
  // no partner beside them and fall between the ranges.
  if (c >= 0x139 && c <= 0x148)
    return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177)
    return c | 1;
  // The small letter of Ÿ lies back in Latin-1, so no rule of the neighbouring ranges fits it.
  if (c == 0x178)
    return 0xFF;
  if (c >= 0x179 && c <= 0x17E)
    return (c & 1) ? c + 1 : c;
  // U+03A2 is an unassigned gap in the row of Greek capitals.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
    return c + 32;
  if (c >= 0x410 && c <= 0x42F)
    return c + 32;
  // Ё, U+0401, lies 80 below ё, U+0451; the basic Cyrillic letters above differ by 32.
  if (c >= 0x400 && c <= 0x40F)
    return c + 80;
  return c;
}

// iconv with "?" for what the target cannot hold and for undecodable input bytes.
bool Convert(std::string_view value, const std::string& from, const std::string& to, std::string& out) {
  // A missing converter is the one reason for returning false; bad input does not make the call
  // fail.
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
  std::string question;
  {
    // The question mark must be in the target's own form, such as the two bytes 00 3F in UTF-16BE.
    // If it cannot be converted, question stays empty and bad characters are dropped without a
    // trace.
    iconv_t q = iconv_open(to.c_str(), "UTF-8");
    if (q != reinterpret_cast<iconv_t>(-1)) {
      char in[] = "?";
      char buf[8];
      char* ip = in;
      char* op = buf;
      size_t il = 1, ol = sizeof buf;
      if (iconv(q, &ip, &il, &op, &ol) != static_cast<size_t>(-1))
        question.assign(buf, op - buf);
      iconv_close(q);
    }
  }
  out.clear();
  std::vector<char> buf(value.size() * 4 + 16);
  // iconv asks for a non-const pointer but does not write to the input.
  char* ip = const_cast<char*>(value.data());
  size_t il = value.size();
  while (il > 0) {
    char* op = buf.data();
    size_t ol = buf.size();
    // iconv moves ip and il past what it has converted, also when it stops on an error, so the
    // output so far is kept and ip stands on the offending character. E2BIG only means that buf is
    // full; it is emptied and the loop goes on.
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    out.append(buf.data(), op - buf.data());
    if (r != static_cast<size_t>(-1) || errno == E2BIG)
      continue;
    // EILSEQ / EINVAL: skip the character (or the undecodable byte) and write "?".
    size_t skip = 1;
    // A UTF-8 character is skipped whole, so one the target lacks gives one question mark and not
    // one for each byte: the three bytes of € become a single "?" in ISO-8859-1.
    if (from == "UTF-8") {
      size_t pos = static_cast<size_t>(ip - value.data());
      NextCodePoint(value, pos);
      skip = pos - static_cast<size_t>(ip - value.data());
    }
    skip = std::min(il, skip);
    ip += skip;
    il -= skip;
    out += question;
  }
  char* op = buf.data();
  size_t ol = buf.size();
  iconv(cd, nullptr, nullptr, &op, &ol);  // the shift state's closing bytes
  out.append(buf.data(), op - buf.data());
  return true;
}

}  // namespace

// ----- text forms and character sets
// --------------------------------------------------------------------------

std::string AnsiToUtf(std::string_view value) {
  // A plain copy: undecodable bytes stay as they are, whereas UtfToAnsi turns each into U+FFFD.
  return std::string(value);
}

std::string UtfToAnsi(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  size_t pos = 0;
  while (pos < value.size()) {
    char32_t c = NextCodePoint(value, pos);
    AppendUtf8(out, (c >= 0xDC80 && c <= 0xDCFF) ? 0xFFFD : c);
  }
  return out;
}

// Writes the letter or letters under c to out and returns how many there are; out[1] is set only
// when the result is 2. é gives "e", Œ gives "O" and "E", and a character without a known base,
// such as a Cyrillic letter, comes back as itself.
int BaseLetters(char32_t c, char32_t out[2]) {
  out[0] = c;
  if (c < 0xC0 || c > 0x17F) {
    // Romanian comma-below letters, outside the tables.
    if (c >= 0x218 && c <= 0x21B)
      out[0] = U"SsTt"[c - 0x218];
    return 1;
  }
  auto pair = [&](char32_t a, char32_t b) {
    out[0] = a;
    out[1] = b;
    return 2;
  };
  switch (c) {
    case 0xC6:
      return pair('A', 'E');
    case 0xE6:
      return pair('a', 'e');
    case 0xDF:
      return pair('s', 's');
    case 0x132:
      return pair('I', 'J');
    case 0x133:
      return pair('i', 'j');
    case 0x152:
      return pair('O', 'E');
    case 0x153:
      return pair('o', 'e');
    case 0x17F:  // long s
      out[0] = 's';
      return 1;
    case 0x131:  // the dotless i is a letter of its own, not an i without its dot
      return 1;
    case 0xD7:  // the multiplication and division signs are no letters
    case 0xF7:
      return 1;
    default:
      break;
  }
  // A question mark in the tables means no fit, and c then stays in out[0], as with Þ. AsciiFit,
  // in contrast, passes the question mark on.
  const char fit = c <= 0xFF ? kLatin1Fit[c - 0xA0] : kLatinExtAFit[c - 0x100];
  if (fit != '?')
    out[0] = static_cast<unsigned char>(fit);
  return 1;
}

// One ASCII character comes out for each code point: "Łódź" gives "Lodz".
std::string AnsiToAscii(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  size_t pos = 0;
  while (pos < value.size())
    out += AsciiFit(NextCodePoint(value, pos));
  return out;
}

std::string UtfToAscii(std::string_view value) {
  return AnsiToAscii(UtfToAnsi(value));
}

std::string AnsiToOem(std::string_view value) {
  return std::string(value);
}

// Raises small letters to capitals and keeps the characters from blank to "]" (0x20 to 0x5D). Any
// other character becomes one blank, however many bytes it has.
std::string AsciiToGps(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  size_t pos = 0;
  while (pos < value.size()) {
    char32_t c = NextCodePoint(value, pos);
    if (c >= 'a' && c <= 'z')
      out += static_cast<char>(c - 32);
    else if (c >= ' ' && c <= ']')
      out += static_cast<char>(c);
    else
      out += ' ';
  }
  return out;
}

std::string UtfToGps(std::string_view value) {
  // The accents have to go first, since AsciiToGps would blank an accented letter: "Café_1"
  // becomes "Cafe_1" and then "CAFE 1".
  return AsciiToGps(UtfToAscii(value));
}

namespace {

// A Unicode set named without its byte order is big-endian, as its byte-order mark (UnicodeBOM) says; the
// system's converter would write it little-endian, with a mark of its own or none.
struct TUnordered {
  // Converter names with the byte order spelled out, and the marks that tell the two orders apart
  // at the start of a text.
  const char* big;
  const char* little;
  std::string_view bigMark, littleMark;
};

std::optional<TUnordered> unorderedUnicode(std::string_view charset) {
  // Blanks around the name and its case do not matter. A name that states its order, such as
  // UTF-16LE, gives nothing, and the callers use it as it stands.
  const std::string c = UpperCase(Trim(charset));
  if (c == "UTF-16")
    return TUnordered{"UTF-16BE", "UTF-16LE", "\xFE\xFF", "\xFF\xFE"};
  if (c == "UCS-2" || c == "UNICODE-1-1" || c == "ISO-10646-UCS-2")
    return TUnordered{"UCS-2BE", "UCS-2LE", "\xFE\xFF", "\xFF\xFE"};
  // These marks contain zero bytes, so their length is given; a bare literal would end at the
  // first zero.
  if (c == "UTF-32" || c == "UCS-4" || c == "ISO-10646-UCS-4")
    return TUnordered{"UTF-32BE", "UTF-32LE", std::string_view("\x00\x00\xFE\xFF", 4),
                      std::string_view("\xFF\xFE\x00\x00", 4)};
  return std::nullopt;
}

}  // namespace

std::string UtfToCharset(std::string_view value, std::string_view charset) {
  std::string out;
  const std::optional<TUnordered> unordered = unorderedUnicode(charset);
  // No byte-order mark is put in front; UnicodeBOM gives it separately. When the system has no
  // converter for the charset, the text comes back unchanged.
  if (!Convert(value, "UTF-8", unordered ? unordered->big : std::string(charset), out))
    return std::string(value);
  return out;
}

std::string CharsetToUtf(std::string_view value, std::string_view charset) {
  // Falls back to the input bytes when the charset has no converter. A caller that must notice
  // this case uses TryCharsetToUtf.
  return TryCharsetToUtf(value, charset).value_or(std::string(value));
}

// No value means that the charset has no converter. Undecodable input still gives a value, with
// question marks in it.
std::optional<std::string> TryCharsetToUtf(std::string_view value, std::string_view charset) {
  std::string out;
  std::string from(charset);
  // Without a byte order in its name, a leading mark chooses it (and is no character of the text); big-endian
  // without one.
  if (const std::optional<TUnordered> unordered = unorderedUnicode(charset)) {
    from = unordered->big;
    // Under the name UTF-16, the bytes FF FE 41 00 lose their mark and are read little-endian as
    // "A"; 00 41 has no mark, is read big-endian and gives "A" as well.
    if (value.starts_with(unordered->bigMark)) {
      value.remove_prefix(unordered->bigMark.size());
    } else if (value.starts_with(unordered->littleMark)) {
      value.remove_prefix(unordered->littleMark.size());
      from = unordered->little;
    }
  }
  if (!Convert(value, from, "UTF-8", out))
    return std::nullopt;
  // The system's UTF-32 decoder lets code points from U+110000 to U+13FFFF through, as F4 90..BF and two
  // more bytes, which no UTF-8 reader takes: each becomes "?", as any character the conversion cannot make.
  for (size_t at = out.find('\xF4'); at != std::string::npos; at = out.find('\xF4', at + 1))
    if (at + 3 < out.size() && static_cast<unsigned char>(out[at + 1]) >= 0x90)
      out.replace(at, 4, "?");
  return out;
}

std::string UnicodeBOM(std::string_view charset) {
  // A name without a byte order gets the big-endian mark, which agrees with the bytes UtfToCharset
  // writes for it. A charset not listed here gets an empty mark.
  std::string c = UpperCase(Trim(charset));
  if (c == "UTF-8" || c == "UTF8")
    return "\xEF\xBB\xBF";
  if (c == "UTF-16" || c == "UTF-16BE" || c == "UCS-2" || c == "UCS-2BE" || c == "UNICODE-1-1" ||
      c == "ISO-10646-UCS-2")
    return "\xFE\xFF";
  if (c == "UTF-16LE" || c == "UCS-2LE")
    return "\xFF\xFE";
  if (c == "UTF-32" || c == "UTF-32BE" || c == "UCS-4" || c == "UCS-4BE" || c == "ISO-10646-UCS-4")
    return std::string("\x00\x00\xFE\xFF", 4);
  if (c == "UTF-32LE" || c == "UCS-4LE")
    return std::string("\xFF\xFE\x00\x00", 4);
  return "";
}

bool IsUtf(std::string_view value) {
  if (value.empty())
    return false;
  // A value cut inside a multi-byte sequence is not UTF-8: answer false rather than fail.
  size_t start = value.size();
  // Only the tail is looked at. The continuation bytes at the end are counted back to the byte in
  // front of them, which must not need more than were found: E2 82 counts one where E2 needs two,
  // so the answer is false; E2 82 AC counts two and gives true.
  size_t back = 0;
  while (start > 0 && back < 4 && (static_cast<unsigned char>(value[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++back;
  }
  if (start == 0)
    return true;
  unsigned char lead = static_cast<unsigned char>(value[start - 1]);
  size_t need = lead >= 0xF0 && lead <= 0xF4   ? 3
                : lead >= 0xE0 && lead <= 0xEF ? 2
                : lead >= 0xC2 && lead <= 0xDF ? 1
                                               : 0;
  if (need > back)
    return false;
  return true;
}

// Writes each surrogate pair as the four UTF-8 bytes of its character, one byte to a 16-bit unit,
// and copies the other units, lone surrogates included. D83D DE00 is U+1F600 and becomes 00F0 009F
// 0098 0080.
std::u16string FixSurrogateUtf(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 8);
  size_t i = 0;
  while (i < text.size()) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      std::string bytes;
      AppendUtf8(bytes, 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      for (unsigned char b : bytes)
        out += static_cast<char16_t>(b);
      i += 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Undoes percent escapes byte by byte, so "%C3%A9" becomes the two bytes of é, and then passes the
// result through safechar: "a%20b%2Fc" gives "a b_c".
std::string urltoutf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    // An escape: up to two characters after "%".
    std::string taken;
    size_t j = i + 1;
    bool broken = false;
    while (j < n && taken.size() < 2) {
      // In "%4%41" the second percent sign breaks off the first escape, which is kept as "%4"; the
      // second is decoded, and the result is "%4A".
      if (text[j] == '%' || text[j] == ' ') {
        broken = true;
        break;
      }
      taken += text[j++];
    }
    if (broken) {
      // A "%" or blank inside the escape ends it: the escape is written as it stood; a blank follows it, a
      // new "%" starts the next escape.
      out += '%';
      out += taken;
      if (text[j] == ' ') {
        out += ' ';
        ++j;
      }
      i = j;
      continue;
    }
    if (taken.size() < 2)
      break;  // unfinished at the end of the text: dropped
    int v = 0, digits = 0;
    for (char h : taken) {
      int d = (h >= '0' && h <= '9')   ? h - '0'
              : (h >= 'a' && h <= 'f') ? h - 'a' + 10
              : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                       : -1;
      if (d >= 0) {
        v = v * 16 + d;
        ++digits;
      }
    }
    // Characters that are no hex digits are passed over, so "%zz", which has none, gives a blank.
    out += digits ? static_cast<char>(v) : ' ';
    i = j;
  }
  return safechar(out);
}

// ----- cleaning and escaping
// --------------------------------------------------------------------------------

void FixChar2(std::string& text) {
  std::erase_if(text, [](char ch) {
    // Where char is signed, the bytes of multi-byte characters are negative; without the cast they
    // would count as control characters and be erased.
    unsigned char c = static_cast<unsigned char>(ch);
    return c < 32 && c != 9 && c != 10 && c != 13;
  });
}

// Swaps characters one for one, so the length stays the same. All of them are ASCII, which leaves
// multi-byte characters whole.
std::string safechar(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    switch (c) {
      case '"':
      case '|':
      case '*':
      case '+':
      case '/':
      case ':':
      case ';':
      case '<':
      case '=':
      case '>':
      case '?':
      case '\\':
        c = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

// A run of white space becomes one blank, also at the start and the end, where nothing is trimmed:
// two tabs before "a" give " a".
std::string DelWhite(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inWhite = false;
  for (char c : text) {
    bool white = c == ' ' || (c >= 9 && c <= 13);
    if (white) {
      if (!inWhite)
        out += ' ';
    } else {
      out += c;
    }
    inWhite = white;
  }
  return out;
}

std::string ReplaceString(std::string_view value, std::string_view search, std::string_view replace) {
  // An empty search text would be found at p again and again, and the loop would not end.
  if (search.empty())
    return std::string(value);
  std::string out;
  size_t p = 0;
  while (true) {
    size_t f = value.find(search, p);
    if (f == std::string_view::npos)
      break;
    out.append(value.substr(p, f - p));
    out.append(replace);
    // The search goes on behind the match and does not look into the inserted text, so the
    // replacement may contain the search text. Replacing "aa" by "b" turns "aaa" into "ba".
    p = f + search.size();
  }
  out.append(value.substr(p));
  return out;
}

// Makes the inside of a JSON string; the surrounding quotes are left to the caller. The bytes of
// non-ASCII characters pass unchanged.
std::string EscapeJSON(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '/':
        out += "\\/";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // c has to be unsigned here: as a negative char, a byte of a multi-byte character would be
        // below 0x20 and be written as a control character.
        if (c < 0x20) {
          // JSON allows no raw control character inside a string.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// Escapes both kinds of quote, so the result fits between either. EscapeJSON leaves the single
// quote alone, because JSON has no escape for it.
std::string javascriptquote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string encodecdata(std::string_view value) {
  // A CDATA section ends at the first "]]>", so one inside the value is split: the two brackets
  // close the first section and the ">" opens the next. A reader that joins the sections gets the
  // value back.
  return "<![CDATA[" + ReplaceString(value, "]]>", "]]]]><![CDATA[>") + "]]>";
}

// Changes the attribute names and leaves the rest of the tags as it was, so a browser meets names
// it does not know. The first "http-equiv=" becomes "http+equiv=", and each "background=" becomes
// "backgroundx=".
std::string RemoveBackground(std::string_view html) {
  std::string s(html);
  size_t p = FindNoCase(s, "http-equiv=");
  if (p != std::string::npos)
    s[p + 4] = '+';
  p = 0;
  while ((p = FindNoCase(s, "background=", p)) != std::string::npos) {
    s.insert(p + 10, 1, 'x');
    // Twelve is the length of the changed text "backgroundx=", so the search resumes right behind
    // it.
    p += 12;
  }
  return s;
}

// Cuts the text in front of the first closing div tag that has no opening one in it, as when the
// text begins inside a div. level counts the divs open at i. Tags inside comments do not count,
// and when no such closing tag is found, the whole text comes back.
std::string ReturnDivEnd(std::string_view html) {
  int level = 0;
  size_t i = 0;
  while (i < html.size()) {
    if (html.compare(i, 4, "<!--") == 0) {
      size_t e = html.find("-->", i + 4);
      if (e == std::string_view::npos)
        break;
      i = e + 3;
      continue;
    }
    if (html.compare(i, 6, "</div>") == 0) {
      if (level == 0)
        return std::string(html.substr(0, i));
      --level;
      i += 6;
      continue;
    }
    if (html.compare(i, 4, "<div") == 0) {
      ++level;
      i += 4;
      continue;
    }
    ++i;
  }
  return std::string(html);
}

std::string HtmlEntityDecode(std::string_view value) {
  return UTF8HTMLDecode(value);
}

namespace {
// Writes characters as decimal references: é becomes "&#233;" with either setting, while an
// ampersand becomes "&#38;" only with asciiToo.
std::string NumericRefs(std::string_view value, bool asciiToo) {
  std::string out;
  out.reserve(value.size());
  size_t pos = 0;
  while (pos < value.size()) {
    size_t start = pos;
    char32_t c = NextCodePoint(value, pos);
    if (c >= 0xDC80 && c <= 0xDCFF) {
      out.append(value.substr(start, pos - start));  // an undecodable byte stays as it is
    } else if (c >= 0x80 || (asciiToo && (c == '"' || c == '&' || c == '<' || c == '>'))) {
      out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
}  // namespace

// Leaves quotes, ampersands and angle brackets alone, so markup in the value remains markup;
// HtmlEntityEncodeAll turns it into visible text.
std::string HtmlEntityEncode(std::string_view value) {
  return NumericRefs(value, false);
}

std::string HtmlEntityEncodeAll(std::string_view value) {
  return NumericRefs(value, true);
}

std::string XMLEntityDecode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] == '&') {
      size_t q = value.find(';', i + 1);
      // With the semicolon farther away than this, the ampersand is taken as plain text.
      if (q != std::string_view::npos && q - i <= 12) {
        std::string_view ref = value.substr(i + 1, q - i - 1);
        static const std::pair<std::string_view, char> kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (auto& [name, ch] : kNamed)
          if (ref == name) {
            out += ch;
            done = true;
          }
        if (!done && ref.size() > 1 && ref[0] == '#') {
          std::string_view num = ref.substr(1);
          int base = 10;
          if (!num.empty() && (num[0] == 'x' || num[0] == 'X')) {
            base = 16;
            num.remove_prefix(1);
          }
          long v = 0;
          // A reference without digits or with more than 8 of them stays in the text as written.
          bool ok = !num.empty() && num.size() <= 8;
          for (char c : num) {
            int d = (c >= '0' && c <= '9')               ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
            if (d < 0) {
              ok = false;
              break;
            }
            v = v * base + d;
          }
          // Surrogates and values above U+10FFFF are no characters. Such a reference is not
          // decoded: its ampersand is copied below and the scan goes on with the next character.
          if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
            AppendUtf8(out, static_cast<char32_t>(v));
            done = true;
          }
        }
        if (done) {
          // Goes on behind the semicolon and does not read its own output again, so "&amp;lt;"
          // gives "&lt;" and is not decoded a second time.
          i = q + 1;
          continue;
        }
      }
    }
    out += value[i++];
  }
  return out;
}

// Each ampersand is escaped, also one that already begins a reference, so text encoded twice has
// to be decoded twice with XMLEntityDecode.
std::string XMLEntityEncode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&#38;";
        break;
      case '<':
        out += "&#60;";
        break;
      case '>':
        out += "&#62;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string JSEntityDecode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  // Reads len hex digits at pos into v. False means that the text ends too early or holds another
  // character there; v may then be half filled and must not be used.
  auto hexAt = [&](size_t pos, size_t len, unsigned& v) {
    if (pos + len > value.size())
      return false;
    v = 0;
    for (size_t k = 0; k < len; ++k) {
      char c = value[pos + k];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0)
        return false;
      v = v * 16 + d;
    }
    return true;
  };
  size_t i = 0;
  while (i < value.size()) {
    char c = value[i];
    // A backslash at the very end has nothing to escape and is kept.
    if (c != '\\' || i + 1 >= value.size()) {
      out += c;
      ++i;
      continue;
    }
    char e = value[i + 1];
    unsigned v = 0;
    switch (e) {
      case 'n':
        out += '\n';
        i += 2;
        break;
      case 'r':
        out += '\r';
        i += 2;
        break;
      case 't':
        out += '\t';
        i += 2;
        break;
      case 'b':
        out += '\b';
        i += 2;
        break;
      case 'f':
        out += '\f';
        i += 2;
        break;
      case 'v':
        out += '\v';
        i += 2;
        break;
      case '0':
        out += '\0';
        i += 2;
        break;
      case 'x':
        // "\x41" gives "A". Without two hex digits behind it, the backslash is dropped and the x
        // stays, as with an escape that has no meaning.
        if (hexAt(i + 2, 2, v)) {
          AppendUtf8(out, v);
          i += 4;
        } else {
          out += e;
          i += 2;
        }
        break;
      case 'u':
        if (hexAt(i + 2, 4, v)) {
          i += 6;
          unsigned lo = 0;
          // i already stands behind the first escape, so this looks at the one that follows. D83D
          // and DE00 join to 0x10000 + 0xF400 + 0x200 = U+1F600. A second escape that is no low
          // surrogate is not used up here and is decoded on the next turn.
          if (v >= 0xD800 && v <= 0xDBFF && i + 1 < value.size() && value[i] == '\\' && value[i + 1] == 'u' &&
              hexAt(i + 2, 4, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
            v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          } else if (v >= 0xD800 && v <= 0xDFFF) {
            // A surrogate without its partner is no character, so the replacement character takes
            // its place.
            v = 0xFFFD;
          }
          AppendUtf8(out, v);
        } else {
          out += e;
          i += 2;
        }
        break;
      default:  // \" \' \\ \/ and any other escaped character stand for themselves
        out += e;
        i += 2;
    }
  }
  return out;
}

// Besides quotes, backslash, control and non-ASCII characters, the slash, the ampersand and the
// angle brackets are written as escapes too, so none of these markup characters is left in the
// result. JSEntityDecode reads the escapes back. Undecodable bytes are copied as they are.
std::string JSEntityEncode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  size_t pos = 0;
  auto unit = [&](unsigned u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04X", u);
    out += buf;
  };
  while (pos < value.size()) {
    size_t start = pos;
    char32_t c = NextCodePoint(value, pos);
    if (c >= 0xDC80 && c <= 0xDCFF) {
      out.append(value.substr(start, pos - start));
    } else if (c >= 0x10000) {
      // An escape holds 16 bits, so a character above U+FFFF needs a surrogate pair. U+1F600 less
      // 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten give DE00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else if (c >= 0x80 || c < 0x20 || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' ||
               c == '&' || c == '/') {
      unit(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// A tag tokenizer just big enough for the two converters below: it finds "<...>" spans, honouring quoted
// attribute values, and leaves all other text byte for byte.
struct Tag {
  size_t begin, end;  // [begin, end) covers "<" .. ">"
  std::string name;   // lower case, "/x" for an end tag, "!--" for a comment
};

// Finds the next tag at or after from. An unclosed tag or comment reaches to the end of the text,
// so tag.end is a valid place to go on from in every case.
bool NextTag(std::string_view s, size_t from, Tag& tag) {
  size_t lt = s.find('<', from);
  while (lt != std::string_view::npos) {
    if (s.compare(lt, 4, "<!--") == 0) {
      size_t e = s.find("-->", lt + 4);
      tag = {lt, e == std::string_view::npos ? s.size() : e + 3, "!--"};
      return true;
    }
    size_t i = lt + 1;
    std::string name;
    if (i < s.size() && s[i] == '/')
      name += s[i++];
    while (i < s.size() && (IsAsciiAlnum(s[i]) || s[i] == '!' || s[i] == '-'))
      name += LowerAscii(s[i++]);
    // A "<" with no name behind it, as in "a < b", is text; the search goes on at the next one.
    if (name.empty() || name == "/") {
      lt = s.find('<', lt + 1);
      continue;
    }
    char quote = 0;
    while (i < s.size()) {
      char c = s[i];
      // Inside quotes a ">" does not end the tag, and the other kind of quote is an ordinary
      // character.
      if (quote) {
        if (c == quote)
          quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
      ++i;
    }
    tag = {lt, std::min(i + 1, s.size()), name};
    return true;
  }
  return false;
}

// The value of an attribute inside a tag's text, or nothing.
bool AttributeValue(std::string_view tagText, std::string_view attr, std::string& value) {
  size_t p = 0;
  while ((p = FindNoCase(tagText, attr, p)) != std::string_view::npos) {
    // The name must not be the tail of a longer one: in a search for src, data-src is passed over.
    bool startOk = p > 0 && !IsAsciiAlnum(tagText[p - 1]) && tagText[p - 1] != '-';
    size_t i = p + attr.size();
    while (i < tagText.size() && tagText[i] == ' ')
      ++i;
    if (!startOk || i >= tagText.size() || tagText[i] != '=') {
      p += attr.size();
      continue;
    }
    ++i;
    while (i < tagText.size() && tagText[i] == ' ')
      ++i;
    if (i < tagText.size() && (tagText[i] == '"' || tagText[i] == '\'')) {
      size_t e = tagText.find(tagText[i], i + 1);
      // Without its closing quote the value takes the rest of the tag.
      if (e == std::string_view::npos)
        e = tagText.size();
      value = std::string(tagText.substr(i + 1, e - i - 1));
    } else {
      size_t e = i;
      while (e < tagText.size() && tagText[e] != ' ' && tagText[e] != '>' && tagText[e] != '/')
        ++e;
      value = std::string(tagText.substr(i, e - i));
    }
    return true;
  }
  return false;
}

}  // namespace

// Puts a link in the place of each img tag, with the src value as both its target and its caption.
// Everything else, other tags included, is copied byte for byte.
std::string HtmlImg2Link(std::string_view value) {
  std::string out;
  size_t pos = 0;
  Tag t;
  while (NextTag(value, pos, t)) {
    out.append(value.substr(pos, t.begin - pos));
    if (t.name == "img") {
      std::string src;
      // A missing src and an empty one are treated alike, so the reader still sees that an image
      // stood here.
      if (!AttributeValue(value.substr(t.begin, t.end - t.begin), "src", src) || src.empty())
        src = "(empty url)";
      out += "<A href=\"" + src + "\">image: " + src + "</A>";
    } else {
      out.append(value.substr(t.begin, t.end - t.begin));
    }
    pos = t.end;
  }
  out.append(value.substr(pos));
  return out;
}

std::string Html2Text(std::string_view value) {
  std::string raw;
  size_t pos = 0;
  Tag t;
  while (NextTag(value, pos, t)) {
    raw.append(value.substr(pos, t.begin - pos));
    pos = t.end;
    if (t.name == "script" || t.name == "style") {
      // What stands inside a script or style is not text. pos is set on the closing tag, which the
      // next turn reads and drops like any other tag; when there is none, the rest of the page is
      // left out.
      size_t close = FindNoCase(value, "</" + t.name, pos);
      if (close == std::string_view::npos)
        return UTF8HTMLDecode(raw);
      pos = close;
    } else if (t.name == "br" || t.name == "p" || t.name == "/p" || t.name == "div" || t.name == "/div" ||
               t.name == "li" || t.name == "tr") {
      // No break is added at the very start or after another one. Two paragraphs "a" and "b" give
      // "a", CRLF, "b", CRLF, although their four tags each ask for a break.
      if (!raw.empty() && raw.back() != '\n')
        raw += "\r\n";
    }
  }
  raw.append(value.substr(pos));
  // The entities are decoded after the tags are gone, so an escaped "<" is not taken for the start
  // of a tag.
  return UTF8HTMLDecode(raw);
}

std::string MDtoHTML(std::string_view value) {
  // cmark returns a zero-terminated string that the caller has to free; it is copied first.
  char* html = cmark_markdown_to_html(value.data(), value.size(), CMARK_OPT_DEFAULT);
  if (!html)
    return std::string(value);
  std::string out(html);
  std::free(html);
  return out;
}

// ----- names and lists
// ------------------------------------------------------------------------------------------

bool IsNameInside(std::string_view name, std::string_view list) {
  // Compares whole entries, without case and without the blanks around them: "gc1" is in "GC2,
  // GC1" but not in "GC12". An empty name is never inside, even when the list has an empty entry.
  std::string n = AnsiLowerCase(Trim(name));
  std::string l = AnsiLowerCase(Trim(list));
  if (n.empty() || l.empty())
    return false;
  size_t p = 0;
  while (p <= l.size()) {
    size_t c = l.find(',', p);
    // The end of the list serves as a last comma; p then passes l.size() and the loop ends.
    if (c == std::string::npos)
      c = l.size();
    if (Trim(std::string_view(l).substr(p, c - p)) == n)
      return true;
    p = c + 1;
  }
  return false;
}

// Looks for name as a whole word, with case counting: "GC12" is in "see GC12." but not in "GC123".
bool IsOneNameInside(std::string_view text, std::string_view name) {
  if (text == name)
    return true;
  if (name.empty())
    return false;
  size_t p = 0;
  while ((p = text.find(name, p)) != std::string_view::npos) {
    bool before = p > 0 && IsAsciiAlnum(text[p - 1]);
    size_t e = p + name.size();
    bool after = e < text.size() && IsAsciiAlnum(text[e]);
    if (!before && !after)
      return true;
    // Moves on by one byte and not by the length of name, so an occurrence that overlaps the
    // rejected one is still tried.
    ++p;
  }
  return false;
}

bool IsSomeNameInside(std::string_view text, std::string_view list) {
  // Both sides are lowered here because IsOneNameInside compares exactly.
  std::string t = AnsiLowerCase(Trim(text));
  std::string l = AnsiLowerCase(Trim(list));
  size_t p = 0;
  while (p <= l.size()) {
    size_t c = l.find(',', p);
    if (c == std::string::npos)
      c = l.size();
    std::string entry = Trim(std::string_view(l).substr(p, c - p));
    // Empty entries, as between two commas, are passed over; otherwise an empty text would equal
    // one and count as found.
    if (!entry.empty() && IsOneNameInside(t, entry))
      return true;
    p = c + 1;
  }
  return false;
}

// ----- reversal and rotation
// ------------------------------------------------------------------------------------

std::string Rot13String(std::string_view value) {
  std::string out(value);
  // Everything from "[" or "<" to the next "]" or ">" is kept, and either closing sign ends the
  // stretch: "[N] Uryyb" gives "[N] Hello". As 13 is half of 26, a second run restores the text.
  bool skipping = false;
  for (char& c : out) {
    if (skipping) {
      if (c == ']' || c == '>')
        skipping = false;
      continue;
    }
    if (c == '[' || c == '<')
      skipping = true;
    else if (c >= 'a' && c <= 'z')
      c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>('A' + (c - 'A' + 13) % 26);
  }
  return out;
}

std::string RotXString(std::string_view text, int n) {
  // Brings n into 0 to 25. In C++ the remainder of a negative number is negative: -29 gives -3,
  // then 23. A negative n could otherwise push a letter below "a". Rotating by -n undoes a
  // rotation by n.
  n %= 26;
  if (n < 0)
    n += 26;
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>('a' + (c - 'a' + n) % 26);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>('A' + (c - 'A' + n) % 26);
  }
  return out;
}

// Works on code points, so multi-byte characters stay whole, and turns the brackets round so that
// pairs still match: "(ab)c" gives "c(ba)".
std::string ReverseStringUni(std::string_view text) {
  std::u32string cps = Utf8ToUtf32(text);
  std::u32string out;
  out.reserve(cps.size() + 4);
  for (size_t i = cps.size(); i-- > 0;) {
    char32_t c = cps[i];
    // Read backwards, the pair would come out as LF CR, so it is written in its proper order and
    // the extra step passes over its CR. A CR on its own becomes CRLF below, while a lone LF stays
    // as it is.
    if (c == '\n' && i > 0 && cps[i - 1] == '\r') {
      out += U"\r\n";
      --i;
      continue;
    }
    switch (c) {
      case '\r':
        out += U"\r\n";
        break;
      case '(':
        out += ')';
        break;
      case ')':
        out += '(';
        break;
      case '[':
        out += ']';
        break;
      case ']':
        out += '[';
        break;
      case '{':
        out += '}';
        break;
      case '}':
        out += '{';
        break;
      case '<':
        out += '>';
        break;
      case '>':
        out += '<';
        break;
      default:
        out += c;
    }
  }
  return Utf32ToUtf8(out);
}

std::string ReverseString(std::string_view text) {
  return ReverseStringUni(text);
}

// ----- helpers
// ------------------------------------------------------------------------------------------------

std::string_view TrimView(std::string_view s) {
  // Cuts control characters as well as blanks from both ends. The result points into the text
  // behind s and must not outlive it; Trim returns a copy.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
    --e;
  return s.substr(b, e - b);
}

std::string Trim(std::string_view s) {
  return std::string(TrimView(s));
}

// Changes ASCII letters only and leaves other bytes alone; AnsiLowerCase also lowers accented
// Latin, Greek and Cyrillic capitals.
std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = LowerAscii(c);
  return out;
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return out;
}

std::string AnsiLowerCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size())
    AppendUtf8(out, LowerCodePoint(NextCodePoint(s, pos)));
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  // The byte lengths can be compared first because lowering ASCII letters does not change them.
  // Other letters must agree byte for byte, so "É" and "é" differ.
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n')
      continue;
    lines.push_back(text.substr(start, i - start));
    // CR, LF and CRLF each end one line; without this step a CRLF would leave an extra empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  // A break at the very end starts no further line: "a", CRLF, CRLF, "b", LF gives "a", an empty
  // line and "b". An empty text gives no lines at all.
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

}  // namespace hx

#include "services/import/fieldnotes.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "core/util/codes.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/htmlentities.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "core/util/utf.h"
#include "services/import/importinfo.h"

namespace hx {
namespace {

// Windows-1252 at 0x80..0x9F; the five holes of the code page stay the C1 control of that byte.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// No field note comes near this: a longer line is refused as malformed, never held whole.
constexpr size_t kMaxLineBytes = 4 * 1024 * 1024;
constexpr size_t kPieceBytes = 1024 * 1024;

enum class Encoding { Utf8, Cp1252, Utf16Le, Utf16Be };

// Turns the file's bytes into UTF-8 piece by piece. A UTF-16 unit or surrogate pair cut by a piece's end
// waits for the next piece; at the end an odd byte is dropped and a lone surrogate becomes U+FFFD, so the
// result is valid UTF-8.
class Decoder {
 public:
  explicit Decoder(Encoding e) : encoding_(e) {}

  void decode(std::string_view bytes, bool last, std::string& out) {
    switch (encoding_) {
      case Encoding::Utf8:
        out.append(bytes);
        return;
      case Encoding::Cp1252:
        for (char c : bytes) {
          auto b = static_cast<unsigned char>(c);
          AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char32_t>(b));
        }
        return;
      default:
        break;
    }
    carry_.append(bytes);
    const bool little = encoding_ == Encoding::Utf16Le;
    auto unit = [&](size_t i) {
      auto lo = static_cast<unsigned char>(carry_[i + (little ? 0 : 1)]);
      auto hi = static_cast<unsigned char>(carry_[i + (little ? 1 : 0)]);
      return static_cast<char32_t>(lo | hi << 8);
    };
    size_t i = 0;
    for (; i + 1 < carry_.size(); i += 2) {
      char32_t u = unit(i);
      if (u >= 0xD800 && u < 0xDC00) {
        if (i + 3 >= carry_.size() && !last)
          break;
        if (i + 3 < carry_.size()) {
          char32_t low = unit(i + 2);
          if (low >= 0xDC00 && low < 0xE000) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
            continue;
          }
        }
      }
      AppendUtf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    carry_.erase(0, last ? carry_.size() : i);
  }

 private:
  Encoding encoding_;
  std::string carry_;
};

// Whether bytes given piece by piece are valid UTF-8; a sequence cut by a piece's end is checked whole with
// the next piece.
class Utf8Check {
 public:
  void add(std::string_view bytes) {
    pending_.append(bytes);
    size_t cut = pending_.size();
    for (size_t k = 1; k <= 3 && k <= pending_.size(); ++k) {
      const auto c = static_cast<unsigned char>(pending_[pending_.size() - k]);
      if (c < 0x80)
        break;
      if (c >= 0xC0) {
        cut = pending_.size() - k;
        break;
      }
    }
    valid_ = valid_ && IsValidUtf8(std::string_view(pending_).substr(0, cut));
    pending_.erase(0, cut);
  }
  bool valid() const { return valid_ && IsValidUtf8(pending_); }

 private:
  std::string pending_;
  bool valid_ = true;
};

// The encoding the first bytes tell (UTF-16 by a byte-order mark or a zero byte among the first two, in a
// file longer than two bytes) and how many bytes of mark to skip; an 8-bit file is UTF-8 when all of it is
// valid UTF-8, else Windows-1252.
Encoding detect(std::string_view head, uint64_t size, size_t& skip, const std::function<bool()>& validUtf8) {
  skip = 0;
  if (size > 2 && head.size() > 2) {
    if ((head[0] == '\xFF' && head[1] == '\xFE') || head[1] == '\0') {
      skip = head[0] == '\xFF' && head[1] == '\xFE' ? 2 : 0;
      return Encoding::Utf16Le;
    }
    if ((head[0] == '\xFE' && head[1] == '\xFF') || head[0] == '\0') {
      skip = head[0] == '\xFE' ? 2 : 0;
      return Encoding::Utf16Be;
    }
  }
  if (head.substr(0, 3) == "\xEF\xBB\xBF")
    skip = 3;
  return validUtf8() ? Encoding::Utf8 : Encoding::Cp1252;
}

// Hands each non-empty line of the file to f as UTF-8, reading it piece by piece; the number of lines refused
// for their length.
size_t forEachLine(const std::string& fileName, const std::function<void(const std::string&)>& f) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in)
    throw EFileError("Cannot read file \"" + fileName + "\"");
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(fileName, ec);
  // A small file takes a buffer of its own size.
  std::string piece(ec ? kPieceBytes : static_cast<size_t>(std::min<uint64_t>(kPieceBytes, size + 1)), '\0');
  auto read = [&](size_t from) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(from));
    return [&]() -> std::string_view {
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      if (in.bad())
        throw EFileError("Cannot read file \"" + fileName + "\"");
      return std::string_view(piece.data(), static_cast<size_t>(in.gcount()));
    };
  };
  std::string head(3, '\0');
  in.read(head.data(), 3);
  head.resize(static_cast<size_t>(in.gcount()));
  size_t skip = 0;
  const Encoding encoding = detect(head, size, skip, [&] {
    Utf8Check check;
    auto next = read(head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0);
    for (std::string_view p = next(); !p.empty(); p = next())
      check.add(p);
    return check.valid();
  });
  Decoder decoder(encoding);
  auto next = read(skip);
  std::string text, line;
  bool overlong = false;
  size_t refused = 0;
  for (bool last = false; !last;) {
    const std::string_view p = next();
    last = p.empty();
    text.clear();
    decoder.decode(p, last, text);
    if (last)
      text += '\n';
    for (size_t pos = 0; pos < text.size();) {
      const size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
      if (!overlong)
        line.append(text, pos, end - pos);
      if (line.size() > kMaxLineBytes) {
        overlong = true;
        line.clear();
      }
      if (end == text.size())
        break;
      if (overlong)
        ++refused;
      else if (!line.empty())
        f(line);
      line.clear();
      overlong = false;
      pos = end + 1;
    }
  }
  return refused;
}

// The next comma-separated field from pos; commas inside double quotes do not separate. pos moves past the
// comma (to npos after the last field).
std::string nextField(const std::string& line, size_t& pos) {
  if (pos == std::string::npos)
    return {};
  bool quoted = false;
  size_t i = pos;
  for (; i < line.size(); ++i) {
    if (line[i] == '"')
      quoted = !quoted;
    else if (line[i] == ',' && !quoted)
      break;
  }
  std::string field = line.substr(pos, i - pos);
  pos = i < line.size() ? i + 1 : std::string::npos;
  return field;
}

// Surrounding double quotes off, doubled quotes inside made single.
std::string unquote(const std::string& field) {
  std::string f = Trim(field);
  if (f.size() < 2 || f.front() != '"' || f.back() != '"')
    return f;
  std::string out;
  for (size_t i = 1; i + 1 < f.size(); ++i) {
    out += f[i];
    if (f[i] == '"' && f[i + 1] == '"' && i + 2 < f.size())
      ++i;
  }
  return out;
}

bool isFoundType(const std::string& type) {
  return type == "found it" || type == "attended" || type == "webcam photo taken";
}

void importLine(const std::string& line, TInfoStats& info) {
  size_t pos = 0;
  std::string code = UpperCase(unquote(nextField(line, pos)));
  if (!IsvalidID(code))
    return;
  std::string when = unquote(nextField(line, pos));
  std::string type = LowerCase(unquote(nextField(line, pos)));
  std::string text = pos == std::string::npos ? std::string() : Trim(line.substr(pos));
  if (!text.empty() && text.front() == '"')
    text = unquote(text);
  // Only a written date: the date reader takes missing parts as defaults, which would invent one.
  bool dated = when.size() >= 10 && when[4] == '-' && when[7] == '-';
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    dated = dated && when[i] >= '0' && when[i] <= '9';
  TDateTime found = dated ? xmldateOrZero(when) : 0;
  if (found == 0)
    return;
  ++info.gccount;
  info.AddGClist(code);
  TGeo geo;
  geo.LoadByGC(code);
  if (geo.Key() == 0) {
    geo.SetDefault();
    geo.SetID(code);
    geo.Save();
    info.AddGCNewlist(code);
    ++info.gccountadd;
  }
  if (!geo.IsFound() && isFoundType(type)) {
    std::string zone = geo.TagValues("timezone");
    zone = zone.substr(0, zone.find_first_of("\r\n"));
    TDateTime local = UTCtoLocal(found);
    if (!zone.empty()) {
      try {
        local = UTCtoTimezone(found, zone);
      } catch (const std::runtime_error&) {
        // A zone this machine does not know: the computer's local time, as for a cache without one.
      }
    }
    geo.UpdateFound(local);
  }
  if (!text.empty()) {
    geo.TagReplace("fieldnote", text);
    ++info.othercount;
  }
}

}  // namespace

std::string FieldNotesText(const std::string& bytes) {
  size_t skip = 0;
  const Encoding encoding = detect(bytes, bytes.size(), skip, [&] {
    return IsValidUtf8(std::string_view(bytes).substr(bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0));
  });
  std::string text;
  Decoder(encoding).decode(std::string_view(bytes).substr(skip), true, text);
  return text;
}

bool ImportTxtFind(const std::string& fileName) {
  TInfoStats& info = InfoForm();
  std::string name = std::filesystem::path(fileName).filename().string();
  info.AddDetail("");
  info.AddDetail(Format(_("Name: <b>%s</b><br>"), {HtmlEscaped(name)}));
  info.AddDetail(Format(_("Type: %s<br>"), {std::string("TXT")}));
  std::string error;
  try {
    TReleaseGuard savepoint(GeoDB(), "importtxtfind");
    try {
      if (const size_t refused =
              forEachLine(fileName, [&](const std::string& line) { importLine(line, info); }))
        info.AddWarning(
            Format(_("%s: %d lines longer than 4 MB skipped"), {name, static_cast<int>(refused)}));
    } catch (const std::exception& e) {
      error = *e.what() ? e.what() : _("Unknown error");
    } catch (...) {
      error = _("Unknown error");
    }
    // The lines stored before a failure stay.
    savepoint.release();
  } catch (const std::exception& e) {
    if (error.empty())
      error = *e.what() ? e.what() : _("Unknown error");
  }
  if (!error.empty()) {
    ReportFileFailure(name, error);
    return false;
  }
  info.AddDetail("<b>OK</b><br>");
  return true;
}

}  // namespace hx

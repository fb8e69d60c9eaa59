#include "model/geocolview.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/base/configrec.h"
#include "core/coord/geodesy.h"
#include "core/coord/gpscoord.h"
#include "core/env/userio.h"
#include "core/geo/geo.h"
#include "core/util/assert.h"
#include "core/util/delphifmt.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "core/util/utf.h"

namespace hx {

// ----- text comparison
// ---------------------------------------------------------------------------------------

namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The lower-case form of the character at pos (AnsiLowerCase's folding); advances pos past it.
char32_t FoldedCodePoint(std::string_view s, size_t& pos) {
  auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return static_cast<char32_t>(AsciiLower(static_cast<char>(c)));
  }
  size_t start = pos;
  char32_t cp = NextCodePoint(s, pos);
  std::string low = AnsiLowerCase(s.substr(start, pos - start));  // one character: no allocation
  size_t p = 0;
  return low.empty() ? cp : NextCodePoint(low, p);
}

template <class T>
int Cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Texts equal but for case: lower case first. Lower-case letters have the higher code in every script the
// folding knows, so the first differing byte decides the other way round.
int CaseTieBreak(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca != cb)
      return ca > cb ? -1 : 1;
  }
  return Cmp(a.size(), b.size());
}

constexpr char32_t kAboveEveryCharacter = 0x110000;

// The first level's letters of a text, one at a time: each character case-folded, then as its base letters.
class TBaseLetterWalk {
 public:
  explicit TBaseLetterWalk(std::string_view s) : s_(s) {}
  // False at the end.
  bool Next(char32_t& c) {
    if (at_ < count_) {
      c = letters_[at_++];
      return true;
    }
    if (pos_ >= s_.size())
      return false;
    const auto b = static_cast<unsigned char>(s_[pos_]);
    if (b < 0x80) {  // most names are ASCII
      ++pos_;
      c = static_cast<char32_t>(AsciiLower(static_cast<char>(b)));
      return true;
    }
    // The base of the character as written (folded first, "İ" would become the dotless "ı", a letter of its
    // own); a character without one sorts as its folded form.
    size_t at = pos_;
    const char32_t written = NextCodePoint(s_, at);
    const char32_t folded = FoldedCodePoint(s_, pos_);
    count_ = BaseLetters(written, letters_);
    if (written == 0x131) {
      // The dotless i follows the i, before the j: an i, then a unit above every character.
      letters_[0] = 'i';
      letters_[1] = kAboveEveryCharacter;
      count_ = 2;
    } else if (count_ == 1 && letters_[0] == written)
      letters_[0] = folded;
    else
      for (int i = 0; i < count_; ++i)
        letters_[i] = static_cast<char32_t>(AsciiLower(static_cast<char>(letters_[i])));
    at_ = 1;
    c = letters_[0];
    return true;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
  char32_t letters_[2] = {};
  int count_ = 0, at_ = 0;
};

// The order of the texts' first-level letters: -1, 0 or 1.
int CompareBaseLetters(std::string_view a, std::string_view b) {
  TBaseLetterWalk wa(a), wb(b);
  for (;;) {
    char32_t ca = 0, cb = 0;
    const bool ha = wa.Next(ca), hb = wb.Next(cb);
    if (!ha || !hb)
      return ha == hb ? 0 : (ha ? 1 : -1);
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
}

}  // namespace

int CompareTextLocale(std::string_view a, std::string_view b) {
  // Walks the texts one character at a time, without copies: sorting calls this a million times.
  if (int c = CompareBaseLetters(a, b))
    return c;
  size_t pa = 0, pb = 0;
  while (pa < a.size() && pb < b.size()) {
    char32_t ca = FoldedCodePoint(a, pa), cb = FoldedCodePoint(b, pb);
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  if (pa < a.size() || pb < b.size())
    return pa < a.size() ? 1 : -1;
  return CaseTieBreak(a, b);
}

// ----- colours ---------------------------------------------------------------------------------------------

uint32_t DarkenColor(uint32_t color, uint32_t amount) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int ch = static_cast<int>((color >> shift) & 0xFF) - static_cast<int>((amount >> shift) & 0xFF);
    out |= static_cast<uint32_t>(std::max(ch, 0)) << shift;
  }
  return out;
}

uint32_t LineTextColor(const TTreeRec& rec, uint32_t fontColor, const TConfigRec& config) {
  uint32_t c = fontColor;
  if (rec.comment || rec.haveattach)
    c = config.ListColor[7];
  if (rec.cachestatus == 1)
    c = config.ListColor[6];
  if (rec.dummy || rec.ghost)
    c = config.ListColor[8];
  return c;
}

uint32_t LineBackground(const TTreeRec& rec, const TConfigRec& config) {
  const auto& lc = config.ListColor;
  if (rec.iswaypoint)
    return rec.isuserwaypoint ? lc[2] : lc[1];
  uint32_t c = rec.havewaypoint ? lc[1] : lc[0];
  if (rec.havefinal)
    c = lc[2];
  if (rec.cachestatus == 2)
    c = lc[4];
  if (rec.isfound)
    c = lc[3];
  if (rec.isowner)
    c = lc[5];
  return c;
}

uint32_t CellBackgroundColor(const TTreeRec& rec, int cellBackground, const TCellPaintState& state,
                             const TConfigRec& config) {
  // A script's own colour replaces the line's; the focus and row shading still show on it.
  uint32_t c = cellBackground >= 0 ? static_cast<uint32_t>(cellBackground) : LineBackground(rec, config);
  if (state.oddRow)
    c = DarkenColor(c, 0x101010);
  if (state.focusedLine && state.multiSelection)
    c = DarkenColor(c, 0x505050);
  if (state.focusedLine && state.focusedColumn)
    c = DarkenColor(c, 0x505050);
  return c;
}

// ----- the cell cache
// -----------------------------------------------------------------------------------------

size_t TCellCache::KeyHash::operator()(const Key& k) const {
  size_t h = std::hash<const void*>()(k.node);
  return h ^ (std::hash<const void*>()(k.column) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

bool TCellCache::TreeCacheGet(const void* node, const void* column, Cell& cell) const {
  auto it = cells_.find(Key{node, column});
  if (it == cells_.end()) {
    cell = Cell{};
    return false;
  }
  cell = it->second.cell;
  return true;
}

void TCellCache::TreeCacheAdd(const void* node, const void* column, Cell cell) {
  Key key{node, column};
  auto it = cells_.find(key);
  if (it != cells_.end()) {
    it->second.cell = std::move(cell);
    ages_.splice(ages_.end(), ages_, it->second.age);
    return;
  }
  if (cells_.size() >= kLimit && !ages_.empty()) {
    // The cell written longest ago makes room.
    Key old = ages_.front();
    ages_.pop_front();
    cells_.erase(old);
    auto range = byNode_.equal_range(old.node);
    for (auto r = range.first; r != range.second; ++r) {
      if (r->second == old.column) {
        byNode_.erase(r);
        break;
      }
    }
  }
  ages_.push_back(key);
  cells_.emplace(key, Entry{std::move(cell), std::prev(ages_.end())});
  byNode_.emplace(node, column);
}

void TCellCache::TreeCacheDel(const void* node) {
  auto range = byNode_.equal_range(node);
  for (auto r = range.first; r != range.second; ++r) {
    auto it = cells_.find(Key{node, r->second});
    if (it != cells_.end()) {
      ages_.erase(it->second.age);
      cells_.erase(it);
    }
  }
  byNode_.erase(range.first, range.second);
}

void TCellCache::Clear() {
  cells_.clear();
  ages_.clear();
  byNode_.clear();
}

// ----- cell texts ----------------------------------------------------------------------------------------

std::string NodeTagValues(const TTreeRec& rec, const std::string& category) {
  if (rec.iswaypoint)
    return {};
  // The category's stored form is its UTF-8 text, which is the display form too.
  if (rec.geo)
    return rec.geo->TagValues(category);
  TGeo lite;
  lite.SetID(rec.id);
  return lite.TagValues(category);
}

namespace {

std::string DateText(TDateTime value, const TConfigRec& config) {
  return FormatDateTime(config.dateformat, value);
}

std::string DateTimeText(TDateTime value, const TConfigRec& config) {
  return FormatDateTime(config.dateformat, value) + " " + FormatDateTime(config.timeformat, value);
}

std::string CodeText(const TTreeRec& rec) {
  if (!rec.iswaypoint)
    return rec.id;
  std::string mark;
  if (rec.isfinal)
    mark = rec.isuserwaypoint ? "=" : "\xE2\x89\xA1";  // "≡"
  else
    mark = rec.isuserwaypoint ? "*" : "+";
  return mark + " " + rec.prefixid;
}

std::string StatusText(const TTreeRec& rec) {
  std::string s;
  if (rec.iswaypoint) {
    s += rec.isvisitedWaypoint ? '@' : ' ';
    s += rec.comment ? '.' : ' ';
    return s;
  }
  switch (rec.cachestatus) {
    case 1:
      s += '-';
      break;
    case 2:
      s += '#';
      break;
    case 3:
      s += '?';
      break;
    default:
      s += ' ';
      break;
  }
  s += rec.comment ? '.' : ' ';
  s += rec.listing ? 'o' : ' ';
  s += rec.havertf ? '&' : (rec.haveattach ? '~' : ' ');
  return s;
}

bool HasPosition(const TTreeRec& rec) {
  return rec.x != 0 || rec.y != 0;
}

std::vector<std::string> SplitTagLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool StartsWithWM(std::string_view code) {
  return code.rfind("WM", 0) == 0;
}

}  // namespace

std::string ColumnFieldText(const TTreeRec& rec, TColId id, const TConfigRec& config) {
  const bool cache = !rec.iswaypoint;
  switch (id) {
    case ci_id:
      return CodeText(rec);
    case ci_info:
      return StartsWithWM(rec.id) ? std::string() : rec.info.str();
    case ci_status:
      return StatusText(rec);
    case ci_distance:
      return HasPosition(rec)
                 ? DistanceToStr(LenToGUI(static_cast<double>(rec.distance), config.metricsystem))
                 : std::string();
    case ci_found:
      // Clearing only the found day keeps the stored time of the find: a found moment without a day.
      return cache && rec.isfound ? DateTimeText(rec.found, config) : std::string();
    case ci_name:
      return rec.name;
    case ci_author:
      return cache ? rec.author.str() : std::string();
    case ci_created:
      return rec.created != 0 ? DateText(rec.created, config) : std::string();
    case ci_coords:
      return FormatCoordNum(rec.x, rec.y);
    case ci_GUID:
      return rec.guid;
    case ci_type:
      return rec.cachetype;
    case ci_size:
      return rec.cachesize;
    case ci_diff:
      return rec.diff;
    case ci_terr:
      return rec.terr;
    case ci_lastfound:
      return cache && rec.lastfound != 0 ? DateText(rec.lastfound, config) : std::string();
    case ci_updated:
      return rec.updated != 0 ? DateTimeText(rec.updated, config) : std::string();
    case ci_country:
      return rec.country;
    case ci_state:
      return rec.state;
    case ci_custom:
      return " ";
    default:
      return {};
  }
}

// ----- images ---------------------------------------------------------------------------------------------

namespace {

constexpr const char* kListImages[kListImageCount] = {"00-cache",
                                                      "01-found",
                                                      "02-dir-n",
                                                      "03-dir-ne",
                                                      "04-dir-e",
                                                      "05-dir-se",
                                                      "06-dir-s",
                                                      "07-dir-sw",
                                                      "08-dir-w",
                                                      "09-dir-nw",
                                                      "10-traditional",
                                                      "11-multi",
                                                      "12-unknown",
                                                      "13-event",
                                                      "14-letterbox",
                                                      "15-webcam",
                                                      "16-virtual",
                                                      "17-earthcache",
                                                      "18-wherigo",
                                                      "19-wpt-final",
                                                      "20-wpt-question",
                                                      "21-wpt-reference",
                                                      "22-wpt-trailhead",
                                                      "23-wpt-stage",
                                                      "24-wpt-parking",
                                                      "25-ape",
                                                      "26-gps-adventure",
                                                      "27-mega",
                                                      "28-locationless",
                                                      "29-cito",
                                                      "30-waymark",
                                                      "31-community",
                                                      "32-state-disabled",
                                                      "33-state-archived",
                                                      "34-state-listing",
                                                      "35-state-comment",
                                                      "36-state-attachment",
                                                      "37-state-rtf",
                                                      "38-lab",
                                                      "39-giga",
                                                      "40-hq",
                                                      "41-state-visited"};

int TypeImage(const TTreeRec& rec) {
  if (StartsWithWM(rec.id))
    return 30;
  if (rec.info.empty())
    return 0;
  char letter = rec.info[0];
  if (rec.iswaypoint) {
    switch (letter) {
      case 'F':
        return 19;
      case 'P':
        return 24;
      case 'Q':
        return 20;
      case 'R':
        return 21;
      case 'S':
        return 23;
      case 'T':
        return 22;
      default:
        return 0;
    }
  }
  switch (letter) {
    case 'A':
      return 26;
    case 'B':
      return 38;
    case 'C':
      return 29;
    case 'E':
      return 13;
    case 'G':
      return 17;
    case 'H':
      return 14;
    case 'I':
      return 18;
    case 'L':
      return 28;
    case 'M':
      return 11;
    case 'P':
      return 25;
    case 'Q':
      return 40;
    case 'T':
      return 10;
    case 'U':
      return 12;
    case 'V':
      return 16;
    case 'W':
      return 15;
    case 'X':
      return 39;
    case 'Y':
      return 31;
    case 'Z':
      return 27;
    default:
      return 0;
  }
}

}  // namespace

int CellImageIndex(const TTreeRec& rec, TColId id) {
  switch (id) {
    case ci_id:
      return !rec.iswaypoint && rec.found != 0 ? 1 : 0;
    case ci_info:
      return TypeImage(rec);
    case ci_distance:
      if (rec.dummy || !HasPosition(rec))
        return -1;
      return 2 + AzimutDirection(rec.azimut);
    default:
      return -1;
  }
}

std::string ListImageName(int index) {
  if (index < 0 || index >= kListImageCount)
    return {};
  return std::string(":/icons/list/") + kListImages[index] + ".svg";
}

std::vector<TStatusIcon> StatusIcons(const std::string& statusText) {
  static constexpr struct {
    char c;
    int x;
    int image;
  } kIcons[] = {{'@', 0, 41}, {'-', 0, 32},  {'#', 0, 33}, {'o', 8, 34},
                {'.', 8, 35}, {'~', 16, 36}, {'&', 16, 37}};
  std::vector<TStatusIcon> icons;
  for (const auto& i : kIcons)
    if (statusText.find(i.c) != std::string::npos)
      icons.push_back({i.x, i.image});
  return icons;
}

// ----- sorting ---------------------------------------------------------------------------------------------

namespace {

std::string StatusSortText(const TTreeRec& rec) {
  // Status 3 shows "?" but sorts with the caches of no particular status.
  return rec.cachestatus == 1 ? "-" : (rec.cachestatus == 2 ? "#" : " ");
}

std::string LineTags(const TTreeRec& rec, const std::string& category, const TTagLookup& tags) {
  if (rec.iswaypoint || !tags)
    return {};
  return tags(rec, category);
}

}  // namespace

int CompareLines(const TTreeRec& a, const TTreeRec& b, const TColSort& column, bool dirSort,
                 const TTagLookup& tags) {
  switch (column.id) {
    case ci_id:
      if (a.idnum != 0 && b.idnum != 0 && a.idnum != b.idnum)
        return Cmp(a.idnum, b.idnum);
      return CompareTextLocale(a.id, b.id);
    case ci_info:
      return CompareTextLocale(a.info, b.info);
    case ci_name:
      return CompareTextLocale(a.name, b.name);
    case ci_author:
      return CompareTextLocale(a.author, b.author);
    case ci_GUID:
      return CompareTextLocale(a.guid, b.guid);
    case ci_type:
      return CompareTextLocale(a.cachetype, b.cachetype);
    case ci_size:
      return CompareTextLocale(a.cachesize, b.cachesize);
    case ci_diff:
      return CompareTextLocale(a.diff, b.diff);
    case ci_terr:
      return CompareTextLocale(a.terr, b.terr);
    case ci_country:
      return CompareTextLocale(a.country, b.country);
    case ci_state:
      return CompareTextLocale(a.state, b.state);
    case ci_status:
      return CompareTextLocale(StatusSortText(a), StatusSortText(b));
    case ci_distance:
      if (dirSort) {
        int c = Cmp(AzimutDirection(a.azimut), AzimutDirection(b.azimut));
        if (c)
          return c;
      }
      return Cmp(a.distance, b.distance);
    case ci_coords:
      return Cmp(a.distance, b.distance);
    case ci_found:
      return Cmp(a.found, b.found);
    case ci_created:
      return Cmp(a.created, b.created);
    case ci_lastfound:
      return Cmp(a.lastfound, b.lastfound);
    case ci_updated:
      return Cmp(a.updated, b.updated);
    case ci_cat: {
      std::string ta = LineTags(a, column.category, tags), tb = LineTags(b, column.category, tags);
      if (column.numsort)
        return Cmp(strtofl(getFirstNum(ta)), strtofl(getFirstNum(tb)));
      return CompareTextLocale(ta, tb);
    }
    default:
      return 0;
  }
}

// ----- TListDisplay -------------------------------------------------------------------------------------

TListDisplay::TListDisplay(TColList& columns) : columns_(columns), tags_(NodeTagValues) {}

void TListDisplay::RebuildColumns() {
  // Cells are keyed by column objects, and a new column may be given the address of a former one.
  cache_.Clear();
  sortColumn_ = columns_.Column();
  if (sortColumn_ < -1 || sortColumn_ >= columns_.Count())
    sortColumn_ = -1;
  sortDirection_ = columns_.Direction() == sd_descending ? sd_descending : sd_ascending;
  dirSort_ = columns_.SortDirMode();
}

void TListDisplay::translate(TColRec& col, const TTreeRec& rec, const std::string& value, TCellContent& out) {
  std::string icon;
  col.TranslateValue(rec.id, rec.prefixid, out.text, out.background, icon, value);
  out.bitStr = icon;
  out.pictures.clear();
  if (!icon.empty())
    out.pictures.push_back(std::move(icon));
}

TCellContent TListDisplay::CellText(const TListNode* node, int column) {
  TCellContent out;
  if (!node || column < 0 || column >= columns_.Count())
    return out;
  TColRec* col = columns_.Items(column);
  if (!HX_ASSERT(col))
    return out;
  const TTreeRec& rec = node->rec;
  const TConfigRec& config = ConfigRec();
  const bool scripted = !col->ScriptName().empty();
  TCellCache::Cell cached;

  if (rec.dummy) {
    out.text = col->id() == ci_id ? rec.id.str() : (col->id() == ci_name ? rec.name.str() : std::string());
  } else if (col->id() == ci_cat) {
    if (!rec.iswaypoint) {
      if (scripted && cache_.TreeCacheGet(node, col, cached)) {
        out.text = std::move(cached.text);
        out.background = cached.background;
        out.pictures = std::move(cached.pictures);
      } else {
        for (const std::string& value : SplitTagLines(LineTags(rec, col->category(), tags_))) {
          std::string text, icon;
          col->TranslateValue(rec.id, rec.prefixid, text, out.background, icon, value);
          if (!Trim(text).empty()) {
            // The blank that stands for "values, but none with a text" gives way to the first real text.
            if (Trim(out.text).empty())
              out.text = text;
            else
              out.text += ", " + text;
          }
          if (out.text.empty())
            out.text = " ";
          if (!icon.empty())
            out.pictures.push_back(std::move(icon));
        }
        if (scripted)
          cache_.TreeCacheAdd(node, col, {out.text, out.background, out.pictures});
      }
    }
  } else {
    out.text = ColumnFieldText(rec, col->id(), config);
  }

  out.origText = out.text;
  if (col->id() != ci_cat) {
    if (scripted && cache_.TreeCacheGet(node, col, cached)) {
      out.text = std::move(cached.text);
      out.background = cached.background;
      out.pictures = std::move(cached.pictures);
    } else {
      translate(*col, rec, out.origText, out);
      if (scripted)
        cache_.TreeCacheAdd(node, col, {out.text, out.background, out.pictures});
    }
  }
  return out;
}

int TListDisplay::CellImage(const TListNode* node, int column) const {
  if (!node || column < 0 || column >= columns_.Count())
    return -1;
  return CellImageIndex(node->rec, columns_.Items(column)->id());
}

bool TListDisplay::HeaderClick(int index) {
  if (index < 0 || index >= columns_.Count())
    return false;
  if (index != sortColumn_) {
    sortColumn_ = index;
    sortDirection_ = sd_ascending;
  } else if (sortDirection_ == sd_ascending) {
    sortDirection_ = sd_descending;
  } else if (columns_.Items(index)->id() == ci_distance) {
    // The distance column goes on through the direction sort before it leaves the list unsorted.
    if (!dirSort_) {
      dirSort_ = true;
      sortDirection_ = sd_ascending;
    } else {
      dirSort_ = false;
      sortColumn_ = -1;
    }
  } else {
    sortColumn_ = -1;
  }
  return true;
}

int TListDisplay::HeaderImage(int index) const {
  if (index < 0 || index >= columns_.Count() || index != sortColumn_ || !dirSort_)
    return -1;
  return columns_.Items(index)->id() == ci_distance ? kHeaderImageDirSort : -1;
}

namespace {

// ----- sort keys: each line's key made once per sort, compared many times

// Appends b so that the bytes 0 and 1 stay free below every encoded byte: 0 ends a part of a key. The codes
// keep the order of the bytes and none is the start of another, so encoded texts compare as the texts do.
void AppendEscaped(std::string& out, unsigned char b) {
  if (b < 2) {
    out += '\x01';
    out += static_cast<char>(b + 1);
  } else {
    out += static_cast<char>(b);
  }
}

// A code point as bytes in the order of the numbers (UTF-8's layout, with one more form above it).
void AppendCodePoint(std::string& out, char32_t cp) {
  auto put = [&](uint32_t v) { AppendEscaped(out, static_cast<unsigned char>(v)); };
  const auto c = static_cast<uint32_t>(cp);
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x200000) {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xFF);
    for (int shift = 24; shift >= 0; shift -= 8)
      put((c >> shift) & 0xFF);
  }
}

// Bytes whose plain byte order (shorter first on a common start) is CompareTextLocale's order: the base
// letters, an end mark, the folded code points, an end mark, then the text's own bytes inverted (equal folded
// texts: the higher byte, lower case, first; then the shorter text). The folded code points are left out
// where they are the base letters themselves (no accent, no ligature): where two texts' base letters are
// equal, the first place their folded forms part has an accented letter (above every base letter) in the one
// that has them, so an empty second part still sorts first, as the comparison has it.
void AppendCollationKey(std::string& out, std::string_view text) {
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {  // most names: their folded letters are their base letters
    for (char c : text)
      AppendEscaped(out, static_cast<unsigned char>(AsciiLower(c)));
    out += '\0';
    out += '\0';
    for (char c : text)
      AppendEscaped(out, static_cast<unsigned char>(255 - static_cast<unsigned char>(c)));
    return;
  }
  const size_t start = out.size();
  TBaseLetterWalk letters(text);
  for (char32_t c; letters.Next(c);)
    AppendCodePoint(out, c);
  const size_t baseEnd = out.size();
  out += '\0';
  for (size_t pos = 0; pos < text.size();)
    AppendCodePoint(out, FoldedCodePoint(text, pos));
  const size_t foldedStart = baseEnd + 1;
  const bool plain = out.size() - foldedStart == baseEnd - start &&
                     std::memcmp(out.data() + start, out.data() + foldedStart, baseEnd - start) == 0;
  if (plain)
    out.resize(foldedStart);
  out += '\0';
  for (char c : text)
    AppendEscaped(out, static_cast<unsigned char>(255 - static_cast<unsigned char>(c)));
}

// A text key: its first 8 bytes as a number (most comparisons end there), the rest in the shared buffer.
struct TTextKey {
  uint64_t head = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

class TKeyBytes {
 public:
  // Room for about that many bytes of keys.
  explicit TKeyBytes(size_t expected) { bytes_.reserve(expected); }
  TTextKey Add(std::string_view text) {
    TTextKey k;
    k.offset = static_cast<uint32_t>(bytes_.size());
    AppendCollationKey(bytes_, text);
    k.length = static_cast<uint32_t>(bytes_.size() - k.offset);
    for (uint32_t i = 0; i < 8; ++i)
      k.head = (k.head << 8) | (i < k.length ? static_cast<unsigned char>(bytes_[k.offset + i]) : 0u);
    return k;
  }
  // Padding the head with zeros keeps it exact: where two heads differ the keys differ the same way.
  int Compare(const TTextKey& a, const TTextKey& b) const {
    if (a.head != b.head)
      return a.head < b.head ? -1 : 1;
    const uint32_t n = std::min(a.length, b.length);
    if (int c = std::memcmp(bytes_.data() + a.offset, bytes_.data() + b.offset, n))
      return c < 0 ? -1 : 1;
    return Cmp(a.length, b.length);
  }

 private:
  std::string bytes_;
};

template <class Key>
struct TKeyed {
  Key key;
  TListNode* node;
};

// Sorts the lines by keys made once per line; cmp compares two keys as CompareLines compares the lines.
template <class Key, class Make, class Compare>
void SortByKeys(std::span<TListNode*> lines, bool descending, Make make, Compare cmp) {
  std::vector<TKeyed<Key>> keyed;
  keyed.reserve(lines.size());
  for (TListNode* n : lines)
    keyed.push_back({make(n->rec), n});
  std::stable_sort(keyed.begin(), keyed.end(), [&](const TKeyed<Key>& a, const TKeyed<Key>& b) {
    const int c = cmp(a.key, b.key);
    return descending ? c > 0 : c < 0;
  });
  for (size_t i = 0; i < lines.size(); ++i)
    lines[i] = keyed[i].node;
}

template <class T>
void SortByNumber(std::span<TListNode*> lines, bool descending, T (*get)(const TTreeRec&)) {
  SortByKeys<T>(lines, descending, get, [](T a, T b) { return Cmp(a, b); });
}

// text(r) gives the line's text (a reference or a value).
template <class Text>
void SortByText(std::span<TListNode*> lines, bool descending, Text text) {
  // Names run to some 20 characters: a key of about twice that.
  TKeyBytes bytes(lines.size() * 48);
  SortByKeys<TTextKey>(
      lines, descending, [&](const TTreeRec& r) { return bytes.Add(text(r)); },
      [&](const TTextKey& a, const TTextKey& b) { return bytes.Compare(a, b); });
}

const TLineText* TextField(const TTreeRec& r, TColId id) {
  switch (id) {
    case ci_info:
      return &r.info;
    case ci_name:
      return &r.name;
    case ci_author:
      return &r.author;
    case ci_GUID:
      return &r.guid;
    case ci_type:
      return &r.cachetype;
    case ci_size:
      return &r.cachesize;
    case ci_diff:
      return &r.diff;
    case ci_terr:
      return &r.terr;
    case ci_country:
      return &r.country;
    case ci_state:
      return &r.state;
    default:
      return nullptr;
  }
}

// Below this many lines the keys cost more than they save.
constexpr size_t kKeyedSortMin = 16;

void SortLines(std::span<TListNode*> lines, const TColSort& col, bool dirSort, bool descending,
               const TTagLookup& tags, const TLineCompare::Less& less) {
  if (lines.size() < kKeyedSortMin) {
    std::stable_sort(lines.begin(), lines.end(),
                     [&](TListNode* a, TListNode* b) { return less(a->rec, b->rec); });
    return;
  }
  switch (col.id) {
    case ci_id: {
      // Codes of one family compare by number; the texts are read only for the rest.
      struct IdKey {
        int64_t idnum;
        const TLineText* code;
      };
      SortByKeys<IdKey>(
          lines, descending,
          [](const TTreeRec& r) {
            return IdKey{r.idnum, &r.id};
          },
          [](const IdKey& a, const IdKey& b) {
            if (a.idnum != 0 && b.idnum != 0 && a.idnum != b.idnum)
              return Cmp(a.idnum, b.idnum);
            return CompareTextLocale(*a.code, *b.code);
          });
      return;
    }
    case ci_status:
      SortByText(lines, descending, StatusSortText);
      return;
    case ci_distance:
      if (dirSort) {
        struct DirKey {
          int sector;
          long double distance;
        };
        SortByKeys<DirKey>(
            lines, descending,
            [](const TTreeRec& r) {
              return DirKey{AzimutDirection(r.azimut), r.distance};
            },
            [](const DirKey& a, const DirKey& b) {
              int c = Cmp(a.sector, b.sector);
              return c ? c : Cmp(a.distance, b.distance);
            });
        return;
      }
      [[fallthrough]];
    case ci_coords:
      SortByNumber<long double>(lines, descending,
                                [](const TTreeRec& r) -> long double { return r.distance; });
      return;
    case ci_found:
      SortByNumber<TDateTime>(lines, descending, [](const TTreeRec& r) -> TDateTime { return r.found; });
      return;
    case ci_created:
      SortByNumber<TDateTime>(lines, descending, [](const TTreeRec& r) -> TDateTime { return r.created; });
      return;
    case ci_lastfound:
      SortByNumber<TDateTime>(lines, descending, [](const TTreeRec& r) -> TDateTime { return r.lastfound; });
      return;
    case ci_updated:
      SortByNumber<TDateTime>(lines, descending, [](const TTreeRec& r) { return r.updated; });
      return;
    case ci_cat:
      // Each line's values are looked up once, not twice per comparison.
      if (col.numsort) {
        SortByKeys<double>(
            lines, descending,
            [&](const TTreeRec& r) { return strtofl(getFirstNum(LineTags(r, col.category, tags))); },
            [](double a, double b) { return Cmp(a, b); });
      } else {
        SortByText(lines, descending, [&](const TTreeRec& r) { return LineTags(r, col.category, tags); });
      }
      return;
    default:
      if (TextField(lines[0]->rec, col.id)) {
        const TColId id = col.id;
        SortByText(lines, descending,
                   [id](const TTreeRec& r) -> std::string_view { return *TextField(r, id); });
        return;
      }
      // Every line compares equal: the order stays.
      return;
  }
}

}  // namespace

TLineCompare TListDisplay::LineCompare() const {
  if (sortColumn_ < 0 || sortColumn_ >= columns_.Count())
    return {};
  TColSort col(*columns_.Items(sortColumn_));
  bool dirSort = dirSort_;
  bool descending = sortDirection_ == sd_descending;
  TTagLookup tags = tags_;
  TLineCompare::Less less = [col, dirSort, descending, tags](const TTreeRec& a, const TTreeRec& b) {
    int c = CompareLines(a, b, col, dirSort, tags);
    return descending ? c > 0 : c < 0;
  };
  TLineCompare::Sorter sorter = [col, dirSort, descending, tags, less](std::span<TListNode*> lines) {
    SortLines(lines, col, dirSort, descending, tags, less);
  };
  return TLineCompare(std::move(less), std::move(sorter));
}

}  // namespace hx

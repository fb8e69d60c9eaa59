#include "model/geofilter.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/base/appstate.h"
#include "core/base/objectgone.h"
#include "core/coord/geodesy.h"
#include "core/db/geodb.h"
#include "core/env/files.h"
#include "core/env/userio.h"
#include "core/geo/geo.h"
#include "core/geo/vocabulary.h"
#include "core/geo/wpt.h"
#include "core/util/dates.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "model/filtermask.h"

namespace hx {

namespace fs = std::filesystem;

// ----- name lists
// ------------------------------------------------------------------------------------------------

namespace {

std::string foldName(std::string_view s) {
  return AnsiLowerCase(s);
}

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

unsigned char lowerAscii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// key against the folding of an ASCII value, in the order of std::string: the value is folded as it is read,
// since a filter pass asks for every line's type, size and grades.
int compareFolded(std::string_view key, std::string_view asciiValue) {
  const size_t n = std::min(key.size(), asciiValue.size());
  for (size_t i = 0; i < n; ++i) {
    const auto k = static_cast<unsigned char>(key[i]);
    const unsigned char v = lowerAscii(asciiValue[i]);
    if (k != v)
      return k < v ? -1 : 1;
  }
  return key.size() < asciiValue.size() ? -1 : key.size() > asciiValue.size() ? 1 : 0;
}

}  // namespace

void TFilterStrings::Add(const std::string& value) {
  std::string key = foldName(value);
  auto it = std::lower_bound(items_.begin(), items_.end(), key,
                             [](const Item& a, const std::string& k) { return a.key < k; });
  if (it != items_.end() && it->key == key)
    return;
  items_.insert(it, Item{std::move(key), value});
}

void TFilterStrings::Clear() {
  items_.clear();
}

void TFilterStrings::Assign(const std::vector<std::string>& values) {
  Clear();
  for (const std::string& v : values)
    Add(v);
}

bool TFilterStrings::Contains(std::string_view value) const {
  if (isAscii(value)) {
    auto it = std::lower_bound(items_.begin(), items_.end(), value,
                               [](const Item& a, std::string_view v) { return compareFolded(a.key, v) < 0; });
    return it != items_.end() && compareFolded(it->key, value) == 0;
  }
  std::string key = foldName(value);
  auto it = std::lower_bound(items_.begin(), items_.end(), key,
                             [](const Item& a, const std::string& k) { return a.key < k; });
  return it != items_.end() && it->key == key;
}

std::vector<std::string> TFilterStrings::Strings() const {
  std::vector<std::string> out;
  out.reserve(items_.size());
  for (const Item& i : items_)
    out.push_back(i.text);
  return out;
}

std::string TFilterStrings::CommaText() const {
  return ToCommaText(Strings());
}

void TFilterStrings::SetCommaText(std::string_view value) {
  Assign(FromCommaText(value));
}

std::string ToCommaText(const std::vector<std::string>& items) {
  if (items.size() == 1 && items[0].empty())
    return "\"\"";
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& s = items[i];
    if (i)
      out += ',';
    bool quote = std::any_of(s.begin(), s.end(), [](char c) {
      auto u = static_cast<unsigned char>(c);
      return u <= ' ' || c == '"' || c == ',';
    });
    if (!quote) {
      out += s;
      continue;
    }
    out += '"';
    for (char c : s) {
      if (c == '"')
        out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::vector<std::string> FromCommaText(std::string_view value) {
  std::vector<std::string> out;
  auto blank = [&](size_t i) { return i < value.size() && static_cast<unsigned char>(value[i]) <= ' '; };
  size_t p = 0;
  while (blank(p))
    ++p;
  while (p < value.size()) {
    std::string s;
    if (value[p] == '"') {
      ++p;
      while (p < value.size()) {
        if (value[p] == '"') {
          if (p + 1 < value.size() && value[p + 1] == '"') {
            s += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += value[p++];
      }
    } else {
      size_t start = p;
      while (p < value.size() && !blank(p) && value[p] != ',')
        ++p;
      s.assign(value.substr(start, p - start));
    }
    out.push_back(std::move(s));
    while (blank(p))
      ++p;
    if (p < value.size() && value[p] == ',') {
      if (p + 1 == value.size())
        out.emplace_back();
      do
        ++p;
      while (blank(p));
    }
  }
  return out;
}

// One per process: the main window's reference point, which the list's distances and every filter's distance
// test measure from (the filter dialog, the list fill and scripts agree on it); the list sets it.
TRefPoint& MainRefPoint() {
  static TRefPoint ref;
  return ref;
}

const std::vector<std::string>& DefaultCacheSizes() {
  static const std::vector<std::string> sizes = {"Not chosen", "Micro",   "Small", "Regular",
                                                 "Large",      "Virtual", "Other"};
  return sizes;
}

// ----- the set
// ---------------------------------------------------------------------------------------------------

namespace {

struct KeysHash {
  size_t operator()(const std::vector<int64_t>& v) const {
    size_t h = v.size();
    for (int64_t x : v)
      h = h * 1000003u ^ std::hash<int64_t>()(x);
    return h;
  }
};

}  // namespace

TGeoFilter::TGeoFilter() = default;
TGeoFilter::~TGeoFilter() {
  ObjectGone(this);
}

namespace {

TDateTime yesterday() {
  return std::trunc(TodayLocal()) - 1;
}

bool validNamePart(const std::string& part) {
  return part != "." && part != ".." && IsValidFileName(part);
}

}  // namespace

std::string TGeoFilter::FilterPath(const std::string& name) {
  if (!validNamePart(name))
    return {};
  return ExistingExtensionCase((fs::path(DataDir()) / (name + fext)).string());
}

std::string TGeoFilter::ShapePath(const char* folder, const std::string& name) {
  // A name is a bare file name or "category\name": one level of sub-folders, nothing outside the folder.
  std::string n = NativePath(name);
  size_t slash = n.find('/');
  std::vector<std::string> parts;
  if (slash == std::string::npos) {
    parts = {n};
  } else {
    parts = {n.substr(0, slash), n.substr(slash + 1)};
  }
  fs::path p = fs::path(DataDir()) / std::string(folder + 1);
  for (const std::string& part : parts) {
    if (!validNamePart(part))
      return {};
    p /= part;
  }
  p += ".txt";
  return ExistingExtensionCase(p.string());
}

void TGeoFilter::LoadDefault() {
  ffilterfile.clear();
  ffiltername = f_filterdefault;
  TDateTime y = yesterday();
  farchived = 0;
  fown = 2;
  fwaypoint = 2;
  fdisabled = 2;
  ffound = 2;
  FFamilyIndex = 0;
  FFamilyPrefix = "GC";
  ftypekind = 0;
  FTypeNames.Assign({"Event Cache", "Mega-Event Cache", "Giga-Event Cache", "Cache In Trash Out Event"});
  fcreated = fupdated = flastfound = ffoundd = 2;
  fcreateddate = fupdateddate = flastfounddate = ffoundddate = y;
  fdcreated = fdupdated = fdlastfound = fdfound = 2;
  fdcreateddays = fdupdateddays = fdlastfounddays = fdfounddays = 7;
  std::vector<std::string> sizes;
  if (CacheDB)
    GetCacheSizes(sizes);
  else
    sizes = DefaultCacheSizes();
  FContainer.Assign(sizes);
  std::vector<std::string> grades;
  GetGradeValues(grades);
  FTerrain.Assign(grades);
  FDifficulty.Assign(grades);
  fdistance = 2;
  fdistancevalue = 50.0;
  femptycoord = 0;
  fincountry = 2;
  fcountry.clear();
  finstate = 2;
  fcountrystate.clear();
  fwimported = 2;
  FWaypointHandling = 0;
  fwemptycoord = 2;
  FWIgnoreNames.Clear();
  fwpolycoord = true;
  fwupdated = 2;
  fwupdateddate = y;
  fwdupdated = 2;
  fwdupdateddays = 7;
  fhavelisting = fhavecomment = fhaveattach = fhavefinal = 2;
  Fwptkind = 2;
  FWptNames.Clear();
  fwptimported = fwptemptycoord = 2;
  finpoly = 2;
  fpolyname.clear();
  fpolycorrected = true;
  finroute = 2;
  froutename.clear();
  froutecorrected = true;
  froutedistance = 10.0;
  finpoints = 2;
  fpointsname.clear();
  fpointscorrected = true;
  fpointsdistance = 10.0;
  ftaghave.clear();
  ftagnothave.clear();
  LoadShapes();
}

void TGeoFilter::LoadShapes() {
  auto load = [](TListCoordList& list, const char* folder, const std::vector<std::string>& names) {
    list.Clear();
    for (const std::string& name : names) {
      std::string path = ShapePath(folder, name);
      std::error_code ec;
      if (path.empty() || !fs::is_regular_file(path, ec))
        continue;
      auto shape = std::make_unique<TCoordList>();
      shape->LoadFromFile(path);
      if (shape->Count() > 0)
        list.Add(std::move(shape));
    }
  };
  load(poly, fpolydir, fpolyname);
  load(route, froutedir, froutename);
  load(points, fpointsdir, fpointsname);
}

// ----- the exact tests
// -------------------------------------------------------------------------------------------

namespace {

bool isTri(int c) {
  return c == 0 || c == 1;
}

// Criterion c against a property: 1 requires it, 0 forbids it. Only called for c 0 or 1.
bool triPass(int c, bool has) {
  return (c == 1) == has;
}

bool emptyPass(int c, long double lat, long double lon) {
  bool empty = lat == 0 && lon == 0;
  if (c == 0)
    return !empty;
  if (c == 1)
    return empty;
  return true;
}

// Strictly later; an unset date is never later.
bool later(TDateTime date, TDateTime threshold) {
  return date != 0 && date > threshold;
}

TOwnedList<TWpt>& waypointsOf(TGeo& geo, TOwnedList<TWpt>* extra) {
  return extra ? *extra : geo.Waypoints();
}

const TWpt* finalOf(TOwnedList<TWpt>& wpts) {
  for (int i = 0; i < wpts.Count(); ++i)
    if (wpts[i]->IsFinal())
      return wpts[i];
  return nullptr;
}

// A tag line's category (trimmed) and mask; false for a line without category.
bool splitTagLine(const std::string& line, std::string& category, std::string& mask) {
  size_t eq = line.find('=');
  if (eq == std::string::npos)
    return false;
  category = AnsiToUtf(Trim(std::string_view(line).substr(0, eq)));
  mask = AnsiToUtf(std::string_view(line).substr(eq + 1));
  return !category.empty();
}

// The values of exactly that category as the record's TagValues gives them: sorted and without repeats
// (letter case ignored), one text whose outer blanks are trimmed, read back line by line.
std::vector<std::string> tagValues(const std::vector<std::string>& tags, const std::string& category) {
  std::vector<std::string> values;
  for (const std::string& line : tags) {
    size_t eq = line.find('=');
    if (eq == category.size() && line.compare(0, eq, category) == 0)
      values.push_back(line.substr(eq + 1));
  }
  if (values.empty())
    return values;
  std::stable_sort(values.begin(), values.end(),
                   [](const std::string& a, const std::string& b) { return LowerCase(a) < LowerCase(b); });
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0 && SameText(values[i], values[i - 1]))
      continue;
    if (!text.empty())
      text += "\r\n";
    text += values[i];
  }
  text = Trim(text);
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find_first_of("\r\n", p);
    if (e == std::string::npos)
      e = text.size();
    lines.push_back(text.substr(p, e - p));
    p = e;
    if (p < text.size() && text[p] == '\r')
      ++p;
    if (p < text.size() && text[p] == '\n')
      ++p;
  }
  return lines;
}

double leadingNumber(std::string_view text) {
  return strtofl(getFirstNum(std::string(text)));
}

}  // namespace

// One tag condition, its mask compiled on first use.
struct TGeoFilter::TagCondition {
  std::string category;
  std::string mask;
  std::optional<TFileMask> compiled;
  char op = 0;
  double number = 0;

  bool matches(std::string_view value) {
    if (!compiled)
      compiled.emplace(mask);
    if (compiled->Matches(value))
      return true;
    if (op == '>')
      return leadingNumber(value) > number;
    if (op == '<')
      return leadingNumber(value) < number;
    return false;
  }
};

struct TGeoFilter::TagConditions {
  std::vector<TagCondition> have;
  std::vector<TagCondition> notHave;
};

// What a test reads beyond the cache row, fetched in bulk by FilterDatabase; null members: the record's own.
struct TGeoFilter::Extras {
  TOwnedList<TWpt>* wpts = nullptr;
  const std::vector<std::string>* tags = nullptr;
  TagConditions* conditions = nullptr;  // compiled once for the pass
  std::optional<bool> tagVerdict;       // the tag test's result, known from a cache with the same tags
  std::optional<bool> tagResult;        // the tag test's result when it ran
};

bool TGeoFilter::statusPass(int status) const {
  // As the record reads it: archived is status 2, disabled any status above 0.
  if (isTri(farchived) && !triPass(farchived, status == 2))
    return false;
  return !(isTri(fdisabled) && !triPass(fdisabled, status > 0));
}

bool TGeoFilter::typePass(const std::string& cachetype) const {
  return !(isTri(ftypekind) && !triPass(ftypekind, FTypeNames.Contains(cachetype)));
}

bool TGeoFilter::sizePass(const std::string& cachesize) const {
  std::string size = Trim(cachesize);
  return FContainer.Contains(size.empty() ? std::string_view("Not chosen") : std::string_view(size));
}

bool TGeoFilter::FilterGeo(TGeo& value) {
  return filterGeo(value, nullptr);
}

bool TGeoFilter::filterGeo(TGeo& value, Extras* extras) {
  TOwnedList<TWpt>* xw = extras ? extras->wpts : nullptr;
  // 1. Empty coordinates.
  if (!emptyPass(femptycoord, value.LatNum(), value.LonNum()))
    return false;
  // 2. State.
  if (!statusPass(value.CacheStatus()))
    return false;
  if (isTri(ffound) && !triPass(ffound, value.IsFound()))
    return false;
  if (isTri(fown) && !triPass(fown, value.IsOwner()))
    return false;
  if (isTri(fwaypoint) && !triPass(fwaypoint, waypointsOf(value, xw).Count() > 0))
    return false;
  if (isTri(fhavefinal)) {
    TOwnedList<TWpt>& w = waypointsOf(value, xw);
    bool userFinal = false;
    for (int i = 0; i < w.Count() && !userFinal; ++i)
      userFinal = w[i]->IsFinal() && w[i]->IsUserWaypoint();
    if (!triPass(fhavefinal, userFinal))
      return false;
  }
  if (isTri(fhavecomment) && !triPass(fhavecomment, !value.Comment().empty()))
    return false;
  if (isTri(fhavelisting) && !triPass(fhavelisting, value.HaveListing()))
    return false;
  if (isTri(fhaveattach) && !triPass(fhaveattach, value.HaveAttachment()))
    return false;
  // 3. Family and type.
  if (FFamilyIndex >= 1 && FFamilyIndex <= 4) {
    std::string family = value.Family();
    bool ok = false;
    switch (FFamilyIndex) {
      case 1:
        ok = family == "GC";
        break;
      case 2:
        ok = family == "WM";
        break;
      case 3:
        ok = !family.empty() && family[0] == 'O';
        break;
      case 4:
        ok = FFamilyPrefix.size() == 2 && family == UpperCase(FFamilyPrefix);
        break;
    }
    if (!ok)
      return false;
  }
  if (!typePass(value.CacheType()))
    return false;
  // 4. Dates.
  if (isTri(fcreated) && !triPass(fcreated, later(value.Hidden(), fcreateddate)))
    return false;
  if (isTri(fupdated) && !triPass(fupdated, later(value.Updated(), fupdateddate)))
    return false;
  if (isTri(flastfound) && !triPass(flastfound, later(value.LastFound(), flastfounddate)))
    return false;
  if (isTri(ffoundd) && !triPass(ffoundd, later(value.Found(), ffoundddate)))
    return false;
  if (isTri(fdcreated) || isTri(fdupdated) || isTri(fdlastfound) || isTri(fdfound)) {
    TDateTime now = NowLocal();
    if (isTri(fdcreated) && !triPass(fdcreated, later(value.Hidden(), now - fdcreateddays)))
      return false;
    if (isTri(fdupdated) && !triPass(fdupdated, later(value.Updated(), now - fdupdateddays)))
      return false;
    if (isTri(fdlastfound) && !triPass(fdlastfound, later(value.LastFound(), now - fdlastfounddays)))
      return false;
    if (isTri(fdfound) && !triPass(fdfound, later(value.Found(), now - fdfounddays)))
      return false;
  }
  // 5. Place, grades, size, distance.
  if (isTri(fincountry) && !triPass(fincountry, value.Country() == AnsiToUtf(fcountry)))
    return false;
  if (isTri(finstate) && !triPass(finstate, value.State() == AnsiToUtf(fcountrystate)))
    return false;
  std::string grade = Trim(ReplaceString(value.Terrain(), ".0", ""));
  if (!grade.empty() && !FTerrain.Contains(grade))
    return false;
  grade = Trim(ReplaceString(value.Difficulty(), ".0", ""));
  if (!grade.empty() && !FDifficulty.Contains(grade))
    return false;
  if (!sizePass(value.Size()))
    return false;
  if (isTri(fdistance)) {
    const TWpt* fin = finalOf(waypointsOf(value, xw));
    long double lat = strtofl(fin ? fin->Lat() : value.Lat());
    long double lon = strtofl(fin ? fin->Lon() : value.Lon());
    const TRefPoint& ref = MainRefPoint();
    // Compared at the radius' own precision, so a cache exactly that far away counts as within.
    double d = static_cast<double>(CoordDistance(ref.refx, ref.refy, lat, lon));
    if (!triPass(fdistance, d <= fdistancevalue))
      return false;
  }
  // 6. The waypoint sought.
  int k = Fwptkind, i = fwptimported, e = fwptemptycoord;
  if (!(k == 2 && i == 2 && e == 2)) {
    TOwnedList<TWpt>& w = waypointsOf(value, xw);
    bool found = false;
    bool decided = false;
    if (w.Count() == 0) {
      if (k == 1 || i == 1 || e == 1)
        return false;
      if (k == 0 || i == 0 || e == 0)
        decided = found = true;
    }
    if (!decided) {
      found = !(k == 0 || k == 1 || k == 2);
      for (int n = 0; n < w.Count(); ++n) {
        const TWpt& wp = *w[n];
        if (k == 1 && !FWptNames.Contains(wp.WptType()))
          continue;
        if (k == 0 && FWptNames.Contains(wp.WptType()))
          continue;
        bool imported = i == 0 ? wp.IsUserWaypoint() : i == 1 ? !wp.IsUserWaypoint() : true;
        bool qualifies = imported && emptyPass(e, wp.LatNum(), wp.LonNum());
        if (!qualifies)
          continue;
        if (k == 0 || k == 1 || k == 2) {
          found = true;
          break;
        }
        if (k == 3) {
          found = false;
          break;
        }
      }
    }
    if (!found)
      return false;
  }
  // 7. Shapes; 8. tags.
  if (!shapesPass(value, extras))
    return false;
  return tagsPass(value, extras);
}

bool TGeoFilter::shapesPass(TGeo& value, Extras* extras) {
  TOwnedList<TWpt>* xw = extras ? extras->wpts : nullptr;
  auto position = [&](bool corrected, long double& lat, long double& lon) {
    const TWpt* fin = corrected ? finalOf(waypointsOf(value, xw)) : nullptr;
    lat = fin ? fin->LatNum() : value.LatNum();
    lon = fin ? fin->LonNum() : value.LonNum();
  };
  long double lat = 0, lon = 0;
  if (isTri(finpoly)) {
    position(fpolycorrected, lat, lon);
    bool found = false;
    for (int n = 0; n < poly.Count() && !found; ++n)
      found = InsidePolygon(*poly.GetItem(n), lat, lon);
    if (!triPass(finpoly, found))
      return false;
  }
  if (isTri(finpoints)) {
    position(fpointscorrected, lat, lon);
    bool found = false;
    for (int n = 0; n < points.Count() && !found; ++n)
      found = NearPoints(*points.GetItem(n), lat, lon, fpointsdistance);
    if (!triPass(finpoints, found))
      return false;
  }
  if (isTri(finroute)) {
    position(froutecorrected, lat, lon);
    bool found = false;
    for (int n = 0; n < route.Count() && !found; ++n)
      found = PolyDistance2(*route.GetItem(n), lat, lon, froutedistance);
    if (!triPass(finroute, found))
      return false;
  }
  return true;
}

bool TGeoFilter::tagsPass(TGeo& value, Extras* extras) {
  if (extras && extras->tagVerdict)
    return *extras->tagVerdict;
  const bool pass = tagsMatch(value, extras);
  if (extras)
    extras->tagResult = pass;
  return pass;
}

bool TGeoFilter::tagsMatch(TGeo& value, Extras* extras) {
  if (ftaghave.empty() && ftagnothave.empty())
    return true;
  // Read on the first condition that has a category, not before.
  const std::vector<std::string>* loaded = extras ? extras->tags : nullptr;
  auto tagLines = [&]() -> const std::vector<std::string>& {
    if (!loaded)
      loaded = &value.Tags();
    return *loaded;
  };
  auto hasCategory = [&](const std::string& category) {
    for (const std::string& line : tagLines())
      if (SameText(std::string_view(line).substr(0, line.find('=')), category))
        return true;
    return false;
  };
  auto anyValueMatches = [&](TagCondition& cond) {
    for (const std::string& v : tagValues(tagLines(), cond.category))
      if (cond.matches(v))
        return true;
    return false;
  };
  TagConditions local;
  TagConditions& conds = extras && extras->conditions ? *extras->conditions : (local = tagConditions());
  for (TagCondition& cond : conds.have) {
    if (!hasCategory(cond.category))
      return false;
    if (!cond.mask.empty() && !anyValueMatches(cond))
      return false;
  }
  for (TagCondition& cond : conds.notHave) {
    if (!hasCategory(cond.category))
      continue;
    if (cond.mask.empty() || anyValueMatches(cond))
      return false;
  }
  return true;
}

TGeoFilter::TagConditions TGeoFilter::tagConditions() const {
  TagConditions out;
  auto add = [](const std::vector<std::string>& lines, std::vector<TagCondition>& to) {
    for (const std::string& line : lines) {
      TagCondition cond;
      if (!splitTagLine(line, cond.category, cond.mask))
        continue;
      cond.op = cond.mask.empty() ? 0 : cond.mask[0];
      cond.number = cond.mask.size() > 1 ? leadingNumber(std::string_view(cond.mask).substr(1)) : 0;
      to.push_back(std::move(cond));
    }
  };
  add(ftaghave, out.have);
  add(ftagnothave, out.notHave);
  return out;
}

bool TGeoFilter::FilterWpt(TWpt& value) {
  if (!emptyPass(fwemptycoord, value.LatNum(), value.LonNum()))
    return false;
  if (isTri(fwimported) && !triPass(fwimported, !value.IsUserWaypoint()))
    return false;
  if (isTri(fwupdated) && !triPass(fwupdated, later(value.Updated(), fwupdateddate)))
    return false;
  if (isTri(fwdupdated) && !triPass(fwdupdated, later(value.Updated(), NowLocal() - fwdupdateddays)))
    return false;
  if (FWIgnoreNames.Contains(value.WptType()))
    return false;
  if (fwpolycoord && isTri(finpoly)) {
    bool found = false;
    for (int n = 0; n < poly.Count() && !found; ++n)
      found = InsidePolygon(*poly.GetItem(n), value.LatNum(), value.LonNum());
    if (!triPass(finpoly, found))
      return false;
  }
  return true;
}

// ----- the whole pass
// --------------------------------------------------------------------------------------------

bool StoredPrefixBefore(bool aNull, const TWpt& a, bool bNull, const TWpt& b) {
  if (aNull != bNull)
    return aNull;
  if (int c = a.PrefixID().compare(b.PrefixID()))
    return c < 0;
  return a.Key() < b.Key();
}

// The categories the tag conditions name, as a condition on geotagcategory.value with its parameters; a tag
// test never reads other ones.
struct TGeoFilter::NamedCategories {
  std::string condition;                                    // empty: the conditions name none
  std::vector<std::pair<std::string, std::string>> params;  // name, category

  NamedCategories(const std::vector<std::string>& have, const std::vector<std::string>& notHave) {
    std::string category, mask;
    for (const auto* list : {&have, &notHave})
      for (const std::string& line : *list)
        if (splitTagLine(line, category, mask)) {
          params.emplace_back(":c" + std::to_string(params.size()), category);
          // The collation on the column's side: SQLite 3.40 turns "value=:a COLLATE NOCASE OR value=:b
          // COLLATE NOCASE" into a search of the value index by its own collation and drops names in other
          // case.
          condition += (condition.size() ? " OR " : "") +
                       std::string("geotagcategory.value COLLATE NOCASE=") + params.back().first;
        }
  }
  void bind(TSQLiteDatabase& db) const {
    for (const auto& [name, value] : params)
      db.AddParamText(name, value);
  }
};

// What a pass learned before reading whole records: the caches that may pass and, where the tags were read
// beside the rows, each one's tag set and the results of the sets.
struct TGeoFilter::TPassState {
  TSQLiteDatabase* db = nullptr;  // the database the pass reads
  std::vector<int64_t> kept;      // in key order
  // The statements name the kept keys in a list; when they are most of the table, they walk every row
  // instead and the rows that were not kept are passed over.
  bool listed = true;
  // What the records' statement tests beyond the kept keys (" AND ...", empty: nothing), with its parameters.
  TFilterQuery rest;
  bool tagsKnown = false;
  std::vector<uint32_t> keptTags;             // per kept cache its tag set, when the tags are known
  std::vector<std::vector<int64_t>> tagSets;  // (category key, value key) pairs of the named categories
  std::vector<int8_t> tagVerdicts;            // per set: -1 not known yet, else the tag test's result
  std::unordered_map<int64_t, std::string> categories;             // texts of the named categories
  std::unordered_map<int64_t, std::optional<std::string>> values;  // read when first needed
  TagConditions conditions;

  // kept as one bit per key from keptBase on, when the keys are dense enough (made by markKept): a reader
  // asks for every row it steps over, several times per cache.
  std::vector<uint64_t> keptBits;
  int64_t keptBase = 0;

  bool keptMarked = false;

  // Once per pass: a state handed out again may be in use on a reader's thread already.
  void markKept() {
    if (keptMarked)
      return;
    keptMarked = true;
    if (kept.empty())
      return;
    const uint64_t span = static_cast<uint64_t>(kept.back() - kept.front()) + 1;
    // Rows deleted and imported again leave gaps; past a few words per kept key the search is the smaller.
    if (span / 64 > kept.size() * 4)
      return;
    keptBase = kept.front();
    keptBits.assign(span / 64 + 1, 0);
    for (int64_t k : kept) {
      const uint64_t i = static_cast<uint64_t>(k - keptBase);
      keptBits[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
  bool isKept(int64_t key) const {
    if (keptBits.empty())
      return keptIndex(key) >= 0;
    if (key < keptBase)
      return false;
    const uint64_t i = static_cast<uint64_t>(key - keptBase);
    return i / 64 < keptBits.size() && (keptBits[i / 64] >> (i % 64) & 1) != 0;
  }
  // The index of the key in kept, or -1.
  int64_t keptIndex(int64_t key) const {
    const auto it = std::lower_bound(kept.begin(), kept.end(), key);
    return it != kept.end() && *it == key ? it - kept.begin() : -1;
  }
  // " WHERE ..." (or empty) of the rows a statement on geocache walks: the kept ones, or every one.
  std::string where() const {
    if (listed)
      return " WHERE geocache.key IN (SELECT value FROM json_each(:hx_kept))" + rest.where;
    return rest.where.empty() ? std::string() : " WHERE" + rest.where.substr(4);
  }
  // The parameters of where(): the kept keys as a JSON array, an ordered list of row ids that SQLite walks
  // without a sort and without writing to the database.
  std::vector<TSQliteParam> params() const {
    std::vector<TSQliteParam> out = rest.params;
    if (listed) {
      TSQliteParam p;
      p.name = ":hx_kept";
      p.valuetype = TSQliteParam::kText;
      p.valuedata = "[";
      for (int64_t k : kept)
        p.valuedata += (p.valuedata.size() > 1 ? "," : "") + std::to_string(k);
      p.valuedata += "]";
      out.push_back(std::move(p));
    }
    return out;
  }

  // "category=value" of each pair of the set, as the record reads its tags: a pair whose value row is gone is
  // none of them.
  void linesOf(TSQLiteDatabase& db, uint32_t set, std::vector<std::string>& out) {
    out.clear();
    const std::vector<int64_t>& pairs = tagSets[set];
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      auto v = values.find(pairs[i + 1]);
      if (v == values.end()) {
        db.AddParamInt(":v", pairs[i + 1]);
        auto t = db.GetTable("SELECT value FROM geotagvalue WHERE key=:v");
        std::optional<std::string> text;
        if (!t->Eof())
          text = t->FieldAsString(0);
        v = values.emplace(pairs[i + 1], std::move(text)).first;
      }
      if (v->second)
        out.push_back(categories[pairs[i]] + "=" + *v->second);
    }
  }
};

// The working memory of a pass over the whole database, kept for the thread's next pass (of any filter set):
// fresh memory is what such a pass would otherwise spend much of its time on.
struct TGeoFilter::TPassScratch {
  // The codes of a run of rows, found by their bytes, for matching tag rows with the rows they name: the
  // codes go into one arena as the rows come (no string per code) and are indexed once at the end. A code's
  // number is the first row that has it, so rows with the same code share it. Kept between passes with its
  // memory.
  class CodeIndex {
   public:
    void clear() {
      arena_.clear();
      ends_.clear();
    }
    void reserve(size_t rows, size_t bytes) {
      ends_.reserve(rows);
      arena_.reserve(bytes);
    }
    void add(std::string_view code) {
      arena_ += code;
      ends_.push_back(static_cast<uint32_t>(arena_.size()));
    }
    size_t count() const { return ends_.size(); }
    // Builds the table; then number() and find() answer.
    void index() {
      size_t size = 16;
      while (size < ends_.size() + ends_.size() / 2)
        size *= 2;
      slots_.assign(size, Slot{});
      number_.resize(ends_.size());
      for (uint32_t row = 0; row < ends_.size(); ++row) {
        const std::string_view code = codeAt(row);
        const size_t hash = std::hash<std::string_view>()(code);
        const int64_t first = find(code, hash);
        number_[row] = first >= 0 ? static_cast<uint32_t>(first) : row;
        if (first < 0)
          slots_[freeSlot(hash)] = Slot{row + 1, check(hash)};
      }
    }
    uint32_t number(size_t row) const { return number_[row]; }
    // The number of the code, or -1.
    int64_t find(std::string_view code) const { return find(code, std::hash<std::string_view>()(code)); }

   private:
    struct Slot {
      uint32_t row = 0;    // the row plus one; 0 marks a free slot
      uint32_t check = 0;  // high bits of the hash, so that most misses read no code
    };
    static uint32_t check(size_t hash) { return static_cast<uint32_t>(hash >> 32); }
    std::string_view codeAt(size_t row) const {
      const uint32_t begin = row == 0 ? 0 : ends_[row - 1];
      return std::string_view(arena_).substr(begin, ends_[row] - begin);
    }
    size_t freeSlot(size_t hash) const {
      size_t i = hash & (slots_.size() - 1);
      while (slots_[i].row != 0)
        i = (i + 1) & (slots_.size() - 1);
      return i;
    }
    int64_t find(std::string_view code, size_t hash) const {
      for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
        const Slot& slot = slots_[i];
        if (slot.row == 0)
          return -1;
        if (slot.check == check(hash) && codeAt(slot.row - 1) == code)
          return slot.row - 1;
      }
    }

    std::string arena_;
    std::vector<uint32_t> ends_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> number_;
  };
  struct TagRow {
    uint32_t code;      // the row's code number
    uint32_t category;  // into categories
    int64_t value;
  };
  std::vector<int64_t> keys;  // of the rows in the order they came
  CodeIndex codes;
  std::vector<int64_t> categories;
  std::vector<TagRow> tagRows;
  std::vector<uint32_t> setOf;                     // per code number its tag set
  std::vector<std::pair<int64_t, uint32_t>> kept;  // key, tag set
  std::shared_ptr<TPassState> state;
  // What the state was made from, and the database as it was then: a pass of the same filter set over the
  // unchanged database takes the state as it is.
  std::string made;
  struct DbState {
    TSQLiteDB handle = nullptr;
    int64_t mark = 0;
    int64_t changes = 0;
    int64_t data = 0;
    int64_t schema = 0;
    bool operator==(const DbState&) const = default;

    // Taken before the state is read, so that a change made meanwhile by another connection shows at the next
    // pass. Empty inside a transaction (one that is rolled back would take its changes along unseen).
    static std::optional<DbState> of(TSQLiteDatabase& db) {
      if (!sqlite3_get_autocommit(db.DB()))
        return std::nullopt;
      return DbState{db.DB(), markOf(db, true), db.TotalChanges(), db.GetTableValue("PRAGMA data_version"),
                     db.GetTableValue("PRAGMA schema_version")};
    }
    // Still what the database holds: the same connection, no change by it or by another one since, and no
    // transaction open.
    bool current(TSQLiteDatabase& db) const {
      return sqlite3_get_autocommit(db.DB()) &&
             *this == DbState{db.DB(), markOf(db, false), db.TotalChanges(),
                              db.GetTableValue("PRAGMA data_version"),
                              db.GetTableValue("PRAGMA schema_version")};
    }
    // A connection opened later may get the same handle and counters: its mark (kept in its temporary schema,
    // which ends with it) tells it apart. Marked when asked; 0 for a connection without a mark.
    static int64_t markOf(TSQLiteDatabase& db, bool mark) {
      if (db.GetTableValue("SELECT count(*) FROM temp.sqlite_master WHERE name='hx_filter_mark'") == 0) {
        if (!mark)
          return 0;
        static std::atomic<int64_t> marks = 0;
        db.ExecSQL("CREATE TEMP TABLE hx_filter_mark (mark INTEGER)");
        db.AddParamInt(":mark", ++marks);
        db.ExecSQL("INSERT INTO temp.hx_filter_mark VALUES (:mark)");
      }
      return db.GetTableValue("SELECT mark FROM temp.hx_filter_mark");
    }
  };
  std::optional<DbState> seen;
};

std::shared_ptr<TGeoFilter::TPassState> TGeoFilter::selectPass(TSQLiteDatabase& db) {
  static thread_local TPassScratch scratch;
  TPassScratch& w = scratch;
  // A tag condition in the pre-selection is a sub-query per row: worth it for the few rows an index finds
  // (a distance, a polygon), not over the whole database, where the tags are read beside the rows.
  std::vector<TSQliteParam> ignored;
  const bool driven = !buildDriver(ignored).empty();
  TFilterQuery q;
  buildQuery(false, q.where, &q.params, driven);
  const NamedCategories named(ftaghave, ftagnothave);
  const bool tagsKnown = !driven && !named.condition.empty();
  TFilterQuery rest;
  // Status, found, type and size are decided by SQLite on the row's own columns, so that a row that fails
  // them is never handed over.
  std::string sql;
  if (driven) {
    // They come first: SQLite tests the terms in order, and the pre-selection's may be sub-queries.
    std::string where = buildRowChecks(db, q.params);
    if (!q.where.empty())
      where += " AND (" + q.where.substr(7) + ")";
    sql = "SELECT geocache.key FROM geocache WHERE" + where.substr(4) + " AND geocache.key IN (" +
          buildDriver(q.params) + ")";
  } else {
    std::vector<TSQliteParam> params;
    const std::string checks = buildRowChecks(db, params);
    sql = std::string("SELECT geocache.key") + (tagsKnown ? ", geocache.id" : "") + " FROM geocache" +
          (checks.empty() ? "" : " WHERE" + checks.substr(4));
    if (!q.where.empty()) {
      rest.where = " AND (" + q.where.substr(7) + ")";
      rest.params = std::move(q.params);
    }
    q.params = std::move(params);
  }

  // Everything the state is made from, beside the database.
  std::string made = sql + '\n' + rest.where;
  for (const auto* params : {&q.params, &rest.params})
    for (const TSQliteParam& p : *params)
      made += '\n' + p.name + ' ' + std::to_string(p.valuetype) + ' ' + p.valuedata + ' ' +
              fltostr(p.valuefloat) + ' ' + std::to_string(p.valueinteger);
  for (const auto* lines : {&ftaghave, &ftagnothave}) {
    made += "\n#";
    for (const std::string& line : *lines)
      made += '\n' + line;
  }
  if (w.state && w.seen && made == w.made && w.seen->current(db)) {
    w.state->db = &db;
    return w.state;
  }
  w.seen.reset();
  const std::optional<TPassScratch::DbState> before = TPassScratch::DbState::of(db);

  // The last pass's state, unless a query or an outer pass still holds it.
  if (!w.state || w.state.use_count() > 1)
    w.state = std::make_shared<TPassState>();
  TPassState& s = *w.state;
  s.db = &db;
  s.kept.clear();
  s.keptBits.clear();
  s.keptMarked = false;
  s.keptTags.clear();
  s.listed = true;
  s.rest = std::move(rest);
  s.tagsKnown = tagsKnown;
  s.tagSets.assign(1, {});
  s.tagVerdicts.clear();
  s.categories.clear();
  s.values.clear();
  s.conditions = tagConditions();
  // Sized ahead from the largest key: growing them copied them over and over.
  const auto largest = static_cast<size_t>(
      std::clamp<int64_t>(db.GetTableValue("SELECT IFNULL(max(key),0) FROM geocache"), 0, 1 << 22));
  w.keys.clear();
  w.keys.reserve(largest);
  w.codes.clear();
  if (s.tagsKnown)
    w.codes.reserve(largest, largest * 10);
  q.Bind(db);
  for (auto rows = db.GetTable(sql); !rows->Eof(); rows->Next()) {
    w.keys.push_back(rows->FieldAsInteger(0));
    if (!s.tagsKnown)
      continue;
    // The record finds its tags by its trimmed code, which several rows may share.
    int bytes = 0;
    const auto* code = static_cast<const char*>(rows->FieldAsBlobPtr(1, bytes));
    w.codes.add(Trim(std::string_view(code ? code : "", static_cast<size_t>(bytes))));
  }
  if (s.tagsKnown)
    readTags(db, named, w, s);

  // In key order, with each one's tag set; an index gives its rows in its own order.
  if (!s.tagsKnown) {
    // Every row is kept, with no tag set: the keys alone, without pairs beside them.
    s.kept.assign(w.keys.begin(), w.keys.end());
    std::sort(s.kept.begin(), s.kept.end());
  } else {
    w.kept.clear();
    // Sized once: grown by doubling it held up to twice what it needed beside a long list's lines.
    w.kept.reserve(w.keys.size());
    for (size_t row = 0; row < w.keys.size(); ++row) {
      const uint32_t set = w.setOf[w.codes.number(row)];
      if (s.tagVerdicts[set] == 0)
        continue;
      w.kept.emplace_back(w.keys[row], set);
    }
    std::sort(w.kept.begin(), w.kept.end());
    s.kept.reserve(w.kept.size());
    for (const auto& [key, set] : w.kept) {
      s.kept.push_back(key);
      s.keptTags.push_back(set);
    }
  }
  s.listed = driven || s.kept.size() * 2 <= largest;
  w.made = std::move(made);
  w.seen = before;
  return w.state;
}

void TGeoFilter::readTags(TSQLiteDatabase& db, const NamedCategories& named, TPassScratch& w, TPassState& s) {
  w.codes.index();
  w.categories.clear();
  named.bind(db);
  for (auto t = db.GetTable("SELECT key, value FROM geotagcategory WHERE " + named.condition); !t->Eof();
       t->Next()) {
    w.categories.push_back(t->FieldAsInteger(0));
    s.categories[w.categories.back()] = t->FieldAsString(1);
  }
  w.tagRows.clear();
  if (!w.categories.empty()) {
    std::string keys;
    for (int64_t k : w.categories)
      keys += (keys.empty() ? "" : ",") + std::to_string(k);
    const std::string inCategories = " WHERE geotag.ptrkat IN (" + keys + ")";
    // The index of the categories pays for its look-up per row only when they hold few of the tag rows;
    // counted only as far as that choice needs.
    const int64_t all = db.GetTableValue("SELECT IFNULL(max(key),0) FROM geotag");
    const int64_t inThem = db.GetTableValue("SELECT count(*) FROM (SELECT 1 FROM geotag" + inCategories +
                                            " LIMIT " + std::to_string(all / 4 + 1) + ")");
    // Few columns: each one read costs about as much as walking the row. In the order the record reads a
    // cache's tags: by row id.
    const bool one = w.categories.size() == 1;
    for (auto t = db.GetTable(std::string("SELECT id, ptrvalue") + (one ? "" : ", ptrkat") + " FROM geotag" +
                              (inThem * 4 < all ? "" : " NOT INDEXED") + inCategories +
                              " AND typeof(geotag.id)='text' ORDER BY geotag.key");
         !t->Eof(); t->Next()) {
      int bytes = 0;
      const auto* code = static_cast<const char*>(t->FieldAsBlobPtr(0, bytes));
      const int64_t c = w.codes.find(std::string_view(code ? code : "", static_cast<size_t>(bytes)));
      if (c < 0)
        continue;
      uint32_t category = 0;
      if (!one)
        category = static_cast<uint32_t>(
            std::find(w.categories.begin(), w.categories.end(), t->FieldAsInteger(2)) - w.categories.begin());
      w.tagRows.push_back({static_cast<uint32_t>(c), category, t->FieldAsInteger(1)});
    }
  }
  std::stable_sort(
      w.tagRows.begin(), w.tagRows.end(),
      [](const TPassScratch::TagRow& a, const TPassScratch::TagRow& b) { return a.code < b.code; });
  w.setOf.assign(w.codes.count(), 0);
  std::unordered_map<std::vector<int64_t>, uint32_t, KeysHash> setIds;
  std::vector<int64_t> pairs;
  for (size_t i = 0; i < w.tagRows.size();) {
    pairs.clear();
    const uint32_t code = w.tagRows[i].code;
    for (; i < w.tagRows.size() && w.tagRows[i].code == code; ++i) {
      pairs.push_back(w.categories[w.tagRows[i].category]);
      pairs.push_back(w.tagRows[i].value);
    }
    auto [it, added] = setIds.try_emplace(pairs, static_cast<uint32_t>(s.tagSets.size()));
    if (added)
      s.tagSets.push_back(pairs);
    w.setOf[code] = it->second;
  }
  s.tagVerdicts.assign(s.tagSets.size(), -1);
  // The tag test depends on the tags alone, so a set's result serves every cache that has it. It is taken
  // ahead of the record's other tests only when no mask can raise an error; otherwise it stays last, where
  // such an error belongs.
  for (const auto* list : {&s.conditions.have, &s.conditions.notHave})
    for (const TagCondition& c : *list)
      if (!TFileMask::IsValid(c.mask))
        return;
  TGeo unused;
  std::vector<std::string> lines;
  for (uint32_t set = 0; set < s.tagSets.size(); ++set) {
    s.linesOf(db, set, lines);
    Extras x;
    x.tags = &lines;
    x.conditions = &s.conditions;
    s.tagVerdicts[set] = tagsMatch(unused, &x) ? 1 : 0;
  }
}

bool TGeoFilter::keptPasses(TPassState& s, TGeo& geo, TOwnedList<TWpt>* wpts,
                            const std::vector<std::string>* tags) {
  // The kept keys' bitmap where no tag set needs the key's place among them: the list tests every row.
  const int64_t i = s.tagsKnown ? s.keptIndex(geo.Key()) : s.isKept(geo.Key()) ? 0 : -1;
  if (i < 0)
    return false;
  Extras extras;
  extras.conditions = &s.conditions;
  extras.wpts = wpts;
  extras.tags = tags;
  int8_t* verdict = nullptr;
  std::vector<std::string> lines;
  if (s.tagsKnown) {
    const uint32_t set = s.keptTags[static_cast<size_t>(i)];
    verdict = &s.tagVerdicts[set];
    if (*verdict >= 0) {
      extras.tagVerdict = *verdict == 1;
    } else {
      s.linesOf(*s.db, set, lines);
      extras.tags = &lines;
    }
  }
  const bool pass = filterGeo(geo, &extras);
  if (verdict && extras.tagResult)
    *verdict = *extras.tagResult ? 1 : 0;
  return pass;
}

TFilterQuery TGeoFilter::PassingQuery(TSQLiteDatabase& db) {
  std::shared_ptr<TPassState> s = selectPass(db);
  TFilterQuery q;
  q.where = s->where();
  q.params = s->params();
  q.rowTest = [this, s](TGeo& geo) { return keptPasses(*s, geo, nullptr, nullptr); };
  // Where the statement walks every row (most are kept), a reader passes over the others by their key alone.
  s->markKept();
  q.keyTest = [s](int64_t key) { return s->isKept(key); };
  if (s->listed && s->rest.where.empty())
    q.rows = static_cast<int64_t>(s->kept.size());
  return q;
}

int64_t TGeoFilter::FilterDatabase(TSQLiteDatabase& db, const std::function<void(TGeo&)>& onMatch) {
  const std::shared_ptr<TPassState> s = selectPass(db);
  // Every statement below walks the same rows in key order, so that each row finds its waypoints and tags at
  // the head of their statements (a merge: no per-row query). No statement of the pass writes.
  const TFilterQuery rows{s->where(), s->params()};

  bool needWpts = isTri(fwaypoint) || isTri(fhavefinal) ||
                  !(Fwptkind == 2 && fwptimported == 2 && fwptemptycoord == 2) || isTri(fdistance) ||
                  (isTri(finpoly) && fpolycorrected) || (isTri(finpoints) && fpointscorrected) ||
                  (isTri(finroute) && froutecorrected);
  std::unique_ptr<TSQLiteTable> wptTab;
  std::optional<TWptColumns> wptCols;
  unsigned wptKeyCol = 0, wptNoPrefixCol = 0;
  if (needWpts) {
    // Each cache's few waypoints are put in prefix order in memory: ordering them in the statement made
    // SQLite sort every cache's rows.
    rows.Bind(db);
    wptTab = db.GetTable(
        "SELECT waypoint.*, geocache.key AS hx_cachekey, waypoint.prefixid IS NULL AS "
        "hx_noprefix FROM geocache CROSS JOIN waypoint ON waypoint.id=" +
        RecordCodeSql("geocache.id") + rows.where + " ORDER BY geocache.key");
    wptKeyCol = static_cast<unsigned>(wptTab->FieldIndex("hx_cachekey"));
    wptNoPrefixCol = static_cast<unsigned>(wptTab->FieldIndex("hx_noprefix"));
    if (!wptTab->Eof())
      wptCols.emplace(*wptTab);
  }

  // The tags of the few caches an index found, when they were not read beside the rows.
  const NamedCategories named(ftaghave, ftagnothave);
  std::unique_ptr<TSQLiteTable> tagTab;
  if (!named.condition.empty() && !s->tagsKnown) {
    named.bind(db);
    rows.Bind(db);
    tagTab = db.GetTable(
        "SELECT geocache.key, geotagcategory.value, geotagvalue.value FROM geocache"
        " CROSS JOIN geotag ON geotag.id=" +
        RecordCodeSql("geocache.id") +
        " CROSS JOIN geotagcategory ON geotagcategory.key=geotag.ptrkat"
        " CROSS JOIN geotagvalue ON geotagvalue.key=geotag.ptrvalue" +
        (rows.where.empty() ? std::string(" WHERE") : rows.where + " AND") +
        " geotagcategory.key IN (SELECT key FROM geotagcategory WHERE " + named.condition +
        ") ORDER BY geocache.key");
  }

  rows.Bind(db);
  auto tab = db.GetTable("SELECT * FROM geocache" + rows.where + " ORDER BY geocache.key");
  std::optional<TGeoColumns> geoCols;
  if (!tab->Eof())
    geoCols.emplace(*tab);
  TGeo geo;
  TOwnedList<TWpt> wpts;
  std::vector<std::string> tags;
  struct Slot {
    bool noPrefix;
    std::unique_ptr<TWpt> wpt;
  };
  std::vector<Slot> slots;
  int64_t count = 0;
  for (; !tab->Eof(); tab->Next()) {
    const int64_t key = tab->FieldAsInteger(geoCols->key);
    // A row walked past the kept ones is not read.
    if (!s->listed && s->keptIndex(key) < 0)
      continue;
    geo.LoadCurrent(*tab, *geoCols);
    if (wptTab) {
      wpts.Clear();
      slots.clear();
      while (!wptTab->Eof() && wptTab->FieldAsInteger(wptKeyCol) < key)
        wptTab->Next();
      for (; !wptTab->Eof() && wptTab->FieldAsInteger(wptKeyCol) == key; wptTab->Next()) {
        slots.push_back({wptTab->FieldAsInteger(wptNoPrefixCol) != 0, std::make_unique<TWpt>()});
        slots.back().wpt->LoadCurrent(*wptTab, *wptCols);
      }
      std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
        return StoredPrefixBefore(a.noPrefix, *a.wpt, b.noPrefix, *b.wpt);
      });
      for (Slot& slot : slots)
        wpts.Add(std::move(slot.wpt));
    }
    if (tagTab) {
      tags.clear();
      while (!tagTab->Eof() && tagTab->FieldAsInteger(0) < key)
        tagTab->Next();
      for (; !tagTab->Eof() && tagTab->FieldAsInteger(0) == key; tagTab->Next())
        tags.push_back(tagTab->FieldAsString(1) + "=" + tagTab->FieldAsString(2));
    }
    if (keptPasses(*s, geo, wptTab ? &wpts : nullptr, tagTab ? &tags : nullptr)) {
      ++count;
      if (onMatch)
        onMatch(geo);
    }
  }
  return count;
}

}  // namespace hx

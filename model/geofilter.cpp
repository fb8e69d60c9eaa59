#include "model/geofilter.h"

#include <sqlite3.h>

#include <algorithm>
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

// Tag rows (code, category key, value key) found by code: in buckets by a hash of the code (a stable counting
// sort), so that a cache's tags are found without a look-up table of strings.
struct TagsByCode {
  struct Row {
    size_t hash;
    uint32_t offset;  // of the code in codes
    uint32_t length;
    int64_t category;
    int64_t value;
  };
  std::vector<Row> added;
  std::unique_ptr<Row[]> rows;    // grouped by bucket, each bucket in the order of adding
  std::vector<uint32_t> buckets;  // rows of bucket b: [buckets[b], buckets[b + 1])
  int shift = 64;
  std::string codes;

  void add(std::string_view code, int64_t category, int64_t value) {
    added.push_back({std::hash<std::string_view>()(code), static_cast<uint32_t>(codes.size()),
                     static_cast<uint32_t>(code.size()), category, value});
    codes += code;
  }
  size_t bucketOf(size_t hash) const { return shift >= 64 ? 0 : hash >> shift; }
  // About one bucket per row, by the high bits of the hash.
  void index() {
    int bits = 0;
    while (bits < 30 && (size_t{1} << bits) < added.size())
      ++bits;
    shift = 64 - bits;
    buckets.assign((size_t{1} << bits) + 1, 0);
    for (const Row& r : added)
      ++buckets[bucketOf(r.hash) + 1];
    for (size_t b = 1; b < buckets.size(); ++b)
      buckets[b] += buckets[b - 1];
    rows = std::make_unique_for_overwrite<Row[]>(added.size());
    std::vector<uint32_t> next(buckets.begin(), buckets.end() - 1);
    for (const Row& r : added)
      rows[next[bucketOf(r.hash)]++] = r;
  }
  // The (category key, value key) pairs of the code's tags, in the order of adding.
  void keysOf(std::string_view code, std::vector<int64_t>& out) const {
    out.clear();
    const size_t h = std::hash<std::string_view>()(code);
    const size_t b = bucketOf(h);
    for (uint32_t i = buckets[b]; i < buckets[b + 1]; ++i) {
      const Row& r = rows[i];
      if (r.hash != h || std::string_view(codes).substr(r.offset, r.length) != code)
        continue;
      out.push_back(r.category);
      out.push_back(r.value);
    }
  }
};

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct KeysHash {
  size_t operator()(const std::vector<int64_t>& v) const {
    size_t h = v.size();
    for (int64_t x : v)
      h = h * 1000003u ^ std::hash<int64_t>()(x);
    return h;
  }
};

// The found state as far as the stored number alone decides it: 0 is no date, and an integer yyyymmdd from
// 1900 with month 1-12 and day 1-28 is always a valid date after the start of the count (found). Any other
// value is left to the exact test (2).
int8_t certainFound(int64_t stored) {
  if (stored == 0)
    return 0;
  const int64_t month = stored / 100 % 100, day = stored % 100;
  if (stored >= 19000101 && stored <= 99999999 && month >= 1 && month <= 12 && day >= 1 && day <= 28)
    return 1;
  return 2;
}

}  // namespace

// A compact copy of what the cheapest tests read of every cache (type, size, status, found state, tags),
// kept by the filter between passes while the database is unchanged. A pass over the whole database is a walk
// over these small rows, and only the caches that may pass are read in full.
struct TGeoFilter::TCompactTable {
  struct Row {
    int64_t key;
    uint32_t type;  // into texts
    uint32_t size;
    uint32_t tags;  // into tagSets
    int32_t status;
    int8_t found;  // certainFound
  };
  std::vector<Row> rows;                      // in key order
  std::vector<std::string> texts;             // the distinct stored types and sizes, as the record reads them
  std::vector<std::vector<int64_t>> tagSets;  // (category key, value key) pairs; [0] no tags
  std::unordered_map<int64_t, std::string> categories;  // every category's text
  std::unordered_map<int64_t, std::string> values;      // value texts, read when first needed

  // Still what the database holds: the same connection, no change by it or by another one since the read,
  // and no transaction open (one that is rolled back would take its changes along unseen).
  bool current(TSQLiteDatabase& db) {
    return read_ && sqlite3_get_autocommit(db.DB()) && *read_ == stateOf(db, false);
  }

  void read(TSQLiteDatabase& db) {
    // Taken before reading, so that a change made meanwhile by another connection shows at the next pass.
    const State before = stateOf(db, sqlite3_get_autocommit(db.DB()) != 0);
    read_.reset();
    rows.clear();
    texts.clear();
    tagSets.assign(1, {});
    categories.clear();
    values.clear();
    // Sized ahead: growing these vectors copied them several times over.
    TagsByCode byCode;
    byCode.added.reserve(
        static_cast<size_t>(std::max<int64_t>(0, db.GetTableValue("SELECT count(*) FROM geotag"))));
    byCode.codes.reserve(byCode.added.capacity() * 8);
    rows.reserve(
        static_cast<size_t>(std::max<int64_t>(0, db.GetTableValue("SELECT count(*) FROM geocache"))));
    for (auto t = db.GetTable("SELECT id, ptrkat, ptrvalue FROM geotag"); !t->Eof(); t->Next()) {
      int bytes = 0;
      const auto* code = static_cast<const char*>(t->FieldAsBlobPtr(0, bytes));
      byCode.add(std::string_view(code ? code : "", static_cast<size_t>(bytes)), t->FieldAsInteger(1),
                 t->FieldAsInteger(2));
    }
    byCode.index();
    for (auto t = db.GetTable("SELECT key, value FROM geotagcategory"); !t->Eof(); t->Next())
      categories[t->FieldAsInteger(0)] = t->FieldAsString(1);
    // Found by the bytes as the statement holds them (the same bytes FieldAsString copies), without a copy.
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> textIds;
    auto textId = [&](const TSQLiteTable& t, unsigned column) {
      int bytes = 0;
      const auto* p = static_cast<const char*>(t.FieldAsBlobPtr(column, bytes));
      const std::string_view text(p ? p : "", static_cast<size_t>(bytes));
      if (auto it = textIds.find(text); it != textIds.end())
        return it->second;
      texts.emplace_back(text);
      return textIds.emplace(text, static_cast<uint32_t>(texts.size() - 1)).first->second;
    };
    std::unordered_map<std::vector<int64_t>, uint32_t, KeysHash> setIds;
    std::vector<int64_t> pairs;
    // Read as the record reads them (FieldAsString, FieldAsInteger), so that each test sees the same value.
    for (auto t = db.GetTable(
             "SELECT key, cachetype, cachesize, cachestatus, dtfound, id FROM geocache ORDER BY key");
         !t->Eof(); t->Next()) {
      Row r;
      r.key = t->FieldAsInteger(0);
      r.type = textId(*t, 1);
      r.size = textId(*t, 2);
      r.status = static_cast<int32_t>(t->FieldAsInteger(3));
      r.found = certainFound(t->FieldAsInteger(4));
      // By the stored code, as the tag rows name it (the record trims it).
      int bytes = 0;
      const auto* code = static_cast<const char*>(t->FieldAsBlobPtr(5, bytes));
      byCode.keysOf(std::string_view(code ? code : "", static_cast<size_t>(bytes)), pairs);
      r.tags = 0;
      if (!pairs.empty()) {
        auto [it, added] = setIds.try_emplace(pairs, static_cast<uint32_t>(tagSets.size()));
        if (added)
          tagSets.push_back(pairs);
        r.tags = it->second;
      }
      rows.push_back(r);
    }
    if (sqlite3_get_autocommit(db.DB()))
      read_ = before;
  }

  // "category=value" of each pair.
  void linesOf(TSQLiteDatabase& db, const std::vector<int64_t>& pairs, std::vector<std::string>& out) {
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      auto v = values.find(pairs[i + 1]);
      if (v == values.end()) {
        db.AddParamInt(":v", pairs[i + 1]);
        v = values.emplace(pairs[i + 1], db.GetTableString("SELECT value FROM geotagvalue WHERE key=:v"))
                .first;
      }
      out.push_back(categories[pairs[i]] + "=" + v->second);
    }
  }

 private:
  struct State {
    TSQLiteDB handle = nullptr;
    int64_t mark = 0;
    int64_t changes = 0;
    int64_t data = 0;
    int64_t schema = 0;
    bool operator==(const State&) const = default;
  };
  // A connection opened later may get the same handle and counters: its mark (kept in its temporary schema,
  // which ends with it) tells it apart. Marked when asked; 0 for a connection without a mark.
  static int64_t markOf(TSQLiteDatabase& db, bool mark) {
    if (db.GetTableValue("SELECT count(*) FROM temp.sqlite_master WHERE name='hx_filter_mark'") == 0) {
      if (!mark)
        return 0;
      static int64_t marks = 0;
      db.ExecSQL("CREATE TEMP TABLE hx_filter_mark (mark INTEGER)");
      db.AddParamInt(":mark", ++marks);
      db.ExecSQL("INSERT INTO temp.hx_filter_mark VALUES (:mark)");
    }
    return db.GetTableValue("SELECT mark FROM temp.hx_filter_mark");
  }
  static State stateOf(TSQLiteDatabase& db, bool mark) {
    const int64_t m = markOf(db, mark);
    return {db.DB(), m, db.TotalChanges(), db.GetTableValue("PRAGMA data_version"),
            db.GetTableValue("PRAGMA schema_version")};
  }
  std::optional<State> read_;
};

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
  return (fs::path(DataDir()) / (name + fext)).string();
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
  return p.string();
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

int64_t TGeoFilter::FilterDatabase(const std::function<void(TGeo&)>& onMatch) {
  TSQLiteDatabase& db = GeoDB();
  // A tag condition in the pre-selection is a sub-query per row: worth it for the few rows an index finds
  // (a distance, a polygon), not over the whole database, where the tags are known beforehand.
  std::vector<TSQliteParam> scratch;
  const bool driven = !buildDriver(scratch).empty();
  TFilterQuery q;
  buildQuery(false, q.where, &q.params, driven);

  // The categories the tag conditions name; a test never reads other ones.
  std::vector<std::pair<std::string, std::string>> named;  // parameter, category
  {
    std::string category, mask;
    for (const auto* list : {&ftaghave, &ftagnothave})
      for (const std::string& line : *list)
        if (splitTagLine(line, category, mask))
          named.emplace_back(":c" + std::to_string(named.size()), category);
  }
  std::string categories;
  for (const auto& [name, value] : named)
    categories +=
        (categories.empty() ? "" : " OR ") + std::string("geotagcategory.value=") + name + " COLLATE NOCASE";
  auto bindCategories = [&] {
    for (const auto& [name, value] : named)
      db.AddParamText(name, value);
  };

  // The caches that may pass, in key order, collected once; every statement below walks just them in key
  // order (an ordered IN list of row ids), so that each row finds its waypoints and tags at the head of their
  // statements (a merge: no per-row query). No statement of the pass writes, so the compact table stays
  // current.
  std::vector<int64_t> kept;
  std::string where;  // what the statement of the records tests beyond the list
  // Without an index to start from, the compact table decides the cheap tests for every cache; the index of
  // each kept cache's tags among the pass's distinct tag sets.
  TCompactTable* table = nullptr;
  std::vector<uint32_t> keptTags;
  std::vector<std::vector<int64_t>> tagSets;  // restricted to the named categories
  std::vector<int8_t> tagVerdicts;            // per tag set: -1 not known yet, else the tag test's result
  TagConditions conditions = tagConditions();
  TGeo geo;
  std::vector<std::string> tags;
  if (driven) {
    // Status, found, type and size are decided by SQLite on the row's own columns: a row that fails them is
    // never handed over, nor are its waypoints and tags. They come first: SQLite tests the terms in order,
    // and the pre-selection's may be sub-queries.
    const std::string checks = buildRowChecks(db, q.params);
    if (!checks.empty())
      q.where = " WHERE" + checks.substr(4) + (q.where.empty() ? "" : " AND (" + q.where.substr(7) + ")");
    const std::string driver = buildDriver(q.params);
    q.Bind(db);
    for (auto t = db.GetTable("SELECT key FROM geocache" +
                              (q.where.empty() ? std::string(" WHERE") : q.where + " AND") +
                              " geocache.key IN (" + driver + ") ORDER BY geocache.key");
         !t->Eof(); t->Next())
      kept.push_back(t->FieldAsInteger(0));
  } else {
    table = compact_ ? compact_.get() : (compact_ = std::make_unique<TCompactTable>()).get();
    if (!table->current(db))
      table->read(db);
    std::vector<char> typeOk(table->texts.size()), sizeOk(table->texts.size());
    for (size_t i = 0; i < table->texts.size(); ++i) {
      typeOk[i] = typePass(table->texts[i]);
      sizeOk[i] = sizePass(table->texts[i]);
    }
    std::vector<uint32_t> setOf(table->tagSets.size(), 0);
    if (!named.empty()) {
      std::set<int64_t> namedKeys;
      bindCategories();
      for (auto t = db.GetTable("SELECT key FROM geotagcategory WHERE " + categories); !t->Eof(); t->Next())
        namedKeys.insert(t->FieldAsInteger(0));
      std::unordered_map<std::vector<int64_t>, uint32_t, KeysHash> ids;
      std::vector<int64_t> pairs;
      for (size_t s = 0; s < table->tagSets.size(); ++s) {
        pairs.clear();
        const std::vector<int64_t>& all = table->tagSets[s];
        for (size_t i = 0; i + 1 < all.size(); i += 2)
          if (namedKeys.count(all[i])) {
            pairs.push_back(all[i]);
            pairs.push_back(all[i + 1]);
          }
        auto [it, added] = ids.try_emplace(pairs, static_cast<uint32_t>(tagSets.size()));
        if (added)
          tagSets.push_back(pairs);
        setOf[s] = it->second;
      }
      tagVerdicts.assign(tagSets.size(), -1);
    }
    // The tag test depends on the tags alone, so a tag set's result serves every cache that has it. It is
    // taken ahead of the record's other tests only when no mask can raise an error; otherwise it stays
    // last, where such an error belongs.
    bool early = !tagVerdicts.empty();
    for (const auto* list : {&conditions.have, &conditions.notHave})
      for (const TagCondition& c : *list)
        early = early && TFileMask::IsValid(c.mask);
    auto tagsFail = [&](uint32_t set) {
      int8_t& v = tagVerdicts[set];
      if (v < 0) {
        tags.clear();
        table->linesOf(db, tagSets[set], tags);
        Extras x;
        x.tags = &tags;
        x.conditions = &conditions;
        v = tagsMatch(geo, &x) ? 1 : 0;
      }
      return v == 0;
    };
    const bool typeTested = isTri(ftypekind);
    for (const TCompactTable::Row& r : table->rows) {
      if ((typeTested && !typeOk[r.type]) || !sizeOk[r.size] || !statusPass(r.status) ||
          (isTri(ffound) && r.found != 2 && !triPass(ffound, r.found == 1)) ||
          (early && tagsFail(setOf[r.tags])))
        continue;
      kept.push_back(r.key);
      keptTags.push_back(setOf[r.tags]);
    }
    if (!q.where.empty())
      where = " AND (" + q.where.substr(7) + ")";
  }
  std::string keyList = "[";
  for (int64_t k : kept)
    keyList += (keyList.size() > 1 ? "," : "") + std::to_string(k);
  keyList += "]";
  const std::string inKept = " WHERE geocache.key IN (SELECT value FROM json_each(:hx_kept))";
  auto bindKept = [&] { db.AddParamText(":hx_kept", keyList); };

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
    bindKept();
    wptTab = db.GetTable(
        "SELECT waypoint.*, geocache.key AS hx_cachekey, waypoint.prefixid IS NULL AS "
        "hx_noprefix FROM geocache CROSS JOIN waypoint ON waypoint.id=geocache.id" +
        inKept + " ORDER BY geocache.key");
    wptKeyCol = static_cast<unsigned>(wptTab->FieldIndex("hx_cachekey"));
    wptNoPrefixCol = static_cast<unsigned>(wptTab->FieldIndex("hx_noprefix"));
    if (!wptTab->Eof())
      wptCols.emplace(*wptTab);
  }

  std::unique_ptr<TSQLiteTable> tagTab;
  if (!named.empty() && driven) {
    bindCategories();
    bindKept();
    tagTab = db.GetTable(
        "SELECT geocache.key, geotagcategory.value, geotagvalue.value FROM geocache"
        " CROSS JOIN geotag ON geotag.id=geocache.id"
        " CROSS JOIN geotagcategory ON geotagcategory.key=geotag.ptrkat"
        " CROSS JOIN geotagvalue ON geotagvalue.key=geotag.ptrvalue" +
        inKept + " AND geotagcategory.key IN (SELECT key FROM geotagcategory WHERE " + categories +
        ") ORDER BY geocache.key");
  }

  bindKept();
  if (!where.empty())
    q.Bind(db);
  auto tab = db.GetTable("SELECT * FROM geocache" + inKept + where + " ORDER BY geocache.key");
  std::optional<TGeoColumns> geoCols;
  if (!tab->Eof())
    geoCols.emplace(*tab);
  TOwnedList<TWpt> wpts;
  struct Slot {
    bool noPrefix;
    std::unique_ptr<TWpt> wpt;
  };
  std::vector<Slot> slots;
  size_t next = 0;  // into kept
  int64_t count = 0;
  for (; !tab->Eof(); tab->Next()) {
    geo.LoadCurrent(*tab, *geoCols);
    const int64_t key = geo.Key();
    Extras extras;
    extras.conditions = &conditions;
    int8_t* verdict = nullptr;
    if (!tagVerdicts.empty()) {
      // The pre-selection may have dropped some of the kept caches.
      while (next < kept.size() && kept[next] < key)
        ++next;
      verdict = &tagVerdicts[keptTags.at(next)];
      if (*verdict >= 0) {
        extras.tagVerdict = *verdict == 1;
      } else {
        tags.clear();
        table->linesOf(db, tagSets[keptTags[next]], tags);
        extras.tags = &tags;
      }
    }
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
      for (Slot& s : slots)
        wpts.Add(std::move(s.wpt));
      extras.wpts = &wpts;
    }
    if (tagTab) {
      tags.clear();
      while (!tagTab->Eof() && tagTab->FieldAsInteger(0) < key)
        tagTab->Next();
      for (; !tagTab->Eof() && tagTab->FieldAsInteger(0) == key; tagTab->Next())
        tags.push_back(tagTab->FieldAsString(1) + "=" + tagTab->FieldAsString(2));
      extras.tags = &tags;
    }
    const bool pass = filterGeo(geo, &extras);
    if (verdict && extras.tagResult)
      *verdict = *extras.tagResult ? 1 : 0;
    if (pass) {
      ++count;
      if (onMatch)
        onMatch(geo);
    }
  }
  return count;
}

}  // namespace hx

/*
 * Turns JSON answers of the geocaching API into stored caches, waypoints, logs, tags and listings.
 * ImportCaches parses one answer, drops entries that were not asked for and hands each remaining
 * one to ImportOneCache, which stores the cache first and then its tags, note waypoints, listing,
 * attributes, logs and waypoints. ImportStatus is the short path that writes only name, type,
 * status and the premium tag. Both strike what they handled from the caller's list of asked codes,
 * so what is left there was not delivered. Members that are missing or of the wrong type read as
 * empty, 0 or false, and mostly leave the stored value alone. Counters and warnings collect in the
 * caller's TInfoStats.
 */
#include "services/gclive/gcliveimport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "core/coord/gpscoord.h"
#include "core/db/dbcountry.h"
#include "core/db/murmurhash2.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/attrunit.h"
#include "core/geo/geo.h"
#include "core/geo/geolog.h"
#include "core/geo/importtags.h"
#include "core/geo/vocabulary.h"
#include "core/geo/wpt.h"
#include "core/util/codes.h"
#include "core/util/dates.h"
#include "core/util/htmlentities.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "services/gclive/gclivejson.h"
#include "services/import/importinfo.h"

namespace hx {

// Has no listing texts, attributes or additional waypoints; ImportOneCache skips those parts when
// the members are absent, so a basic import leaves the stored ones as they are.
const char* const kGcliveBasicFields =
    "referenceCode,name,ownerAlias,owner.username,geocacheType,geocacheSize,difficulty,terrain,status,"
    "placedDate,"
    "postedCoordinates,location,ownerCode,isPremiumOnly,favoritePoints,publishedDate,lastVisitedDate,"
    "userData,"
    "images,userWaypoints,geocachelogs[geocacheCode,isArchived,referenceCode,loggedDate,geocacheLogType.id,"
    "owner."
    "username,ownerCode,text]";
// More than a field list: it ends with its own expand parameter, so in a query it has to stand as
// the value of the fields parameter, and further parameters have to follow with "&".
const char* const kGcliveFullFields =
    "referenceCode,name,ownerAlias,owner.username,geocacheType,geocacheSize,difficulty,terrain,status,"
    "placedDate,"
    "postedCoordinates,location,ownerCode,isPremiumOnly,favoritePoints,publishedDate,lastVisitedDate,"
    "userData,"
    "images,userWaypoints,geocachelogs[geocacheCode,isArchived,referenceCode,loggedDate,geocacheLogType.id,"
    "owner."
    "username,ownerCode,text],longDescription,containsHtml,shortDescription,hints,attributes,"
    "additionalWaypoints"
    "&expand=images:30,userWaypoints:1,geocachelogs:10";

namespace {

using json = nlohmann::json;

// A member by dotted path; null when absent.
const json& at(const json& o, const char* path) {
  // Static because a reference to it is returned. Otherwise the result points into the document
  // passed in, which must outlive it.
  static const json null;
  const json* p = &o;
  std::string_view rest = path;
  while (!rest.empty()) {
    size_t dot = rest.find('.');
    std::string key(rest.substr(0, dot));
    // Only objects are descended into: an array or a plain value in the middle of the path gives
    // null instead of an exception from find.
    if (!p->is_object())
      return null;
    auto it = p->find(key);
    if (it == p->end())
      return null;
    p = &*it;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return *p;
}

// A text member; a member of another type counts as missing (a code of 12 is no code).
std::string str(const json& o, const char* path) {
  const json& v = at(o, path);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// A number member as text ("1.5"); a member of another type counts as missing (a difficulty "hard" is none).
std::string numText(const json& o, const char* path) {
  const json& v = at(o, path);
  // Whole numbers are printed as integers, not by way of double, which would lose digits above
  // 2^53.
  if (v.is_number_integer())
    return v.is_number_unsigned() ? std::to_string(v.get<uint64_t>()) : std::to_string(v.get<int64_t>());
  if (v.is_number())
    return FloatToStr(v.get<double>(), TFormatSettings::Invariant());
  return "";
}

// Whether the code is one of the request's (letter case aside).
bool isAsked(const std::vector<std::string>& codes, const std::string& code) {
  return std::any_of(codes.begin(), codes.end(), [&](const std::string& c) { return SameText(c, code); });
}

// A missing member, null or a text gives 0. The callers take 0 as "not given", so a real 0 cannot
// be told from an absent value.
double num(const json& o, const char* path) {
  const json& v = at(o, path);
  return v.is_number() ? v.get<double>() : 0;
}

// A whole number of the answer for an id or a count: 0 when it is no number or lies outside the type's range
// (converting such a value is undefined; no id or count of the service is that large).
template <class Int>
Int whole(const json& o, const char* path) {
  const double v = num(o, path);
  // The minimum is a power of two and exact as a double. The int64_t maximum is not and would
  // round up to 2^63, so the upper bound is the negated minimum, itself excluded.
  const double low = static_cast<double>(std::numeric_limits<Int>::min());
  const double high = -low;  // 2^31 or 2^63, the first value above the range
  return v >= low && v < high ? static_cast<Int>(v) : 0;
}

// Only a JSON true counts; a missing member, the number 1 or the text "true" is false.
bool flag(const json& o, const char* path) {
  const json& v = at(o, path);
  return v.is_boolean() && v.get<bool>();
}

// Makes every line break CR LF. An existing CR LF pair is taken as one break, so "a\r\nb" stays
// unchanged, while a lone CR or LF gains its partner.
std::string crlf(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < s.size() && s[i + 1] == '\n')
        ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The stored form of an API text: entities decoded, control characters dropped, CRLF line breaks.
std::string clean(const std::string& s, bool trim = true) {
  // Decoding comes first so that characters written as entities also pass through the control
  // character and line break steps below.
  std::string t = HtmlEntityDecode(s);
  FixChar2(t);
  t = crlf(t);
  return trim ? Trim(t) : t;
}

// The decimal id behind a code: the two-letter prefix is cut off and the rest converted by id2num.
// Codes under three characters and results of 0 or less give an empty text, which callers treat as
// no id.
std::string idOf(const std::string& code) {
  if (code.size() < 3)
    return "";
  int64_t n = id2num(code.substr(2));
  return n > 0 ? std::to_string(n) : "";
}

// Equal within 0.00001 degree, about a metre of latitude, so rounding differences do not count as
// a change.
bool sameCoord(long double a, long double b) {
  return std::abs(static_cast<double>(a - b)) < 1e-5;
}

// Stores the owner's additional waypoints. The waypoint code is the prefix plus the cache code
// without its first two characters: prefix "PK" and cache GC12345 give PK12345. A new one gets
// flag bit 0, which lets it pass the check for the user's own waypoints below.
void importWaypoints(TInfoStats& info, const json& list, TGeo& geo, const std::string& code) {
  for (const json& w : list) {
    std::string prefix = str(w, "prefix").substr(0, 2);
    std::string name = clean(str(w, "name"));
    TWpt wpt;
    // The min keeps substr from throwing when the cache code is shorter than two characters.
    wpt.LoadByIDEx(prefix + code.substr(std::min<size_t>(2, code.size())), name);
    if (wpt.Key() == 0) {
      wpt.SetDefault();
      wpt.SetFlags(1);
      ++info.wpcountadd;
    }
    wpt.SetParentID(code);
    wpt.SetPrefixID(prefix);
    wpt.SetName(name);
    // The user's own waypoints (bit 0 clear) are never touched.
    if ((wpt.Flags() & 1) == 0)
      continue;
    double lat = num(w, "coordinates.latitude"), lon = num(w, "coordinates.longitude");
    // Absent coordinates read as 0 and keep the stored ones, so a waypoint whose position the
    // answer withholds does not lose it.
    if (lat != 0)
      wpt.SetLatNum(lat);
    if (lon != 0)
      wpt.SetLonNum(lon);
    wpt.SetDescription(clean(str(w, "description")));
    wpt.SetWptType(NormalizeWptType(str(w, "typeName")));
    wpt.SetUpdated(NowLocal());
    wpt.Save();
    ++info.wpcount;
  }
  (void)geo;
}

// Keeps the user's corrected coordinates as a waypoint with prefix F0, so GC12345 gets F012345.
// Nothing is written when either coordinate is missing or the cache already has this correction.
void correctedCoordinates(TInfoStats& info, const json& o, TGeo& geo, const std::string& code) {
  double lat = num(o, "userData.correctedCoordinates.latitude");
  double lon = num(o, "userData.correctedCoordinates.longitude");
  if (lat == 0 || lon == 0)
    return;
  if (sameCoord(geo.CorrectedLatNum(), lat) && sameCoord(geo.CorrectedLonNum(), lon))
    return;
  TWpt wpt;
  wpt.LoadByIDEx("F0" + code.substr(std::min<size_t>(2, code.size())), "Coordinates Override");
  if (wpt.Key() == 0) {
    // The defaults name a waypoint "Final": this one is the user's correction, not the owner's final.
    wpt.SetDefault();
    wpt.SetName("Coordinates Override");
    wpt.SetFlags(2);
    ++info.wpcountadd;
  }
  wpt.SetParentID(code);
  wpt.SetPrefixID("F0");
  if (wpt.Name().empty())
    wpt.SetName("Coordinates Override");
  // A stored waypoint with bits 0 and 1 both clear and a position of its own is left alone. One
  // without a position is filled in, and a new one passes because it was just given flag 2.
  if ((wpt.Flags() & 3) == 0 && !(wpt.LatNum() == 0 && wpt.LonNum() == 0))
    return;
  wpt.SetLatNum(lat);
  wpt.SetLonNum(lon);
  wpt.SetFlags(2);
  wpt.SetWptType("Final Location");
  wpt.SetUpdated(NowLocal());
  wpt.Save();
  ++info.wpcount;
}

// The placeholders saved in this run and not imported yet, by upper-case code.
std::set<std::string>& placeholders() {
  static std::set<std::string> codes;
  return codes;
}

}  // namespace

// Remembers a row saved ahead of its import. ImportOneCache then finds the cache already stored,
// but still counts it as added and removes the mark, so a second import of the same code counts as
// an update.
void MarkPlaceholder(const std::string& code) {
  placeholders().insert(UpperCase(code));
}

// Reads an API date into days with the time as fraction; 0 means unreadable. A date alone gives
// midnight, and a time needs at least hours and minutes. An invalid time is dropped and the date
// kept. "2024-05-01T00:30:00+02:00" gives 22:30 on 30 April.
double ApiDateTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, used = 0;
  double s = 0;
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%n", &y, &mo, &d, &h, &mi, &s, &used);
  if (n < 3)
    return 0;
  TDateTime date, time = 0;
  if (!TryEncodeDate(y, mo, d, date))
    return 0;
  // Seconds outside a minute ("1e999", "nan") make the time unreadable, like any other time out of range.
  if (n >= 5 && s >= 0 && s < 60) {
    int sec = static_cast<int>(s);
    // Rounding can reach a full second: 59.9996 gives 1000 ms, which is held at 999 because
    // TryEncodeTime gets the seconds separately.
    int ms = static_cast<int>((s - sec) * 1000 + 0.5);
    if (ms > 999)
      ms = 999;
    if (!TryEncodeTime(h, mi, sec, ms, time))
      time = 0;
  }
  // A time written with its offset from UTC ("+02:00", "-0500") is read as UTC, as "Z" and no offset are.
  if (n == 6 && used > 0 && (text[used] == '+' || text[used] == '-')) {
    // The sign was already read from text[used], so only digits follow. "0500" fails the colon
    // form after one number and is read by the second pattern, which also accepts hours alone.
    int oh = 0, om = 0;
    const char* rest = text.c_str() + used + 1;
    if (std::sscanf(rest, "%2d:%2d", &oh, &om) == 2 || std::sscanf(rest, "%2d%2d", &oh, &om) >= 1) {
      const double offset = (oh * 60 + om) / 1440.0;
      return date + time + (text[used] == '+' ? -offset : offset);
    }
  }
  return date + time;
}

// The text behind the coordinates of a note line. It counts dots and commas and cuts at the first
// blank after the second one: in "N 50 05.123 E 014 25.456 Parking" that is the blank after 456,
// leaving "Parking". With fewer separators or no such blank the result is empty.
std::string GetAfterCoord(const std::string& line) {
  int seps = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (seps >= 2 && (c == ' ' || c == '\t'))
      return Trim(line.substr(i + 1));
    if (c == ',' || c == '.')
      ++seps;
  }
  return "";
}

// Makes a waypoint of each line of the personal note that parses as coordinates, if the setting
// allows it. The line number counts from 0 and includes empty and unreadable lines, so inserting a
// line above shifts the codes of those below.
void note2wpt(TInfoStats& info, const std::string& note, const std::string& code) {
  if (!ConfigRec().importnotewp || code.size() < 3)
    return;
  TSQLiteDatabase& db = GeoDB();
  std::vector<std::string> written;
  size_t pos = 0;
  for (int lineNo = 0; pos <= note.size(); ++lineNo) {
    size_t end = note.find('\n', pos);
    std::string line = Trim(note.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    // Going one past the end finishes the loop after the last line, even when that line has no
    // line break.
    pos = end == std::string::npos ? note.size() + 1 : end + 1;
    long double x = 0, y = 0;
    if (line.empty() || !ParseWgsStr(line, x, y))
      continue;
    db.AddParamText(":id", code);
    db.AddParamFloat(":x", static_cast<double>(x));
    db.AddParamFloat(":y", static_cast<double>(y));
    // A waypoint of this cache at exactly this point already exists, under whatever code, so
    // importing the same note again adds nothing.
    if (db.GetTableValue("SELECT count(*) FROM waypoint WHERE (id=:id) AND (x=:x) AND (y=:y) LIMIT 1") > 0)
      continue;
    std::string after = GetAfterCoord(line);
    std::string name = after.substr(0, after.find(' '));
    std::string wcode = code;
    wcode[0] = 'N';
    wcode[1] = std::to_string(lineNo)[0];
    // Lines 1 and 10-19 share a code: the first one written keeps it.
    if (std::find(written.begin(), written.end(), wcode) != written.end()) {
      info.AddWarning(code + ": " + _("note line skipped, its waypoint code is taken:") + " " + line);
      continue;
    }
    written.push_back(wcode);
    TWpt wpt;
    wpt.LoadByIDEx(wcode, name);
    if (wpt.Key() == 0) {
      wpt.SetDefault();
      wpt.SetFlags(2);
      ++info.wpcountadd;
    }
    wpt.SetPrefixID(wcode.substr(0, 2));
    wpt.SetParentID(code);
    wpt.SetName(name);
    // As with corrected coordinates, a waypoint with both low bits clear and a position of its own
    // is not overwritten.
    if ((wpt.Flags() & 3) != 0 || (wpt.LatNum() == 0 && wpt.LonNum() == 0)) {
      wpt.SetLatNum(x);
      wpt.SetLonNum(y);
      wpt.SetFlags(2);
      wpt.SetWptType("Final Location");
      wpt.SetUpdated(NowLocal());
      wpt.Save();
      ++info.wpcount;
    }
  }
}

// Stores the logs and, when a cache object is given, also takes the found date from the user's own
// logs. With a null cache it only stores. Returns true only when stopAtOwnFound ended the run
// early, which tells a caller that further logs are not needed.
bool ImportLogs(TInfoStats& info, const json& logs, TGeo* cache, int& counter, bool stopAtOwnFound) {
  if (!logs.is_array())
    return false;
  std::vector<std::string> owners;
  {
    // The setting may hold several names separated by commas; they are compared trimmed and in
    // lower case.
    std::string all = ConfigRec().gowner;
    size_t p = 0;
    while (p <= all.size()) {
      size_t c = all.find(',', p);
      std::string o = LowerCase(Trim(all.substr(p, c == std::string::npos ? std::string::npos : c - p)));
      if (!o.empty())
        owners.push_back(o);
      p = c == std::string::npos ? all.size() + 1 : c + 1;
    }
  }
  for (const json& l : logs) {
    std::string cacheCode = str(l, "geocacheCode");
    std::string logId = idOf(str(l, "referenceCode"));
    // An archived log is deleted from the store, and it neither counts nor serves as a found log.
    if (flag(l, "isArchived")) {
      if (!logId.empty()) {
        TGeoLog stored;
        stored.LoadByLogID(logId);
        if (stored.key() != 0)
          stored.Remove();
      }
      continue;
    }
    // The time of day is cut off: the log's date is a whole day, and the comparisons with the
    // cache's found date below rely on that.
    TDateTime date = std::floor(ApiDateTime(str(l, "loggedDate")));
    std::string type = GetLogTypeByID(whole<int>(l, "geocacheLogType.id"));
    std::string finder = clean(str(l, "owner.username"));
    std::string ownerCode = str(l, "ownerCode");
    std::string finderId = idOf(ownerCode);
    // A code that yields no number is kept as it is, so the finder still has an identifier.
    if (finderId.empty())
      finderId = ownerCode;
    std::string text = clean(str(l, "text"), false);
    if (!logId.empty() && !type.empty()) {
      // Day, type and text decide whether a log has changed. When LoadIfModified returns false,
      // the log is counted as ignored and not written.
      int64_t hash = MurmurHash2(geodate(date) + type + text);
      ++info.logcount;
      TGeoLog log;
      if (!log.LoadIfModified(logId, hash)) {
        ++info.logcountign;
      } else {
        if (log.key() == 0) {
          log.SetDefault();
          ++info.logcountadd;
        }
        log.SetLogID(logId);
        log.SetID(cacheCode);
        log.Setdate(date);
        log.Setlogtype(type);
        log.Setfinder(finder);
        log.SetFinderID(finderId);
        log.Settext(text);
        log.Save();
      }
    }
    if (!cache)
      continue;
    // The caller's object is reused and loaded again only when the log belongs to another cache
    // than the one before.
    if (cache->ID() != cacheCode)
      cache->LoadByGC(cacheCode);
    // A negative counter turns the progress display off, as ImportOneCache does.
    if (counter >= 0) {
      ++counter;
      Busy().BusyValue2(cacheCode + ": " + std::to_string(counter));
    }
    std::string lower = LowerCase(type);
    bool found = lower == "found it" || lower == "attended" || lower == "webcam photo taken";
    bool own = std::find(owners.begin(), owners.end(), LowerCase(Trim(finder))) != owners.end();
    // Found() may carry a time while date is a whole day, so a stored find on the same day with a
    // time also counts as later and is kept.
    if (!found || !own || cache->Key() == 0 || cache->Found() > date)
      continue;
    std::string t = GetLogTime(text);
    TDateTime time = t.empty() ? 0 : ReGeoTime(std::atoi(t.c_str()));
    // Writes the date if there is none yet, or adds the time read from the log text when the same
    // day is stored without one. An earlier stored find is left alone.
    if (cache->Found() == 0 || (std::floor(cache->Found()) == date && cache->FoundTime() == 0 && time != 0)) {
      cache->UpdateFound(date + time);
      ++info.othercount;
    }
    if (stopAtOwnFound)
      return true;
  }
  return false;
}

// Imports one cache object and returns its code through the parameter. The stored cache is loaded
// first and each setter is called only for usable values, so a sparse answer does not blank what
// is there; the author is the exception and is set each time.
void ImportOneCache(TInfoStats& info, const json& o, std::string& code) {
  Busy().BusyKind(_("Importing..."));
  code = str(o, "referenceCode");
  info.AddGClist(code);
  // An entry without a name is only listed and counted; no cache is created or changed for it.
  if (!o.contains("name")) {
    ++info.gccount;
    return;
  }
  TGeo geo;
  geo.LoadByGC(code);
  if (geo.Key() == 0) {
    geo.SetDefault();
    info.AddGCNewlist(code);
    ++info.gccountadd;
  } else if (placeholders().erase(UpperCase(code)) > 0) {
    ++info.gccountadd;  // already in the list of new codes
  }
  geo.SetID(code);
  const TConfigRec& cfg = ConfigRec();
  if (std::string s = clean(str(o, "name")); !s.empty())
    geo.SetName(s);
  std::string author = str(o, "ownerAlias");
  if (author.empty())
    author = str(o, "owner.username");
  geo.SetAuthor(clean(author));
  // Only 0 (also a missing or unreadable id) names nothing; any other id the tables lack is the unknown one.
  if (int id = whole<int>(o, "geocacheType.id"); id != 0)
    geo.SetCacheType(GetCacheTypeByID(id));
  if (int id = whole<int>(o, "geocacheSize.id"); id != 0)
    geo.SetSize(GetCacheSizeByID(id));
  if (std::string s = numText(o, "difficulty"); !s.empty())
    geo.SetDifficulty(s);
  if (std::string s = numText(o, "terrain"); !s.empty())
    geo.SetTerrain(s);
  std::string status = str(o, "status");
  // Active is stored as 0, Archived as 2 and any other status, such as Locked, as 1. An empty or
  // "Unpublished" status keeps the stored one.
  if (!status.empty() && status != "Unpublished")
    geo.SetCacheStatus(status == "Active" ? 0 : status == "Archived" ? 2 : 1);
  if (double d = ApiDateTime(str(o, "placedDate")); d != 0)
    geo.SetHidden(d);
  if (double v = num(o, "postedCoordinates.latitude"); v != 0)
    geo.SetLatNum(v);
  if (double v = num(o, "postedCoordinates.longitude"); v != 0)
    geo.SetLonNum(v);
  std::string country = str(o, "location.country"), state = str(o, "location.state");
  // The answer may carry the word "null" as text; it is treated as empty so that the lookup by id
  // below can still supply a name.
  if (country == "null")
    country.clear();
  if (state == "null")
    state.clear();
  if (country.empty() && num(o, "location.countryId") > 0)
    country = GetCountryByID(whole<int>(o, "location.countryId"));
  if (state.empty() && num(o, "location.stateId") > 0)
    state = GetStateByID(whole<int>(o, "location.stateId"));
  // Country and state are written together, so a state without a country is dropped.
  if (!country.empty())
    geo.CountryState(clean(country), clean(state));
  if (std::string id = idOf(code); !id.empty())
    geo.SetCacheID(id);
  if (std::string id = idOf(str(o, "ownerCode")); !id.empty())
    geo.SetOwnerID(id);
  geo.SetUpdated(NowLocal());
  geo.Save();
  ++info.gccount;

  geo.TagReplace("import", "GC.API");
  if (status == "Locked")
    geo.TagReplace("locked", "X");
  else
    geo.TagClear("locked");

  TImportTags said;
  said.pmo = flag(o, "isPremiumOnly");
  said.favorites = whole<int64_t>(o, "favoritePoints");
  // "null": the user removed the note; nothing: the answer did not carry it.
  std::string note = HtmlEntityDecode(str(o, "userData.note"));
  if (note == "null")
    said.note = "";
  else if (!note.empty())
    said.note = note;

  std::string spoiler;
  if (const json& images = at(o, "images"); images.is_array()) {
    // Set as soon as the answer has an image array, even an empty one; without the array it stays
    // unset. That separates "no images" from "not told".
    std::vector<std::string>& lines = said.images.emplace();
    for (const json& img : images) {
      // Both are plain texts of the service: escaped, they stay text inside the HTML they go into.
      std::string url = HtmlAttributeEscaped(str(img, "url")),
                  desc = HtmlEscaped(clean(str(img, "description")));
      spoiler += "<p><a href=\"" + url + "\">" + desc + "</a><br><img src=\"" + url + "\">";
      lines.push_back("<a href=\"" + url + "\">" + desc + "</a>");
    }
  }
  TGeoTagWriter writer(geo);
  WriteImportTags(said, writer);
  if (said.note && !said.note->empty())
    note2wpt(info, note, code);

  // Only answers with the long description touch the listing. Its presence is tested, not its
  // content, so an empty description is still passed on.
  if (o.contains("longDescription")) {
    bool html = flag(o, "containsHtml");
    std::string longDesc = clean(str(o, "longDescription"));
    DelAddWpt(longDesc, html ? 1 : 0);
    if (cfg.importspoiler && !spoiler.empty())
      longDesc += "<p><hr><strong>Spoiler:</strong><br><!-- spoiler -->" + spoiler;
    std::string shortDesc = clean(str(o, "shortDescription"));
    std::string hint = clean(str(o, "hints"));
    // Asked before UpdateListing, since afterwards a new listing could not be told from an old
    // one.
    if (!geo.HaveListing())
      ++info.listcountadd;
    if (!geo.UpdateListing(longDesc, shortDesc, hint, html ? 1 : 0, html ? 1 : 0))
      ++info.listcountign;
    ++info.listcount;
  }

  if (const json& attrs = at(o, "attributes"); attrs.is_array()) {
    std::vector<std::string> icons;
    for (const json& a : attrs) {
      std::string id = numText(a, "id");
      if (id.empty())
        continue;
      // An attribute that is switched off is looked up by its negative id: 8 with isOn false
      // becomes "-8". Ids without an icon are left out.
      if (!flag(a, "isOn"))
        id = "-" + id;
      if (std::string icon = AttributeIDToIcon(id); !icon.empty())
        icons.push_back(icon);
    }
    geo.TagReplaceList("attribute", icons);
  }

  if (const json& logs = at(o, "geocacheLogs"); logs.is_array()) {
    // No progress display and no cache object: the logs are only stored here, without deriving a
    // found date. RefineLogs has to follow, because it trims the logs including those just added.
    int off = -1;
    ImportLogs(info, logs, nullptr, off, false);
    info.logcountdel += geo.RefineLogs(cfg.logcount, cfg.logown, cfg.logimp, cfg.savelog);
  }

  if (const json& wpts = at(o, "additionalWaypoints"); wpts.is_array())
    importWaypoints(info, wpts, geo, code);
  correctedCoordinates(info, o, geo, code);
}

// Imports one answer, a single object or an array, and returns how many caches were imported.
// Imported codes leave asked; the rest is reported as missing and added to ErrList. done runs on
// over several answers and total is the full count, so the progress covers the whole download.
int ImportCaches(TInfoStats& info, const std::string& answer, std::vector<std::string>& asked, int total,
                 int64_t& done) {
  IBusy& busy = Busy();
  busy.BusyKind(_("Importing..."));
  info.AddDetail("");
  info.AddDetail("Name: <b></b><br>");
  info.AddDetail("Type: Geocaching API<br>");
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> imported;
  int handled = 0, foreign = 0;
  // A listing answer gives only the caches it was asked for; a search (nothing asked) any it finds. A cache
  // without a code is none.
  const std::vector<std::string> request = asked;
  auto wanted = [&](const json& e) {
    const std::string code = str(e, "referenceCode");
    if (!code.empty() && (request.empty() || isAsked(request, code)))
      return true;
    ++foreign;
    return false;
  };
  auto take = [&](const std::string& code) {
    if (code.empty())
      return;
    imported.push_back(code);
    // Ignores letter case and removes repeated entries too, so a code asked for twice is not
    // reported missing.
    asked.erase(
        std::remove_if(asked.begin(), asked.end(), [&](const std::string& c) { return SameText(c, code); }),
        asked.end());
  };
  {
    // The guard lives for this block: all caches of the answer are written under one savepoint,
    // which ends before the summary below.
    TReleaseGuard savepoint(GeoDB(), "gclupdlisting");
    json j = ParseApiJson(answer);
    if (j.is_object()) {
      ++done;
      if (wanted(j)) {
        std::string code;
        ImportOneCache(info, j, code);
        take(code);
        ++handled;
      }
    } else if (j.is_array()) {
      for (const json& e : j) {
        busy.BusyValue2(std::to_string(info.gccount) + " - " + std::to_string(info.wpcount));
        ++done;
        busy.BusyProgress(static_cast<int>(done), total);
        // When the user cancels, the caches not reached stay in asked and so appear in the list of
        // missing ones below.
        if (busy.TestBusy())
          break;
        if (!wanted(e))
          continue;
        std::string code;
        ImportOneCache(info, e, code);
        take(code);
        ++handled;
      }
    }
  }
  if (foreign > 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, _("%d caches of the answer were not asked for and were ignored."),
                  foreign);
    info.AddWarning(buf);
  }
  if (!asked.empty()) {
    std::string list;
    for (const auto& c : asked)
      list += (list.empty() ? "" : ",") + c;
    info.AddWarning(_("Some caches has been ignored!"));
    info.AddDetail("Missing: " + HtmlEscaped(list) + "<br>");
    info.ErrList.insert(info.ErrList.end(), asked.begin(), asked.end());
  }
  info.AddDetail("<b>OK</b><br>");
  ++info.FileCount;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  info.AddDetail("Duration: " + FormatFloat("0.0", secs) + "s<p>");
  info.UpdList.insert(info.UpdList.end(), imported.begin(), imported.end());
  return handled;
}

// Updates name, type, status and premium tag from a status answer. The result counts every entry
// looked at, including those skipped for a missing status or an unrequested code; asked loses only
// the updated ones. An answer that is no array gives 0 and leaves asked untouched.
int ImportStatus(const std::string& answer, std::vector<std::string>& asked, int total, int64_t& done) {
  json j = ParseApiJson(answer);
  if (!j.is_array())
    return 0;
  IBusy& busy = Busy();
  int handled = 0;
  // Collected here so that the working list is refreshed only after the savepoint block has ended.
  std::vector<std::string> updated;
  const std::vector<std::string> request = asked;
  {
    TReleaseGuard savepoint(GeoDB(), "gclupdstatus");
    for (const json& e : j) {
      ++done;
      busy.BusyProgress(static_cast<int>(done), total);
      if (busy.TestBusy())
        break;
      ++handled;
      if (!e.is_object() || !e.contains("status"))
        continue;
      std::string code = str(e, "referenceCode"), status = str(e, "status");
      // Only the caches the request named are updated: the row would otherwise be made for any code.
      if (code.empty() || (!request.empty() && !isAsked(request, code)))
        continue;
      bool premium = flag(e, "isPremiumOnly");
      // The stored name, type and status are loaded: UpdateBasicInfo writes all three, and what the answer
      // leaves out (an empty name, no type, a premium-only cache's hidden status) must stay as stored.
      TGeo geo;
      geo.LoadByGC(code);
      geo.SetID(code);
      if (std::string name = clean(str(e, "name")); !name.empty())
        geo.SetName(name);
      if (int id = whole<int>(e, "geocacheType.id"); id > 0)
        geo.SetCacheType(GetCacheTypeByID(id));
      // For a premium-only cache "Unpublished" is no real status, so the stored one stays. For
      // others it counts as 1, like any status besides Active and Archived.
      if (!(premium && status == "Unpublished"))
        geo.SetCacheStatus(status == "Archived" ? 2 : status == "Active" ? 0 : 1);
      geo.SetUpdated(NowLocal());
      geo.UpdateBasicInfo();
      TImportTags said;
      said.pmo = premium;
      TGeoTagWriter writer(geo);
      WriteImportTags(said, writer);
      asked.erase(
          std::remove_if(asked.begin(), asked.end(), [&](const std::string& c) { return SameText(c, code); }),
          asked.end());
      updated.push_back(code);
    }
  }
  // The working list's lines of these caches show the new status; without a main window there is no list.
  if (ServiceSlot<IMainWindow>::current)
    for (const std::string& code : updated)
      MainWindow().ListUpdateID(code);
  return handled;
}

}  // namespace hx

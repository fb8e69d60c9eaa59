#pragma once

// GeoFilter: one filter set. It decides which caches, and which of their waypoints, enter the working list
// (FilterGeo, FilterWpt), narrows the database rows that can pass (SelectByFilter), and keeps itself in a
// named .hxf file. Criteria are tri-states: 0 the cache must not have the property, 1 it must, 2 ignored.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/coord/shapes.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/ownedlist.h"
#include "core/util/clock.h"

namespace hx {

class TGeo;
class TWpt;
class TMemIniFile;

// Names the scripts know from unit GeoFilter.
inline constexpr const char* fext = ".hxf";
inline constexpr const char* fstate = "state";
inline constexpr const char* ftype = "type";
inline constexpr const char* ftypes = "types";
inline constexpr const char* ftime = "time";
inline constexpr const char* fattr = "attr";
inline constexpr const char* fway = "waypoint";
inline constexpr const char* fwayi = "wptignore";
inline constexpr const char* fwayt = "wpttypes";
inline constexpr const char* fpoly = "poly";
inline constexpr const char* froute = "route";
inline constexpr const char* fpoints = "points";
inline constexpr const char* ftags = "tags";
inline constexpr const char* fpolydir = "/polygon";
inline constexpr const char* froutedir = "/route";
inline constexpr const char* fpointsdir = "/points";
inline constexpr const char* f_filterdefault = "Default";

// SaveToName refused the name: the error box was shown, and the command that asked ends without a further
// message (the silent abort of the caller's command).
class EFilterAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A sorted list of names that ignores letter case and duplicates (cache types, sizes, grades, waypoint
// types).
class TFilterStrings {
 public:
  // Keeps the first spelling of a name; a name equal to one present (ignoring case) is not added.
  void Add(const std::string& value);
  void Clear();
  void Assign(const std::vector<std::string>& values);
  bool Contains(std::string_view value) const;
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& operator[](int index) const { return items_.at(static_cast<size_t>(index)).text; }
  std::vector<std::string> Strings() const;
  // The string list's comma text: an item holding a blank, a comma or a double quote is quoted.
  std::string CommaText() const;
  // Clears and adds the items of a comma text (blanks outside quotes also separate, as the lists read it).
  void SetCommaText(std::string_view value);

 private:
  struct Item {
    std::string key;  // folded, the sort key
    std::string text;
  };
  std::vector<Item> items_;
};

// The comma text of a list of items, and its items.
std::string ToCommaText(const std::vector<std::string>& items);
std::vector<std::string> FromCommaText(std::string_view value);

// The main window's current reference point: latitude refx, longitude refy, and reflonglen, the kilometres
// of one degree of longitude there. The main window sets it whenever it changes its reference point.
struct TRefPoint {
  long double refx = 0;
  long double refy = 0;
  long double reflonglen = 0;
};
TRefPoint& MainRefPoint();

// The pre-selection as SQL with parameters: where is empty or " WHERE ..." with :fN placeholders.
struct TFilterQuery {
  std::string where;
  std::vector<TSQliteParam> params;
  // When set, a row of the query passes exactly when rowTest says so (it stands in for FilterGeo, knowing
  // what the query was made from); otherwise the rows still go through the exact test.
  std::function<bool(TGeo&)> rowTest = nullptr;
  // When set, a row whose key it refuses fails rowTest too, so a reader may pass over it unread. Called on
  // the reader's thread: it must only read what stays fixed while the query is in use.
  std::function<bool(int64_t)> keyTest = nullptr;
  // When known, the number of rows the pre-selection selects (else a reader counts them).
  int64_t rows = -1;
  // Queues the parameters on the connection for its next statement.
  void Bind(TSQLiteDatabase& db) const;
};

class TGeoFilter {
 public:
  TGeoFilter();
  ~TGeoFilter();
  TGeoFilter(const TGeoFilter&) = delete;
  TGeoFilter& operator=(const TGeoFilter&) = delete;

#define HX_FILTER_PROPERTY(Type, Name, field) \
  Type Name() const {                         \
    return field;                             \
  }                                           \
  void Set##Name(Type value) {                \
    field = value;                            \
  }

  const std::string& FilterFile() const {
    return ffilterfile;
  }
  const std::string& FilterName() const {
    return ffiltername;
  }
  HX_FILTER_PROPERTY(int, Archived, farchived)
  HX_FILTER_PROPERTY(int, Own, fown)
  HX_FILTER_PROPERTY(int, HaveWaypoint, fwaypoint)
  HX_FILTER_PROPERTY(int, Disabled, fdisabled)
  HX_FILTER_PROPERTY(int, IsFound, ffound)
  HX_FILTER_PROPERTY(int, FamilyIndex, FFamilyIndex)
  HX_FILTER_PROPERTY(const std::string&, FamilyPrefix, FFamilyPrefix)
  HX_FILTER_PROPERTY(int, TypeKind, ftypekind)
  TFilterStrings& TypeNames() {
    return FTypeNames;
  }
  HX_FILTER_PROPERTY(int, Created, fcreated)
  HX_FILTER_PROPERTY(TDateTime, CreatedDate, fcreateddate)
  HX_FILTER_PROPERTY(int, Updated, fupdated)
  HX_FILTER_PROPERTY(TDateTime, UpdatedDate, fupdateddate)
  HX_FILTER_PROPERTY(int, LastFound, flastfound)
  HX_FILTER_PROPERTY(TDateTime, LastFoundDate, flastfounddate)
  HX_FILTER_PROPERTY(int, Found, ffoundd)
  HX_FILTER_PROPERTY(TDateTime, FoundDate, ffoundddate)
  HX_FILTER_PROPERTY(int, DCreated, fdcreated)
  HX_FILTER_PROPERTY(int, DCreatedDays, fdcreateddays)
  HX_FILTER_PROPERTY(int, DUpdated, fdupdated)
  HX_FILTER_PROPERTY(int, DUpdatedDays, fdupdateddays)
  HX_FILTER_PROPERTY(int, DLastFound, fdlastfound)
  HX_FILTER_PROPERTY(int, DLastFoundDays, fdlastfounddays)
  HX_FILTER_PROPERTY(int, DFound, fdfound)
  HX_FILTER_PROPERTY(int, DFoundDays, fdfounddays)
  TFilterStrings& Container() {
    return FContainer;
  }
  TFilterStrings& Terrain() {
    return FTerrain;
  }
  TFilterStrings& Difficulty() {
    return FDifficulty;
  }
  HX_FILTER_PROPERTY(int, Distance, fdistance)
  HX_FILTER_PROPERTY(double, DistanceValue, fdistancevalue)
  HX_FILTER_PROPERTY(int, EmptyCoord, femptycoord)
  HX_FILTER_PROPERTY(int, InCountry, fincountry)
  HX_FILTER_PROPERTY(const std::string&, Country, fcountry)
  HX_FILTER_PROPERTY(int, InCountryState, finstate)
  HX_FILTER_PROPERTY(const std::string&, CountryState, fcountrystate)
  HX_FILTER_PROPERTY(int, WImported, fwimported)
  HX_FILTER_PROPERTY(int, WaypointHandling, FWaypointHandling)
  HX_FILTER_PROPERTY(int, WEmptyCoord, fwemptycoord)
  TFilterStrings& WIgnoreNames() {
    return FWIgnoreNames;
  }
  HX_FILTER_PROPERTY(bool, WPolyCoord, fwpolycoord)
  HX_FILTER_PROPERTY(int, WUpdated, fwupdated)
  HX_FILTER_PROPERTY(TDateTime, WUpdatedDate, fwupdateddate)
  HX_FILTER_PROPERTY(int, WDUpdated, fwdupdated)
  HX_FILTER_PROPERTY(int, WDUpdatedDays, fwdupdateddays)
  HX_FILTER_PROPERTY(int, HaveListing, fhavelisting)
  HX_FILTER_PROPERTY(int, HaveComment, fhavecomment)
  HX_FILTER_PROPERTY(int, HaveAttach, fhaveattach)
  HX_FILTER_PROPERTY(int, HaveFinal, fhavefinal)
  HX_FILTER_PROPERTY(int, WptKind, Fwptkind)
  TFilterStrings& WptNames() {
    return FWptNames;
  }
  HX_FILTER_PROPERTY(int, WptImported, fwptimported)
  HX_FILTER_PROPERTY(int, WptEmptyCoord, fwptemptycoord)
  HX_FILTER_PROPERTY(int, InPoly, finpoly)
  std::vector<std::string>& PolyName() {
    return fpolyname;
  }
  HX_FILTER_PROPERTY(bool, PolyCorrected, fpolycorrected)
  HX_FILTER_PROPERTY(int, InRoute, finroute)
  std::vector<std::string>& RouteName() {
    return froutename;
  }
  HX_FILTER_PROPERTY(bool, RouteCorrected, froutecorrected)
  HX_FILTER_PROPERTY(double, RouteDistance, froutedistance)
  HX_FILTER_PROPERTY(int, InPoints, finpoints)
  std::vector<std::string>& PointsName() {
    return fpointsname;
  }
  HX_FILTER_PROPERTY(bool, PointsCorrected, fpointscorrected)
  HX_FILTER_PROPERTY(double, PointsDistance, fpointsdistance)
  // Lines "category=mask".
  std::vector<std::string>& TagHave() {
    return ftaghave;
  }
  std::vector<std::string>& TagNotHave() {
    return ftagnothave;
  }
#undef HX_FILTER_PROPERTY

  // The loaded shapes, rebuilt from the name lists by every load.
  TListCoordList poly;
  TListCoordList route;
  TListCoordList points;

  // Every field at its default, the name "Default", no file, shapes rebuilt (empty). Needs no open database.
  void LoadDefault();
  // Rebuilds poly, route and points from the name lists (files below the data folder).
  void LoadShapes();

  // The exact tests. A malformed tag mask raises EMaskException.
  bool FilterGeo(TGeo& value);
  bool FilterWpt(TWpt& value);

  // The pre-selection: " WHERE ..." or empty. The text form quotes its texts (apostrophes doubled) for the
  // scripts; the list fill uses the parameter form.
  std::string SelectByFilter() const;
  TFilterQuery SelectByFilterQuery() const;

  // Runs the pre-selection on db (the cache database) and the exact test on every row it returns; onMatch
  // gets each passing cache (one record reused for every row) and must not change the caches' rows. What the
  // tests read beyond the row (waypoints, tags) is fetched in bulk beforehand. Returns the number of passing
  // caches.
  int64_t FilterDatabase(TSQLiteDatabase& db, const std::function<void(TGeo&)>& onMatch);
  // The same decision for a reader of its own (the list fill): the pass's cheap part runs now, and the query
  // selects the caches that may pass; its rowTest is the rest of the exact test for each of its rows. Both
  // hold on to this filter and are used before it changes.
  TFilterQuery PassingQuery(TSQLiteDatabase& db);

  // The file form.
  void LoadFromFile(const std::string& value);
  void SaveToFile(const std::string& value);
  void LoadFromName(const std::string& value);
  // Shows "Invalid name: %s" and raises EFilterAbort for a name that is not a valid file name.
  void SaveToName(const std::string& value);

  // <datadir>/<name>.hxf, or empty when the name is no plain file name. Both paths take the extension in the
  // case of the file there, as the listings do.
  static std::string FilterPath(const std::string& name);
  // <datadir>/<folder>/<name>.txt, or empty when a part of the name ("category\name") is no plain file name.
  static std::string ShapePath(const char* folder, const std::string& name);

 private:
  struct Extras;
  struct TagCondition;
  struct TagConditions;
  // The tag lines compiled (category, mask, comparison), lines without category left out.
  TagConditions tagConditions() const;
  struct NamedCategories;
  struct TPassState;
  struct TPassScratch;
  // The caches that may pass, found without reading whole records (SQL on their own columns, tags read beside
  // them).
  std::shared_ptr<TPassState> selectPass(TSQLiteDatabase& db);
  // The tags of the named categories of the rows in scratch, joined with them by code, and the tag sets'
  // results where no mask can raise an error.
  void readTags(TSQLiteDatabase& db, const NamedCategories& named, TPassScratch& w, TPassState& s);
  // The exact test of a record read for a pass: false for a cache the pass left out; wpts and tags, when
  // given, are the record's own, read in bulk.
  bool keptPasses(TPassState& s, TGeo& geo, TOwnedList<TWpt>* wpts, const std::vector<std::string>* tags);
  bool filterGeo(TGeo& value, Extras* extras);
  bool statusPass(int status) const;
  bool typePass(const std::string& cachetype) const;
  bool sizePass(const std::string& cachesize) const;
  // The tag test, or the result extras already know; extras learn the result when the test runs.
  bool tagsPass(TGeo& value, Extras* extras);
  bool tagsMatch(TGeo& value, Extras* extras);
  bool shapesPass(TGeo& value, Extras* extras);
  // One key of the filter-set file; the table lists them in the file's order (filterfile.cpp).
  struct FileKey;
  static const std::vector<FileKey>& fileKeys();
  void readFile(const TMemIniFile& ini);
  void writeFile(TMemIniFile& ini) const;
  // Without tagTerms the tag conditions are left out (the whole-database pass reads the tags beside the
  // rows).
  void buildQuery(bool asText, std::string& where, std::vector<TSQliteParam>* params,
                  bool tagTerms = true) const;
  // A key-producing sub-query over the indexes that holds every row of the query (empty: none), with its
  // parameters appended; it lets the pass start from the index instead of scanning every row.
  std::string buildDriver(std::vector<TSQliteParam>& params) const;
  // " AND ..." conditions that drop only rows whose status, found state, type or size fails its test (empty:
  // none), with their parameters appended. Type and size are listed by the values the database holds now.
  std::string buildRowChecks(TSQLiteDatabase& db, std::vector<TSQliteParam>& params) const;

  std::string ffilterfile;
  std::string ffiltername;
  int farchived = 0;
  int fown = 0;
  int fwaypoint = 0;
  int fdisabled = 0;
  int ffound = 0;
  int FFamilyIndex = 0;
  std::string FFamilyPrefix;
  int ftypekind = 0;
  TFilterStrings FTypeNames;
  int fcreated = 0;
  TDateTime fcreateddate = 0;
  int fupdated = 0;
  TDateTime fupdateddate = 0;
  int flastfound = 0;
  TDateTime flastfounddate = 0;
  int ffoundd = 0;
  TDateTime ffoundddate = 0;
  int fdcreated = 0;
  int fdcreateddays = 0;
  int fdupdated = 0;
  int fdupdateddays = 0;
  int fdlastfound = 0;
  int fdlastfounddays = 0;
  int fdfound = 0;
  int fdfounddays = 0;
  TFilterStrings FContainer;
  TFilterStrings FTerrain;
  TFilterStrings FDifficulty;
  int fdistance = 0;
  double fdistancevalue = 0;
  int femptycoord = 0;
  int fincountry = 0;
  std::string fcountry;
  int finstate = 0;
  std::string fcountrystate;
  int fwimported = 0;
  int FWaypointHandling = 0;
  int fwemptycoord = 0;
  TFilterStrings FWIgnoreNames;
  bool fwpolycoord = false;
  int fwupdated = 0;
  TDateTime fwupdateddate = 0;
  int fwdupdated = 0;
  int fwdupdateddays = 0;
  int fhavelisting = 0;
  int fhavecomment = 0;
  int fhaveattach = 0;
  int fhavefinal = 0;
  int Fwptkind = 0;
  TFilterStrings FWptNames;
  int fwptimported = 0;
  int fwptemptycoord = 0;
  int finpoly = 0;
  std::vector<std::string> fpolyname;
  bool fpolycorrected = false;
  int finroute = 0;
  std::vector<std::string> froutename;
  bool froutecorrected = false;
  double froutedistance = 0;
  int finpoints = 0;
  std::vector<std::string> fpointsname;
  bool fpointscorrected = false;
  double fpointsdistance = 0;
  std::vector<std::string> ftaghave;
  std::vector<std::string> ftagnothave;
};

// The order of a cache's stored waypoints by prefix, as SQLite's "ORDER BY prefixid" gives it: a NULL prefix
// (aNull, bNull) first, then by the bytes; waypoints of one prefix by key.
bool StoredPrefixBefore(bool aNull, const TWpt& a, bool bNull, const TWpt& b);

// The fixed size names, used where no database is open.
const std::vector<std::string>& DefaultCacheSizes();

}  // namespace hx

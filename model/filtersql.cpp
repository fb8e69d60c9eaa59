// The SQL pre-selection of a filter set. It only narrows the rows: every row it drops must be one that the
// exact test rejects as well, so each condition here is at least as wide as its test in FilterGeo.

#include <cmath>
#include <numbers>

#include "core/geo/geo.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "model/geofilter.h"

namespace hx {

namespace {

// Writes values either as quoted literals (the scripts' text form) or as bound parameters.
class SqlWriter {
 public:
  SqlWriter(bool asText, std::vector<TSQliteParam>* params) : asText_(asText), params_(params) {}

  std::string text(const std::string& value) {
    if (asText_) {
      const std::string quoted = "'" + ReplaceString(value, "'", "''") + "'";
      // SQLite reads a statement's text only up to a NUL: one inside the value is joined in as char(0).
      if (value.find('\0') == std::string::npos)
        return quoted;
      return "(" + ReplaceString(quoted, std::string(1, '\0'), "'||char(0)||'") + ")";
    }
    TSQliteParam p;
    p.name = nextName();
    p.valuetype = TSQliteParam::kText;
    p.valuedata = value;
    params_->push_back(p);
    return p.name;
  }

  std::string number(double value) {
    if (asText_)
      return fltostr(value);
    TSQliteParam p;
    p.name = nextName();
    p.valuetype = TSQliteParam::kFloat;
    p.valuefloat = value;
    params_->push_back(p);
    return p.name;
  }

 private:
  std::string nextName() { return ":f" + std::to_string(params_->size()); }

  bool asText_;
  std::vector<TSQliteParam>* params_;
};

struct Box {
  double minx, maxx, miny, maxy;
};

// Room for the index's single-precision bounds and the small extent each indexed position has.
constexpr double kIndexMargin = 0.001;

// The latitude/longitude windows that hold every position within distance km of the reference point, as
// CoordDistance measures it. The angular radius is taken on a sphere smaller than the ellipsoid's smallest
// radius of curvature, so the windows are never too narrow; the longitude window follows from the latitude
// (wider towards the poles), is unbounded when a pole is near, and splits where it crosses 180 degrees.
// False when no finite window exists (then nothing is pre-selected by distance).
bool distanceBoxes(long double refx, long double refy, double distance, std::vector<Box>& boxes) {
  if (!std::isfinite(static_cast<double>(refx)) || !std::isfinite(static_cast<double>(refy)) ||
      !std::isfinite(distance) || std::fabs(static_cast<double>(refx)) > 90)
    return false;
  constexpr double kRadius = 6300;  // km, below every radius of curvature of WGS-84 (6335 km and more)
  constexpr double kDeg = 180 / std::numbers::pi;
  double r = std::max(distance, 0.0) / kRadius;  // radians
  if (r * kDeg >= 60)
    return false;
  double lat = static_cast<double>(refx);
  double dx = r * kDeg + kIndexMargin;
  if (std::fabs(lat) + dx >= 89) {
    boxes.push_back({lat - dx, lat + dx, -180 - kIndexMargin, 180 + kIndexMargin});
    return true;
  }
  double dy = std::asin(std::min(1.0, std::sin(r) / std::cos(lat / kDeg))) * kDeg * 1.01 + kIndexMargin;
  double lon = std::fmod(static_cast<double>(refy), 360.0);
  if (lon >= 180)
    lon -= 360;
  else if (lon < -180)
    lon += 360;
  double lo = lon - dy, hi = lon + dy;
  if (lo < -180) {
    boxes.push_back({lat - dx, lat + dx, -180 - kIndexMargin, hi});
    boxes.push_back({lat - dx, lat + dx, lo + 360, 180 + kIndexMargin});
  } else if (hi > 180) {
    boxes.push_back({lat - dx, lat + dx, lo, 180 + kIndexMargin});
    boxes.push_back({lat - dx, lat + dx, -180 - kIndexMargin, hi - 360});
  } else {
    boxes.push_back({lat - dx, lat + dx, lo, hi});
  }
  return true;
}

// " minx>=a AND maxx<=b AND miny>=c AND maxy<=d"
std::string boundsText(SqlWriter& w, const Box& b) {
  return " minx>=" + w.number(b.minx) + " AND maxx<=" + w.number(b.maxx) + " AND miny>=" + w.number(b.miny) +
         " AND maxy<=" + w.number(b.maxy);
}

// The keys of a spatial index table whose box lies in one of the boxes, or (withStray) outside the valid
// range, where a measured distance can still come out small.
std::string boxKeys(SqlWriter& w, const char* table, const std::vector<Box>& boxes, bool withStray) {
  std::string s;
  for (const Box& b : boxes) {
    if (!s.empty())
      s += " UNION ALL ";
    s += std::string("SELECT key FROM ") + table + " WHERE" + boundsText(w, b);
  }
  if (withStray)
    for (const char* stray : {"minx<-90", "maxx>90", "miny<-180", "maxy>180"})
      s += std::string(" UNION ALL SELECT key FROM ") + table + " WHERE " + stray;
  return s;
}

// A cache whose own position or one of whose waypoints lies in one of the boxes, or (withStray) whose
// indexed position lies outside the valid range.
std::string boxCondition(SqlWriter& w, const std::vector<Box>& boxes, bool withStray) {
  auto select = [&](const char* table) { return boxKeys(w, table, boxes, withStray); };
  return " ((geocache.id IN (SELECT id FROM waypoint WHERE waypoint.key IN (" + select("wpt_coord_index") +
         "))) OR (geocache.key IN (" + select("coord_index") + ")))";
}

bool finite(const Box& b) {
  return std::isfinite(b.minx) && std::isfinite(b.maxx) && std::isfinite(b.miny) && std::isfinite(b.maxy);
}

// The box around all loaded polygons; with none, the empty box (90, -90, 180, -180) that holds nothing.
Box polygonBoxOf(const TListCoordList& poly) {
  Box b{90, -90, 180, -180};
  for (int i = 0; i < poly.Count(); ++i) {
    const TCoordList* s = poly.GetItem(i);
    b.minx = std::min(b.minx, static_cast<double>(s->MinX()));
    b.maxx = std::max(b.maxx, static_cast<double>(s->MaxX()));
    b.miny = std::min(b.miny, static_cast<double>(s->MinY()));
    b.maxy = std::max(b.maxy, static_cast<double>(s->MaxY()));
  }
  if (poly.Count() > 0)
    b = {b.minx - kIndexMargin, b.maxx + kIndexMargin, b.miny - kIndexMargin, b.maxy + kIndexMargin};
  return b;
}

}  // namespace

void TFilterQuery::Bind(TSQLiteDatabase& db) const {
  for (const TSQliteParam& p : params) {
    if (p.valuetype == TSQliteParam::kText)
      db.AddParamText(p.name, p.valuedata);
    else if (p.valuetype == TSQliteParam::kFloat)
      db.AddParamFloat(p.name, p.valuefloat);
    else if (p.valuetype == TSQliteParam::kInteger)
      db.AddParamInt(p.name, p.valueinteger);
  }
}

void TGeoFilter::buildQuery(bool asText, std::string& where, std::vector<TSQliteParam>* params,
                            bool tagTerms) const {
  std::vector<TSQliteParam> scratch;
  SqlWriter w(asText, params ? params : &scratch);
  std::vector<std::string> conds;

  // 1. Tags. FilterGeo finds a category without regard to case (ASCII, as SameText), and matches a value
  //    only in a category of exactly that name; a value mask without wildcards matches without regard to
  //    case, untrimmed.
  std::string terms;
  for (const std::string& line : tagTerms ? ftaghave : std::vector<std::string>{}) {
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    std::string category = AnsiToUtf(Trim(std::string_view(line).substr(0, eq)));
    if (category.empty())
      continue;
    std::string value = Trim(AnsiToUtf(std::string_view(line).substr(eq + 1)));
    bool byValue =
        !value.empty() && value.find_first_of("*?[]") == std::string::npos && value[0] != '<' &&
        value[0] != '>' &&
        std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!terms.empty())
      terms += " OR ";
    // The record's value list may come with its outer blanks trimmed, so blanks are trimmed on both sides;
    // a mask with letters beyond ASCII matches more than NOCASE does, so it selects by its category alone.
    if (byValue)
      terms += "((geotagcategory.value = " + w.text(category) + ") AND (" + TrimmedSql("geotagvalue.value") +
               " = " + w.text(value) + " COLLATE NOCASE))";
    else
      terms += "(geotagcategory.value = " + w.text(category) + " COLLATE NOCASE)";
  }
  if (!terms.empty())
    // The scripts' text keeps the sub-query's form; the pass, which usually starts from a few rows found by
    // an index, looks up each row's tags instead of collecting every tagged cache first.
    conds.push_back(
        (asText ? "(geocache.id IN (SELECT geotag.id FROM geotag, geotagcategory, geotagvalue WHERE "
                : "(EXISTS (SELECT 1 FROM geotag, geotagcategory, geotagvalue WHERE (geotag.id=" +
                      RecordCodeSql("geocache.id") + ") AND ") +
        std::string("(geotag.ptrkat=geotagcategory.key) AND (geotag.ptrvalue=geotagvalue.key) AND (") +
        terms + ")))");

  // 2., 3. Country and state; a missing value reads as empty text in the record, a BLOB as its bytes.
  if (fincountry == 1)
    conds.push_back(" (IFNULL(CAST(geocache.country AS TEXT),'') = " + w.text(AnsiToUtf(fcountry)) + ")");
  if (finstate == 1)
    conds.push_back(" (IFNULL(CAST(geocache.state AS TEXT),'') = " + w.text(AnsiToUtf(fcountrystate)) + ")");
  // 4. Found.
  //    The pass keeps every row with a found date stored: the record reads eight characters that make no
  //    date as today, a negative number such as -1234567 among them.
  if (ffound == 1)
    conds.push_back(asText ? " (geocache.dtfound > 0)" : " (IFNULL(geocache.dtfound,0) <> 0)");
  // 5. Distance from the reference point.
  if (fdistance == 1) {
    std::vector<Box> boxes;
    const TRefPoint& ref = MainRefPoint();
    if (distanceBoxes(ref.refx, ref.refy, fdistancevalue, boxes))
      conds.push_back(boxCondition(w, boxes, true));
  }
  // 6. The box around the loaded polygons.
  if (finpoly == 1 && finite(polygonBoxOf(poly)))
    conds.push_back(boxCondition(w, {polygonBoxOf(poly)}, false));

  where.clear();
  for (size_t i = 0; i < conds.size(); ++i) {
    if (i)
      where += " AND";
    where += conds[i];
  }
  if (!where.empty())
    where = " WHERE " + where;
}

namespace {

// The distinct values of a geocache column, walked through an index on it when there is one (a seek per
// value, not a scan). Text values as the record reads them; NULL and the other storage classes only noted.
struct StoredValues {
  std::vector<std::string> texts;
  bool null = false;
  bool other = false;
  bool complete = true;  // false: too many to list
};

StoredValues storedValues(TSQLiteDatabase& db, const std::string& column) {
  // Compared by bytes throughout, so that the list holds every spelling as it is stored.
  const std::string c = "geocache." + column + " COLLATE BINARY";
  db.AddParamText(":c", column);
  const bool indexed =
      db.GetTableValue(
          "SELECT count(*) FROM pragma_index_list('geocache') AS l, pragma_index_xinfo(l.name) AS i "
          "WHERE l.partial=0 AND i.seqno=0 AND i.name=:c AND i.coll='BINARY'") > 0;
  constexpr int kMaxValues = 256;
  const std::string sql =
      indexed
          ? "WITH RECURSIVE v(x) AS (SELECT min(" + c + ") FROM geocache UNION ALL SELECT (SELECT min(" + c +
                ") FROM geocache WHERE " + c + " > v.x) FROM v WHERE v.x IS NOT NULL LIMIT " +
                std::to_string(kMaxValues + 1) +
                ") SELECT x, typeof(x) FROM v WHERE x IS NOT NULL UNION ALL SELECT NULL, 'null' WHERE EXISTS "
                "(SELECT 1 FROM geocache WHERE geocache." +
                column + " IS NULL)"
          : "SELECT DISTINCT " + c + ", typeof(geocache." + column + ") FROM geocache LIMIT " +
                std::to_string(kMaxValues + 2);
  StoredValues out;
  int n = 0;
  for (auto t = db.GetTable(sql); !t->Eof(); t->Next()) {
    if (++n > kMaxValues) {
      out.complete = false;
      break;
    }
    const std::string type = t->FieldAsString(1);
    if (type == "null")
      out.null = true;
    else if (type == "text")
      out.texts.push_back(t->FieldAsString(0));
    else
      out.other = true;
  }
  return out;
}

// A condition that keeps exactly the rows whose stored value passes (as the record reads it: NULL as empty
// text); values of other storage classes are kept for the exact test. Empty when no stored value fails.
// Written so that SQLite walks the rows in key order rather than an index of the column.
template <typename Passes>
std::string storedValueCheck(TSQLiteDatabase& db, SqlWriter& w, const std::string& column, Passes passes) {
  const StoredValues v = storedValues(db, column);
  if (!v.complete)
    return {};
  std::string in;
  bool drops = v.null && !passes(std::string());
  for (const std::string& text : v.texts) {
    if (!passes(text)) {
      drops = true;
      continue;
    }
    in += (in.empty() ? "" : ", ") + w.text(text);
  }
  if (!drops)
    return {};
  // The unary plus keeps SQLite from walking an index of the column.
  const std::string col = "+geocache." + column;
  std::string s = in.empty() ? "0" : col + " COLLATE BINARY IN (" + in + ")";
  if (v.null && passes(std::string()))
    s += " OR " + col + " IS NULL";
  if (v.other)
    s += " OR typeof(" + col + ") NOT IN ('text','null')";
  return "(" + s + ")";
}

}  // namespace

std::string TGeoFilter::buildRowChecks(TSQLiteDatabase& db, std::vector<TSQliteParam>& params) const {
  // The tests of status, found, type and size as the record reads the row (FieldAsInteger, FieldAsString:
  // NULL is 0 or empty text), so that SQLite drops the rows that fail them without handing them over.
  SqlWriter w(false, &params);
  std::vector<std::string> conds;
  // Type and size first: SQLite tests the terms in order, and these columns lie early in the row, so most
  // rows are dropped before their later columns are decoded. They are judged by the exact tests themselves,
  // once per distinct stored value.
  if (ftypekind == 0 || ftypekind == 1)
    conds.push_back(storedValueCheck(db, w, "cachetype", [&](const std::string& v) { return typePass(v); }));
  conds.push_back(storedValueCheck(db, w, "cachesize", [&](const std::string& v) { return sizePass(v); }));
  // The record keeps the status's low 32 bits (an Integer field): 2^32 + 2 is archived, 2^32 - 1 is -1.
  const std::string status = "(CAST(IFNULL(geocache.cachestatus,0) AS INTEGER) & 4294967295)";
  if (farchived == 0 || farchived == 1)
    conds.push_back(status + (farchived == 1 ? " = 2" : " <> 2"));
  if (fdisabled == 0 || fdisabled == 1)
    conds.push_back(status + (fdisabled == 1 ? "" : " NOT") + " BETWEEN 1 AND 2147483647");
  // Found only where it is certain: 0 or NULL is no date; an integer yyyymmdd from 1900 with month 1-12 and
  // day 1-28 is always a valid date after the start of the count. Anything else goes to the exact test.
  if (ffound == 1)
    conds.push_back("IFNULL(geocache.dtfound,0) <> 0");
  if (ffound == 0)
    conds.push_back(
        "NOT (typeof(geocache.dtfound)='integer' AND geocache.dtfound BETWEEN 19000101 AND 99999999 AND "
        "geocache.dtfound/100%100 BETWEEN 1 AND 12 AND geocache.dtfound%100 BETWEEN 1 AND 28)");
  std::string out;
  for (const std::string& c : conds)
    if (!c.empty())
      out += " AND " + c;
  return out;
}

std::string TGeoFilter::buildDriver(std::vector<TSQliteParam>& params) const {
  SqlWriter w(false, &params);
  std::vector<Box> boxes;
  bool stray = false;
  const TRefPoint& ref = MainRefPoint();
  if (fdistance == 1 && distanceBoxes(ref.refx, ref.refy, fdistancevalue, boxes)) {
    stray = true;
  } else if (finpoly == 1 && finite(polygonBoxOf(poly))) {
    boxes.push_back(polygonBoxOf(poly));
  } else {
    return {};
  }
  // The same rows as the box condition, produced from the indexes instead of tested row by row.
  auto select = [&](const char* table) { return boxKeys(w, table, boxes, stray); };
  return select("coord_index") +
         " UNION SELECT geocache.key FROM waypoint CROSS JOIN geocache ON geocache.id=waypoint.id"
         " WHERE waypoint.key IN (" +
         select("wpt_coord_index") + ")";
}

std::string TGeoFilter::SelectByFilter() const {
  std::string where;
  buildQuery(true, where, nullptr);
  return where;
}

TFilterQuery TGeoFilter::SelectByFilterQuery() const {
  TFilterQuery q;
  buildQuery(false, q.where, &q.params);
  return q;
}

}  // namespace hx

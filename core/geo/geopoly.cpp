/*
 * Finds which named area a point lies in and writes that name as a tag on a geocache, reading as
 * few polygon files as it can. The divider's Init turns ini files into categories and syncs the
 * box index in SQLite with the files on disk. SortByPolygon then asks the index which boxes touch
 * the point, loads those files into the category lists and tests the point against them. Init must
 * therefore run before SortByPolygon has any category to work on. The set of loaded paths and the
 * lists belong together and are emptied together.
 */
#include "core/geo/geopoly.h"

#include <algorithm>

#include "core/base/appstate.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "core/net/netservices.h"
#include "core/util/dates.h"
#include "core/util/inifile.h"
#include "core/util/textutil.h"

namespace hx {

namespace fs = std::filesystem;

namespace {

// A folder or file name from a setting or the cache file: one plain name, never a way out of "polygon".
bool plainName(const std::string& name) {
  return IsValidFileName(name) && name != "." && name != "..";
}

}  // namespace

fs::path PolygonFolder(const std::string& category) {
  fs::path folder = fs::path(DataDir()) / "polygon";
  if (category.empty())
    return folder;
  // An empty path marks a refused name; PolygonFiles answers it with no files, so callers need no
  // check of their own.
  return plainName(category) ? folder / category : fs::path();
}

std::vector<fs::path> PolygonFiles(const fs::path& folder, const std::string& mask) {
  std::vector<fs::path> out;
  if (folder.empty())
    return out;
  std::error_code ec;
  // The error-code overloads make a missing or unreadable folder end the loop instead of throwing,
  // so the result is then simply empty.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && MatchesMask(it->path().filename().string(), mask))
      out.push_back(it->path());
  // The order decides which of two overlapping polygons wins: the same on every file system.
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
    const std::string la = AnsiLowerCase(a.filename().string()), lb = AnsiLowerCase(b.filename().string());
    // Names equal but for case, such as "A.txt" and "a.txt" on a case-sensitive disk, fall back to
    // the exact name, so their order is fixed too.
    return la != lb ? la < lb : a.filename() < b.filename();
  });
  return out;
}

// ---- TGeoPolyList

void TGeoPolyList::InitEmpty(const std::string& category) {
  polys_.Clear();
  fcategory = category;
  polys_.GetBounds();
}

void TGeoPolyList::Init(const std::string& category) {
  InitEmpty(category);
  for (const fs::path& f : PolygonFiles(PolygonFolder(category), "*.txt"))
    AddPolygon(f.string());
  polys_.GetBounds();
}

void TGeoPolyList::AddPolygon(const std::string& filename) {
  const fs::path file(NativePath(filename));
  // The file name without its extension becomes the polygon's name and later the tag text:
  // "Praha.txt" gives "Praha".
  auto poly = std::make_unique<TCoordList>(file.stem().string());
  poly->LoadFromFile(file);
  if (poly->Count() > 0) {
    polys_.Add(std::move(poly));
    // FindPolygon rejects points by the combined box first, so the box has to grow with each added
    // polygon or points in the new one would be missed.
    polys_.GetBounds();
  }
}

std::string TGeoPolyList::FindPolygon(long double x, long double y) {
  if (polys_.Count() == 0 || x < polys_.MinX() || x > polys_.MaxX() || y < polys_.MinY() || y > polys_.MaxY())
    return {};
  // Cheap box test first, exact test only for what is left. The scan follows the order of adding,
  // so the polygon added earlier wins where two overlap.
  for (int i = 0; i < polys_.Count(); ++i) {
    TCoordList& p = *polys_.GetItem(i);
    if (x >= p.MinX() && x <= p.MaxX() && y >= p.MinY() && y <= p.MaxY() && InsidePolygon(p, x, y))
      return p.Name();
  }
  return {};
}

// ---- TGeoPolyDivider

TGeoPolyDivider::TGeoPolyDivider() {
  fPolytable = std::make_unique<TSQLiteDatabase>((fs::path(DataDir()) / "polygon.cache").string());
  for (const char* sql : {
           "PRAGMA auto_vacuum = 0",
           "PRAGMA encoding = \"UTF-8\"",
           "PRAGMA page_size = 4096",
           "PRAGMA application_id=1845946114",
           "CREATE TABLE IF NOT EXISTS polycache (key INTEGER PRIMARY KEY, polydir TEXT, polyfile TEXT, "
           "polysize "
           "INTEGER DEFAULT 0,polytime FLOAT DEFAULT 0.0)",
           "CREATE UNIQUE INDEX IF NOT EXISTS polyidx ON polycache (polydir, polyfile)",
           "CREATE VIRTUAL TABLE IF NOT EXISTS poly_index USING rtree(key, minX, maxX, minY, maxY)",
       })
    fPolytable->ExecSQL(sql);
}

// Defined here, where TSQLiteDatabase is a complete type; the header only declares it, which is
// not enough for unique_ptr to delete it.
TGeoPolyDivider::~TGeoPolyDivider() = default;

// Both go together: a path left in fLoadedPoly would make loadNear skip that file, and the new
// lists would never receive its polygon.
void TGeoPolyDivider::Clear() {
  items_.clear();
  fLoadedPoly.clear();
}

void TGeoPolyDivider::Init(const std::string& inipath) {
  Clear();
  const std::string native = NativePath(inipath);
  // parent_path drops what follows the last separator: "a/b/" gives "a/b", but "a/b" gives "a".
  // Hence the trailing separator callers must pass.
  fs::path folder = native.empty() ? fs::path(".") : fs::path(native).parent_path();
  if (folder.empty())
    folder = ".";
  for (const fs::path& f : PolygonFiles(folder, "*.ini")) {
    TMemIniFile ini(f.string());
    Category c;
    const std::string polygons = ini.ReadString("PolyDivider", "Polygons", "");
    c.tag = ini.ReadString("PolyDivider", "Tag", "");
    if (polygons.empty() || c.tag.empty())
      continue;
    c.country = ini.ReadString("PolyDivider", "Country", "*");
    c.state = ini.ReadString("PolyDivider", "State", "*");
    if (c.country.empty())
      c.country = "*";
    if (c.state.empty())
      c.state = "*";
    c.list = std::make_unique<TGeoPolyList>();
    c.list->InitEmpty(polygons);
    // Two ini files may name the same folder; the second refresh finds size and time unchanged for
    // the files already recorded and does not read them again.
    refreshCategory(polygons);
    items_.push_back(std::move(c));
  }
}

void TGeoPolyDivider::refreshCategory(const std::string& category) {
  TSQLiteDatabase& db = *fPolytable;
  TReleaseGuard tr(db, "initcache");
  for (const fs::path& f : PolygonFiles(PolygonFolder(category), "*.txt")) {
    const std::string name = f.filename().string();
    std::error_code ec;
    const auto size = static_cast<int64_t>(fs::file_size(f, ec));
    if (ec)
      continue;
    const double time = GetFileTime(f);
    db.AddParamText(":polydir", category);
    db.AddParamText(":polyfile", name);
    auto row = db.GetTable(
        "SELECT key, polysize, polytime FROM polycache WHERE (polydir=:polydir) AND "
        "(polyfile=:polyfile)");
    const bool found = !row->Eof();
    const int64_t oldKey = found ? row->FieldAsInteger(0) : 0;
    const int64_t oldSize = found ? row->FieldAsInteger(1) : 0;
    const double oldTime = found ? row->FieldAsDouble(2) : 0;
    row.reset();
    // Any difference counts, a file replaced by an older one included, so the times are compared
    // for equality and not for newer.
    if (size == oldSize && time == oldTime)
      continue;
    TCoordList poly;
    ++filesRead_;
    poly.LoadFromFile(f);
    if (poly.Count() == 0)
      continue;
    // The old box goes with the old row: REPLACE gives the file a new key.
    if (found) {
      db.AddParamInt(":key", oldKey);
      db.ExecSQL("DELETE FROM poly_index WHERE key=:key");
    }
    db.AddParamText(":polydir", category);
    db.AddParamText(":polyfile", name);
    db.AddParamInt(":polysize", size);
    db.AddParamFloat(":polytime", time);
    db.ExecSQL(
        "REPLACE INTO polycache (polydir, polyfile, polysize, polytime) VALUES "
        "(:polydir,:polyfile,:polysize,:polytime)");
    // REPLACE deletes the conflicting row and inserts a fresh one, so the key changes: with keys 1
    // to 8, refreshing the file of key 5 stores it under 9.
    const int64_t key = db.LastInsertRowID();
    db.AddParamInt(":key", key);
    // SQLite may hand out the key of a deleted row again; a box left under it would clash with the
    // INSERT below.
    db.ExecSQL("DELETE FROM poly_index WHERE key=:key");
    db.AddParamInt(":key", key);
    // X is latitude and Y longitude throughout. The R-tree keeps 32-bit floats and rounds boxes
    // outwards, so a stored box can be slightly too large but not too small; FindPolygon does the
    // exact test.
    db.AddParamFloat(":x1", static_cast<double>(poly.MinX()));
    db.AddParamFloat(":x2", static_cast<double>(poly.MaxX()));
    db.AddParamFloat(":y1", static_cast<double>(poly.MinY()));
    db.AddParamFloat(":y2", static_cast<double>(poly.MaxY()));
    db.ExecSQL("INSERT INTO poly_index VALUES (:key, :x1, :x2, :y1, :y2)");
  }
}

void TGeoPolyDivider::loadNear(long double lat, long double lon) {
  TSQLiteDatabase& db = *fPolytable;
  db.AddParamFloat(":minx", static_cast<double>(lat));
  // The point becomes a tiny box and the query looks for overlap: latitude 50.1 spans 50.1 to
  // 50.10001, which meets a polygon box of 49 to 51 as 51 >= 50.1 and 49 <= 50.10001.
  db.AddParamFloat(":maxx", static_cast<double>(lat + 0.00001L));
  db.AddParamFloat(":miny", static_cast<double>(lon));
  db.AddParamFloat(":maxy", static_cast<double>(lon + 0.00001L));
  struct Row {
    int64_t key;
    std::string dir, file;
  };
  // Rows are copied out first, because the loop below may delete from the very tables the query
  // reads.
  std::vector<Row> rows;
  {
    auto t = db.GetTable(
        "SELECT key, polydir, polyfile FROM polycache WHERE polycache.key IN (SELECT key FROM poly_index "
        "WHERE  "
        "maxx>=:minx AND minx<=:maxx AND maxy>=:miny AND miny<=:maxy)");
    for (; !t->Eof(); t->Next())
      rows.push_back({t->FieldAsInteger(0), t->FieldAsString(1), t->FieldAsString(2)});
  }
  // Files found together load in name order, as a listing of their folder would give them.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    const std::string la = AnsiLowerCase(a.file), lb = AnsiLowerCase(b.file);
    return la != lb ? la < lb : a.file < b.file;
  });
  std::set<TGeoPolyList*> touched;
  for (const Row& r : rows) {
    const fs::path folder = PolygonFolder(r.dir);
    if (folder.empty() || !plainName(r.file))
      continue;  // not a row of ours: nothing outside "polygon" is read
    const std::string path = (folder / r.file).string();
    if (fLoadedPoly.count(path))
      continue;
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
      ++filesRead_;
      for (Category& c : items_)
        if (c.list && c.list->CategoryName() == r.dir) {
          c.list->AddPolygon(path);
          touched.insert(c.list.get());
        }
      // Marked even if no current category uses the folder, so later points nearby pass over it
      // until Clear.
      fLoadedPoly.insert(path);
    } else {
      // The file is gone from disk: its row and its box are both dropped, or the index would keep
      // offering it.
      db.AddParamInt(":key", r.key);
      db.ExecSQL("DELETE FROM polycache WHERE key=:key");
      db.AddParamInt(":key", r.key);
      db.ExecSQL("DELETE FROM poly_index WHERE key=:key");
    }
  }
  for (TGeoPolyList* l : touched)
    l->GetBounds();
}

bool TGeoPolyDivider::SortByPolygon(TGeo& GC) {
  // A cache without a country or state passes every mask.
  auto passes = [](const std::string& value, const std::string& mask) {
    return mask == "*" || value.empty() || MatchesMask(value, mask);
  };
  TReleaseGuard tr(*fPolytable, "sort");
  bool written = false, loaded = false;
  for (Category& c : items_) {
    if (!c.list || !passes(GC.Country(), c.country) || !passes(GC.State(), c.state))
      continue;
    const bool hasFinal = GC.HaveFinal();
    TWpt* fin = hasFinal ? GC.FinalWpt() : nullptr;
    // A tag written after the final's last change is already right; without a final, any tag is kept.
    if (hasFinal ? !fin || GC.TagCategoryLastUpdate(c.tag) >= fin->Updated() : GC.TagHaveCategory(c.tag))
      continue;
    const long double x = fin ? fin->LatNum() : GC.LatNum();
    const long double y = fin ? fin->LonNum() : GC.LonNum();
    // The point is the same for every category of this call, so one look-up serves them all; it
    // waits until a category needs it, and a cache already tagged costs no query.
    if (!loaded) {
      loadNear(x, y);
      loaded = true;
    }
    std::string name = c.list->FindPolygon(x, y);
    // Only the "timezone" tag has a second source when no polygon holds the point.
    if (name.empty() && c.tag == "timezone")
      name = GetTimeZoneByCoord(x, y);
    // Outside all polygons nothing is written, and a tag from before stays as it is.
    if (name.empty())
      continue;
    if (fin)
      GC.TagReplace(c.tag, name);
    else
      GC.TagAdd(c.tag, name);
    written = true;
  }
  return written;
}

}  // namespace hx

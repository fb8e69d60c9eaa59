/*
 * Loads named polygons from text files and writes the name of the polygon that holds a cache into
 * the cache's tags. TGeoPolyDivider builds one category per usable ini file, each owning a
 * TGeoPolyList, and SortByPolygon asks those lists for a name at the cache's position. Init has to
 * run before a lookup can find anything, and it discards what was loaded before. Throughout, x is
 * the latitude and y the longitude.
 */
#include "scripting/host/geopoly.h"

#include <algorithm>
#include <filesystem>

#include "core/base/appstate.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "core/net/netservices.h"
#include "core/util/inifile.h"

namespace hx {

namespace fs = std::filesystem;

namespace {

// The files of a folder whose names match the mask, sorted so that the first match is the same everywhere.
std::vector<fs::path> FilesMatching(const fs::path& folder, const std::string& mask) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && MatchesMask(it->path().filename().string(), mask))
      out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

void TGeoPolyList::InitEmpty(const std::string& category) {
  polys_.Clear();
  category_ = category;
}

void TGeoPolyList::Init(const std::string& category) {
  InitEmpty(category);
  fs::path folder = fs::path(DataDir()) / "polygon";
  if (!category.empty())
    folder /= NativePath(category);
  for (const fs::path& f : FilesMatching(folder, "*.txt"))
    AddPolygon(f.string());
}

void TGeoPolyList::AddPolygon(const std::string& filename) {
  // The file name without folder and extension is what FindPolygon later returns, so
  // "polygon/area/North.txt" yields "North".
  auto poly = std::make_unique<TCoordList>(fs::path(NativePath(filename)).stem().string());
  poly->LoadFromFile(NativePath(filename));
  // A file without points adds nothing. The bounds are refreshed after each addition because
  // FindPolygon rejects points outside them before it looks at a single polygon.
  if (poly->Count() > 0) {
    polys_.Add(std::move(poly));
    polys_.GetBounds();
  }
}

std::string TGeoPolyList::FindPolygon(long double x, long double y) {
  if (polys_.Count() == 0 || x < polys_.MinX() || x > polys_.MaxX() || y < polys_.MinY() || y > polys_.MaxY())
    return {};
  // The first hit wins, so where polygons overlap, the one loaded earlier gives the name; Init
  // loads them in sorted path order.
  for (int i = 0; i < polys_.Count(); ++i) {
    TCoordList& p = *polys_.GetItem(i);
    if (x >= p.MinX() && x <= p.MaxX() && y >= p.MinY() && y <= p.MaxY() && InsidePolygon(p, x, y))
      return p.Name();
  }
  return {};
}

void TGeoPolyDivider::Init(const std::string& inipath) {
  items_.clear();
  const std::string native = NativePath(inipath);
  // Just the folder of inipath counts: "a/b.ini" makes every *.ini file in "a" a candidate.
  const fs::path folder = native.empty() ? fs::path(".") : fs::path(native).parent_path();
  for (const fs::path& f : FilesMatching(folder.empty() ? fs::path(".") : folder, "*.ini")) {
    TMemIniFile ini(f.string());
    Category c;
    const std::string polygons = ini.ReadString("PolyDivider", "Polygons", "");
    c.tag = ini.ReadString("PolyDivider", "Tag", "");
    if (polygons.empty() || c.tag.empty())
      continue;
    c.country = ini.ReadString("PolyDivider", "Country", "*");
    c.state = ini.ReadString("PolyDivider", "State", "*");
    c.list = std::make_unique<TGeoPolyList>();
    c.list->Init(polygons);
    items_.push_back(std::move(c));
  }
}

bool TGeoPolyDivider::SortByPolygon(TGeo& GC) {
  // A cache without a country or state passes every mask.
  auto passes = [](const std::string& value, const std::string& mask) {
    return mask == "*" || value.empty() || MatchesMask(value, mask);
  };
  bool written = false;
  for (Category& c : items_) {
    if (!c.list || !passes(GC.Country(), c.country) || !passes(GC.State(), c.state))
      continue;
    const bool hasFinal = GC.HaveFinal();
    TWpt* fin = hasFinal ? GC.FinalWpt() : nullptr;
    // A tag written after the final's last change is already right; without a final, any tag is kept.
    if (hasFinal ? !fin || GC.TagCategoryLastUpdate(c.tag) >= fin->Updated() : GC.TagHaveCategory(c.tag))
      continue;
    // The final's coordinates take precedence over the cache's own.
    const long double x = fin ? fin->LatNum() : GC.LatNum();
    const long double y = fin ? fin->LonNum() : GC.LonNum();
    std::string name = c.list->FindPolygon(x, y);
    // Time zones alone have a second source, asked when no polygon matches.
    if (name.empty() && c.tag == "timezone")
      name = GetTimeZoneByCoord(x, y);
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

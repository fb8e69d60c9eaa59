#pragma once

// Polygon categories and the polygon divider. A category is a folder of polygon files ("*.txt") below the
// data folder's "polygon"; the divider tags caches with the name of the polygon of a category that holds
// them. It keeps the box of every polygon file in the data folder's "polygon.cache" and reads a file only
// when a cache lies in its box.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/coord/shapes.h"

namespace hx {

class TGeo;
class TSQLiteDatabase;

class TGeoPolyList {
 public:
  TGeoPolyList() = default;
  TGeoPolyList(const TGeoPolyList&) = delete;
  TGeoPolyList& operator=(const TGeoPolyList&) = delete;

  // Empties the list, sets the category and loads every polygon file of <data>/polygon[/category].
  void Init(const std::string& category);
  void InitEmpty(const std::string& category);
  // Loads one polygon file; one without points is not added.
  void AddPolygon(const std::string& filename);
  // The name of the first polygon holding the point (x latitude, y longitude); empty outside all bounds.
  std::string FindPolygon(long double x, long double y);
  const std::string& CategoryName() const { return fcategory; }
  int Count() const { return polys_.Count(); }
  // The combined box after polygons were added from outside the list's own operations.
  void GetBounds() { polys_.GetBounds(); }

 private:
  std::string fcategory;
  TListCoordList polys_;
};

// The polygon folder of a category (<data>/polygon for the empty one); empty when the category is no single
// plain folder name.
std::filesystem::path PolygonFolder(const std::string& category);
// The polygon files of a folder, sorted by name without regard to case.
std::vector<std::filesystem::path> PolygonFiles(const std::filesystem::path& folder, const std::string& mask);

class TGeoPolyDivider {
 public:
  // Opens (creating when missing) <data>/polygon.cache.
  TGeoPolyDivider();
  ~TGeoPolyDivider();
  TGeoPolyDivider(const TGeoPolyDivider&) = delete;
  TGeoPolyDivider& operator=(const TGeoPolyDivider&) = delete;

  // Forgets every category and every loaded file.
  void Clear();
  // One category for every "*.ini" directly in the folder (given with its trailing separator) whose section
  // PolyDivider names the keys Polygons and Tag; empty Country and State masks count as "*". The cache rows
  // of each category are brought up to date; no polygon is loaded yet.
  void Init(const std::string& inipath);
  // Tags the cache in every category whose masks match its country and state; true when a tag was written.
  bool SortByPolygon(TGeo& GC);

  int Count() const { return static_cast<int>(items_.size()); }
  TGeoPolyList* Items(int index) const { return items_.at(static_cast<size_t>(index)).list.get(); }
  void SetItems(int index, std::unique_ptr<TGeoPolyList> value) {
    items_.at(static_cast<size_t>(index)).list = std::move(value);
  }
  // Polygon files read so far (to refresh their boxes or to load them).
  int FilesRead() const { return filesRead_; }

 private:
  struct Category {
    std::unique_ptr<TGeoPolyList> list;
    std::string tag, country = "*", state = "*";
  };
  void refreshCategory(const std::string& category);
  void loadNear(long double lat, long double lon);

  std::vector<Category> items_;
  std::unique_ptr<TSQLiteDatabase> fPolytable;
  std::set<std::string> fLoadedPoly;
  int filesRead_ = 0;
};

}  // namespace hx

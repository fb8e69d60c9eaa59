#pragma once

// Polygon sets for scripts: the polygons of one category (files "*.txt" under the data folder's polygon
// folder) and a divider that tags caches with the name of the polygon that holds them.

#include <memory>
#include <string>
#include <vector>

#include "core/coord/shapes.h"

namespace hx {

class TGeo;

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
  const std::string& CategoryName() const { return category_; }
  int Count() const { return polys_.Count(); }

 private:
  std::string category_;
  TListCoordList polys_;
};

class TGeoPolyDivider {
 public:
  TGeoPolyDivider() = default;
  TGeoPolyDivider(const TGeoPolyDivider&) = delete;
  TGeoPolyDivider& operator=(const TGeoPolyDivider&) = delete;

  // One category for every "*.ini" directly in the folder (given with its trailing separator) whose section
  // PolyDivider names the keys Polygons and Tag; Country and State masks default to "*".
  void Init(const std::string& inipath);
  // Tags the cache in every category whose masks match its country and state; true when a tag was written.
  bool SortByPolygon(TGeo& GC);

  int Count() const { return static_cast<int>(items_.size()); }
  TGeoPolyList* Items(int index) const { return items_.at(static_cast<size_t>(index)).list.get(); }
  void SetItems(int index, std::unique_ptr<TGeoPolyList> value) {
    items_.at(static_cast<size_t>(index)).list = std::move(value);
  }

 private:
  struct Category {
    std::unique_ptr<TGeoPolyList> list;
    std::string tag, country = "*", state = "*";
  };
  std::vector<Category> items_;
};

}  // namespace hx

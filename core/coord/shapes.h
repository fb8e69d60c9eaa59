#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Shapes: named sequences of positions (polygons, routes, point sets), their small text files, and the
// geometric tests the filter runs against them. x is latitude, y longitude, distances in km.

namespace hx {

class TCoord {
 public:
  TCoord() = default;
  TCoord(long double px, long double py) : x(px), y(py) {}

  long double x = 0;  // latitude
  long double y = 0;  // longitude
};

// One shape. Owns its points. The bounding box only ever widens as points are added or replaced; Clear resets
// it to the empty box (MinX 90, MaxX -90, MinY 180, MaxY -180) so that the first point sets all four.
class TCoordList {
 public:
  TCoordList();
  explicit TCoordList(std::string name);

  const std::string& Name() const { return FName; }
  void setName(std::string name) { FName = std::move(name); }
  long double MinX() const { return fminx; }
  long double MaxX() const { return fmaxx; }
  long double MinY() const { return fminy; }
  long double MaxY() const { return fmaxy; }

  int Count() const { return static_cast<int>(items_.size()); }
  // Throws std::out_of_range for a bad index.
  TCoord* GetItem(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  // Unchecked access for the inner loops of the geometric tests.
  const TCoord& At(int index) const { return *items_[static_cast<size_t>(index)]; }
  void SetItem(int index, std::unique_ptr<TCoord> item);
  int Add(std::unique_ptr<TCoord> item);
  int Add(long double x, long double y) { return Add(std::make_unique<TCoord>(x, y)); }
  // Removes and frees one point; the box is left as it is.
  void Delete(int index);
  // Removes all points and empties the box; the name stays.
  void Clear();

  // Clears, then reads the shape file (through the script decryption); the name becomes the file's name
  // without folder and extension unless a "#@" line names the shape. A missing file leaves an empty shape
  // with its old name; a file that exists but cannot be read throws std::filesystem::filesystem_error.
  void LoadFromFile(const std::filesystem::path& fileName);
  // Clears, then reads one point per line ("x,y", "x y", "x<tab>y"; '#', ';', '/' start comments).
  void LoadFromStrings(const std::vector<std::string>& lines);
  // Appends "# name" and one "x y" line per point.
  void SaveToStrings(std::vector<std::string>& lines) const;
  // Throws std::filesystem::filesystem_error when the file cannot be written.
  void SaveToFile(const std::filesystem::path& fileName) const;

 private:
  void widen(const TCoord& c);

  std::vector<std::unique_ptr<TCoord>> items_;
  std::string FName;
  long double fminx;
  long double fmaxx;
  long double fminy;
  long double fmaxy;
};

// Several shapes of one kind (the filter's polygons, routes or points). Owns its shapes. The box is valid
// only after GetBounds.
class TListCoordList {
 public:
  TListCoordList();

  long double MinX() const { return fminx; }
  long double MaxX() const { return fmaxx; }
  long double MinY() const { return fminy; }
  long double MaxY() const { return fmaxy; }

  int Count() const { return static_cast<int>(items_.size()); }
  TCoordList* GetItem(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  void SetItem(int index, std::unique_ptr<TCoordList> item);
  int Add(std::unique_ptr<TCoordList> item);
  void Delete(int index);
  void Clear();
  // Recomputes the box over the boxes of all shapes, starting from the empty box.
  void GetBounds();

 private:
  std::vector<std::unique_ptr<TCoordList>> items_;
  long double fminx;
  long double fmaxx;
  long double fminy;
  long double fmaxy;
};

// Even-odd test of a position against a polygon. A polygon whose last point differs from its first is closed
// by appending a copy of the first point to the shape itself. Fewer than 3 points: false.
bool InsidePolygon(TCoordList& shape, long double x, long double y);

// True when some point of the shape lies at a spherical distance d with 0 < d < distance (km).
bool NearPoints(const TCoordList& shape, long double x, long double y, double distance);

// True when some segment of the polyline lies within distance (km) of the position; fewer than 2 points:
// false.
bool PolyDistance2(const TCoordList& shape, long double x, long double y, double distance);

// Closest point of the segment a-b to the position p, with degrees taken as plane coordinates.
void ClosestPointOnSegmentFromPoint(double px, double py, double ax, double ay, double bx, double by,
                                    double& x, double& y);
// Spherical distance in km from p to the closest point of the segment a-b.
double MinimumDistanceFromPointToSegment(double px, double py, double ax, double ay, double bx, double by);

// Douglas-Peucker simplification with a tolerance in degrees: clears the target, copies the kept points into
// it in their order and returns their number (0 for a source of fewer than 2 points).
int PolySimplify2D(const TCoordList& source, TCoordList& target, double tolerance);

}  // namespace hx

#pragma once

// The shape files the filter sets use (polygons, routes, point sets): their folders and categories below the
// data folder, and shapes taken from GPX files. A shape file holds one "lat lon" line per point; '#' lines
// are comments.

#include <string>
#include <vector>

namespace hx {

enum class TShapeKind { Polygon, Route, Points };

// <datadir>/polygon, <datadir>/route or <datadir>/points; created when missing.
std::string ShapeFolder(TShapeKind kind);
// The sub-folders of the kind's folder (names beginning with a point left out), sorted.
std::vector<std::string> ShapeCategories(TShapeKind kind);
// The shape files of a category ("" the folder itself), names without ".txt", sorted.
std::vector<std::string> ShapeFiles(TShapeKind kind, const std::string& category);
// "category\name", or the bare name for the folder itself: how the filter's name lists name a file.
std::string ShapeListName(const std::string& category, const std::string& name);
// The file of a name of the filter's lists; empty for a name that leaves the folder.
std::string ShapeFilePath(TShapeKind kind, const std::string& listName);
// The file of a new shape named by the user: a single plain file name inside the kind's folder, never a
// category or a path; empty when the name is none.
std::string NewShapeFilePath(TShapeKind kind, const std::string& name);

// The route reader: "# <file name>" and the points of the first route, else of the first segment of the first
// track. The waypoint reader: the same line and the points of every wpt. Without a gpx element: no line.
// A file that is not well-formed XML throws std::runtime_error naming the file, the place and the fault.
std::vector<std::string> GpxRouteLines(const std::string& fileName);
std::vector<std::string> GpxWaypointLines(const std::string& fileName);

// What an import of those lines saves: a polygon closed with a copy of its first point, a route simplified
// at 0.002 degrees, a point set as read. Empty when the lines hold no point.
std::vector<std::string> ShapeImportLines(TShapeKind kind, const std::vector<std::string>& lines);

// Writes the lines as plain text, one a line. Throws std::filesystem::filesystem_error on failure.
void SaveShapeLines(const std::string& fileName, const std::vector<std::string>& lines);

}  // namespace hx

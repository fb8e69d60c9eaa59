/*
 * Manages the shape files (polygons, routes and points) in the data folder: lists them by
 * category, builds their paths, turns GPX files into shape lines and saves them. An import runs
 * from GpxRouteLines or GpxWaypointLines, which put a "# file name" line before the coordinates,
 * through ShapeImportLines, which adapts them to the kind, to SaveShapeLines with a path from
 * NewShapeFilePath. Nothing is cached, so listings show the state of the disk. A GPX file that
 * does not parse and a failed save throw; a refused name gives an empty result.
 */
#include "model/shapefiles.h"

#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <stdexcept>
#include <system_error>

#include "core/base/appstate.h"
#include "core/coord/shapes.h"
#include "core/env/files.h"
#include "core/util/replacefile.h"
#include "core/util/textutil.h"
#include "model/geofilter.h"

namespace fs = std::filesystem;

namespace hx {

namespace {

const char* folderOf(TShapeKind kind) {
  switch (kind) {
    case TShapeKind::Polygon:
      return fpolydir;
    case TShapeKind::Route:
      return froutedir;
    // Points leaves the switch and shares the final return, which also gives any value outside the
    // enumeration a folder.
    case TShapeKind::Points:
      break;
  }
  return fpointsdir;
}

bool caseLess(const std::string& a, const std::string& b) {
  return AnsiLowerCase(a) < AnsiLowerCase(b);
}

// Every child element of that name adds "lat lon"; the intermediate points of a routed GPX route follow
// their route point.
void GpxLoadPoints(std::vector<std::string>& list, const pugi::xml_node& element, const char* pointName) {
  // Both child and next_sibling filter by name, and a missing node tests false, so an element
  // without such points adds nothing.
  for (pugi::xml_node p = element.child(pointName); p; p = p.next_sibling(pointName)) {
    list.push_back(std::string(p.attribute("lat").value()) + " " + p.attribute("lon").value());
    // The same function handles the nested points: their list sits directly under the extension
    // element. Adding them right after their route point keeps the line in travelling order.
    if (pugi::xml_node ext = p.child("extensions").child("gpxx:RoutePointExtension"))
      GpxLoadPoints(list, ext, "gpxx:rpt");
  }
}

pugi::xml_document loadGpx(const std::string& fileName) {
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_file(fs::path(fileName).c_str());
  // The message carries the file name, the offset where parsing stopped and the parser's
  // description.
  if (!r)
    throw std::runtime_error(fileName + " (" + std::to_string(r.offset) + "): " + r.description());
  return doc;
}

}  // namespace

std::string ShapeFolder(TShapeKind kind) {
  // The constant's first character is skipped: a leading separator would make the right side an
  // absolute path, and operator/ would then discard DataDir.
  fs::path dir = fs::path(DataDir()) / (folderOf(kind) + 1);
  fs::create_directories(dir);
  return dir.string();
}

std::vector<std::string> ShapeCategories(TShapeKind kind) {
  std::vector<std::string> out;
  // ShapeFolder creates the directory before returning it, so a first use lists an empty folder
  // instead of throwing.
  for (const fs::directory_entry& e : fs::directory_iterator(ShapeFolder(kind))) {
    std::string name = e.path().filename().string();
    if (e.is_directory() && !name.empty() && name[0] != '.')
      out.push_back(name);
  }
  std::sort(out.begin(), out.end(), caseLess);
  return out;
}

std::vector<std::string> ShapeFiles(TShapeKind kind, const std::string& category) {
  std::vector<std::string> out;
  fs::path dir = ShapeFolder(kind);
  if (!category.empty()) {
    // Categories come from the folder listing; one that is no plain name lists nothing.
    if (!IsValidFileName(category) || category == "." || category == "..")
      return out;
    dir /= category;
  }
  std::error_code ec;
  // The error_code forms end the loop on failure, so a category whose folder is gone gives an
  // empty list.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (it->is_regular_file() && SameText(p.extension().string(), ".txt"))
      out.push_back(p.stem().string());
  }
  std::sort(out.begin(), out.end(), caseLess);
  return out;
}

// The backslash form is the list name that ShapeFilePath takes: category "Trips" and name "Alps"
// give "Trips\Alps".
std::string ShapeListName(const std::string& category, const std::string& name) {
  return category.empty() ? name : category + "\\" + name;
}

std::string ShapeFilePath(TShapeKind kind, const std::string& listName) {
  return TGeoFilter::ShapePath(folderOf(kind), listName);
}

std::string NewShapeFilePath(TShapeKind kind, const std::string& name) {
  // IsValidFileName refuses both separators, so a typed name never reaches a category or another folder.
  if (name.empty() || name == "." || name == ".." || !IsValidFileName(name))
    return {};
  // Called for its side effect: the folder must exist before the caller saves into it.
  ShapeFolder(kind);
  return TGeoFilter::ShapePath(folderOf(kind), name);
}

namespace {

// "# <file name>" and what read takes from the gpx element; nothing without one.
template <typename Read>
std::vector<std::string> gpxLines(const std::string& fileName, Read read) {
  std::vector<std::string> list;
  pugi::xml_document doc = loadGpx(fileName);
  pugi::xml_node gpx = doc.child("gpx");
  if (!gpx)
    return list;
  list.push_back("# " + fs::path(fileName).filename().string());
  read(gpx, list);
  return list;
}

}  // namespace

std::vector<std::string> GpxRouteLines(const std::string& fileName) {
  return gpxLines(fileName, [](const pugi::xml_node& gpx, std::vector<std::string>& list) {
    // A route takes precedence; only a file without one falls back to its first track, of which
    // the first segment is read.
    if (pugi::xml_node rte = gpx.child("rte"))
      GpxLoadPoints(list, rte, "rtept");
    else if (pugi::xml_node trk = gpx.child("trk"))
      GpxLoadPoints(list, trk.child("trkseg"), "trkpt");
  });
}

std::vector<std::string> GpxWaypointLines(const std::string& fileName) {
  return gpxLines(fileName, [](const pugi::xml_node& gpx, std::vector<std::string>& list) {
    GpxLoadPoints(list, gpx, "wpt");
  });
}

std::vector<std::string> ShapeImportLines(TShapeKind kind, const std::vector<std::string>& lines) {
  // The first line is the "# file name" header, so a single line means that no point was found.
  if (lines.size() <= 1)
    return {};
  std::vector<std::string> out = lines;
  if (kind == TShapeKind::Polygon) {
    // Index 1 is the first point after the header. Repeating it at the end closes the ring: points
    // A, B, C become A, B, C, A.
    out.push_back(lines[1]);
  } else if (kind == TShapeKind::Route) {
    TCoordList route, simple;
    route.LoadFromStrings(lines);
    // Thins the route with a tolerance of 0.002; the simplified list then replaces the copied
    // lines entirely. Points take neither branch and pass through unchanged.
    PolySimplify2D(route, simple, 0.002);
    out.clear();
    simple.SaveToStrings(out);
  }
  return out;
}

void SaveShapeLines(const std::string& fileName, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines)
    text += l + "\n";
  // Replaced whole: a shape saved under a name already there keeps the old one when the disk is full.
  if (!ReplaceFileContent(fs::path(fileName), text))
    throw fs::filesystem_error("Cannot create file", fs::path(fileName),
                               std::make_error_code(std::errc::io_error));
}

}  // namespace hx

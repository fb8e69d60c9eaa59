/*
 * Holds the state of one map editing session and turns it into the values written into the editor
 * page. An Edit, New or Preview call first resets that state, then fills in a viewport, a script
 * call and any coordinates, and returns the texts to show around the map. ReplacePar later puts
 * the state into the page's placeholders, and Ajax carries the page's reports back, to be read
 * through the accessors or PolyDataToList. The state lives in v_, which is read and written under
 * lock_.
 */
#include "presentation/server/mapeditmodel.h"

#include <algorithm>
#include <cctype>

#include "core/base/configrec.h"
#include "core/coord/gpscoord.h"
#include "core/util/hexdigit.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "presentation/maps/mapdef.h"

namespace hx {

namespace {

std::string tr(const char* text) {
  return _(text);
}

std::string num(long double v) {
  return fltostr(double(v));
}

std::string pos(long double lat, long double lon) {
  return "[" + num(lat) + ", " + num(lon) + "]";
}

// The characters pass as unsigned char because std::tolower is undefined for negative values,
// which bytes above 127 can be as plain char.
std::string lowerMapEditName(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// A map type name as it may stand in the page's script: letters, digits, "_", "." and "-" only.
bool safeTypeName(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '.' || c == '-';
  });
}

// Whether id names a map profile (compared without regard to case).
bool isMapProfile(const std::vector<std::string>& ids, const std::string& id) {
  return std::any_of(ids.begin(), ids.end(),
                     [&](const std::string& p) { return lowerMapEditName(p) == lowerMapEditName(id); });
}

// The value of a form field: after "name=" up to the next "&".
std::string formValue(const std::string& body, const std::string& name) {
  // A match counts only at the start of the body or right after "&", so a longer name that ends in
  // this one is skipped. For "lat" in "flat=1&lat=2" the match at 1 follows an "f" and is passed
  // over; the one at 7 gives "2".
  size_t at = body.find(name + "=");
  while (at != std::string::npos && at > 0 && body[at - 1] != '&')
    at = body.find(name + "=", at + 1);
  if (at == std::string::npos)
    return {};
  const size_t start = at + name.size() + 1;
  // For the last field find gives npos; the length is then still far past the end, and substr cuts
  // it to what remains. The value comes back undecoded.
  return body.substr(start, body.find('&', start) - start);
}

// Writes the points as script array items, either as Google LatLng objects or as plain "[x, y]"
// pairs. The separator goes before each item but the first, so an empty list gives empty text.
std::string joined(const TCoordList& list, bool google) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    const TCoord& c = list.At(i);
    if (i)
      out += ", \r";
    out += google ? "new google.maps.LatLng(" + num(c.x) + ", " + num(c.y) + ")" : pos(c.x, c.y);
  }
  return out;
}

// Two opposite corners, smallest values first, or a single "[0, 0]" for an empty list, which has
// no extent. The points (50, 14) and (49, 15) give the corners (49, 14) and (50, 15).
std::string bounds(const TCoordList& list) {
  if (list.Count() == 0)
    return "[0, 0]";
  return pos(list.MinX(), list.MinY()) + ", " + pos(list.MaxX(), list.MaxY());
}

}  // namespace

// The handle stands for this object in the page's address, so it has to exist before PageUrl is
// used and is given up in the destructor.
TMapEditModel::TMapEditModel() : handle_(RegisterMapEditor(this)) {}

TMapEditModel::~TMapEditModel() {
  UnregisterMapEditor(handle_);
}

std::string TMapEditModel::PageUrl(int port) const {
  return "http://localhost:" + std::to_string(port) + "/mapedit/mapedit.html?h=" + std::to_string(handle_);
}

// Builds a fresh set of values and swaps it in whole, so shapes, the point and polyData of an
// earlier session are gone. PolyDataToList therefore returns false until the page reports again.
void TMapEditModel::ResetEditor() {
  Values v;
  v.MapTypeId = ConfigRec().maptypeid;
  std::vector<std::string> ids;
  GetMapFiles(ids);
  // The fallback layer is "osm", unless there are profiles and none has that name; then it is the
  // first profile.
  std::string layer = "osm";
  auto isProfile = [&](const std::string& id) { return isMapProfile(ids, id); };
  if (!ids.empty() && !isProfile("osm"))
    layer = ids.front();
  // A configured "OSM" with a profile "osm" keeps MapTypeId as "OSM" but takes "osm" for the
  // layer.
  if (!v.MapTypeId.empty() && isProfile(v.MapTypeId)) {
    // The layer script names the layer as the profile spells its id.
    v.MapTypeIdL = *std::find_if(ids.begin(), ids.end(), [&](const std::string& p) {
      return lowerMapEditName(p) == lowerMapEditName(v.MapTypeId);
    });
  } else {
    const std::string up = [&] {
      std::string s = v.MapTypeId;
      std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
      return s;
    }();
    // What is no profile must be one of these Google types in any case: "terrain" stays as it is
    // written, while another name is cleared and becomes ROADMAP below.
    if (up != "ROADMAP" && up != "TERRAIN" && up != "HYBRID")
      v.MapTypeId.clear();
  }
  // A stored name that could not stand in the page's script is no map type; a profile id is file-name-safe,
  // so it holds no quote or backslash.
  if (!safeTypeName(v.MapTypeId) && v.MapTypeIdL.empty())
    v.MapTypeId.clear();
  if (v.MapTypeId.empty())
    v.MapTypeId = "google.maps.MapTypeId.ROADMAP";
  if (v.MapTypeIdL.empty())
    v.MapTypeIdL = layer;
  v.MapTypeIdL = LayerName(v.MapTypeIdL);
  // The configuration and the profiles were read without the lock, which is held only to put the
  // finished values in place.
  std::lock_guard g(lock_);
  v_ = std::move(v);
  CoordList.Clear();
}

// The common start of the calls that have a position but no shape: the viewport is a single pair
// and the coordinate lists stay empty.
TMapEditModel::TTexts TMapEditModel::at(long double lat, long double lon, const char* action,
                                        const std::string& instruction, const std::string& status) {
  // ResetEditor takes lock_ itself and replaces v_, so it has to come before both the guard and
  // the assignments.
  ResetEditor();
  std::lock_guard g(lock_);
  v_.viewport = pos(lat, lon);
  v_.editAction = action;
  return {"", instruction, status};
}

// The common part of the Edit and Preview calls for a list. kind picks the fields to fill: 0
// markers, 1 polygon, anything else a route. Polygons and routes are written in both the Google
// and the plain form, markers only in the plain one.
TMapEditModel::TTexts TMapEditModel::shape(const TCoordList& list, const char* action,
                                           const std::string& instruction, bool vertexes, int kind) {
  ResetEditor();
  std::lock_guard g(lock_);
  v_.viewport = bounds(list);
  v_.editAction = action;
  if (kind == 0) {
    v_.markersCoord = joined(list, false);
  } else if (kind == 1) {
    v_.polyCoord = joined(list, true);
    v_.polyCoordL = joined(list, false);
  } else {
    v_.lineCoord = joined(list, true);
    v_.lineCoordL = joined(list, false);
  }
  return {list.Name(), instruction,
          (vertexes ? tr("Vertexes:") : tr("Points:")) + " " + std::to_string(list.Count())};
}

TMapEditModel::TTexts TMapEditModel::EditPoint(long double lat, long double lon) {
  TTexts t = at(lat, lon, "editPoint();", tr("Drag point by a mouse, or use a DoubleClick."),
                tr("Point coordinates:") + " " + FormatCoordNum(lat, lon));
  // The guard inside at() ended with its return, so the lock is taken anew for the point. This
  // must follow at(), whose reset would wipe the coordinates.
  std::lock_guard g(lock_);
  v_.pointx = lat;
  v_.pointy = lon;
  t.caption = FormatCoordNum(lat, lon);
  return t;
}

TMapEditModel::TTexts TMapEditModel::EditMarkers(const TCoordList& points) {
  return shape(
      points, "editMarkers(true);",
      tr("Drag points into new position, place new points by drawing tool, or remove them by rightclick."),
      false, 0);
}

TMapEditModel::TTexts TMapEditModel::EditPolygon(const TCoordList& polygon) {
  return shape(polygon, "editPolygon(true);", tr("Drag polygon into a new shape."), true, 1);
}

TMapEditModel::TTexts TMapEditModel::EditPolyline(const TCoordList& route) {
  return shape(route, "editPolyline(true);", tr("Drag route into a new shape."), true, 2);
}

TMapEditModel::TTexts TMapEditModel::NewMarkers(long double lat, long double lon) {
  return at(
      lat, lon, "editMarkers(true);",
      tr("Drag points into new position, place new points by drawing tool, or remove them by rightclick."),
      tr("Points:") + " 0");
}

TMapEditModel::TTexts TMapEditModel::NewPolygon(long double lat, long double lon) {
  return at(lat, lon, "createPolygon();", tr("Draw new polygon by the drawing tool."),
            tr("Vertexes:") + " 0");
}

TMapEditModel::TTexts TMapEditModel::NewPolyline(long double lat, long double lon) {
  return at(lat, lon, "createPolyline();", tr("Draw new route by the drawing tool."), tr("Vertexes:") + " 0");
}

TMapEditModel::TTexts TMapEditModel::PreviewMarkers(const TCoordList& points) {
  return shape(points, "editMarkers(false);", tr("This is preview of points only. You cannot draw here!"),
               false, 0);
}

TMapEditModel::TTexts TMapEditModel::PreviewPolygon(const TCoordList& polygon) {
  return shape(polygon, "editPolygon(false);", tr("This is preview of polygon only. You cannot draw here!"),
               true, 1);
}

TMapEditModel::TTexts TMapEditModel::PreviewPolyline(const TCoordList& route) {
  return shape(route, "editPolyline(false);", tr("This is preview of route only. You cannot draw here!"),
               true, 2);
}

// Here bounds and entries arrive as finished script text and are stored unchanged; the parameter
// hides the function bounds() of this file.
TMapEditModel::TTexts TMapEditModel::PreviewCache(const std::string& title, const std::string& bounds,
                                                  const std::string& entries) {
  ResetEditor();
  std::lock_guard g(lock_);
  v_.viewport = bounds;
  v_.CacheCoord = entries;
  v_.editAction = "previewCache();";
  return {title, tr("This is preview of points only. You cannot draw here!"), ""};
}

void TMapEditModel::ReplacePar(std::string& page) {
  Values v;
  {
    std::lock_guard g(lock_);
    // One copy under the lock gives the page values of a single moment, and the replacing then
    // runs without holding up the other calls.
    v = v_;
  }
  const std::pair<std::string, std::string> steps[] = {
      {"[0.000111, 0.000222]", v.viewport},
      {"0.000333", num(v.pointx)},
      {"0.000444", num(v.pointy)},
      {"//polyBegin1", v.polyCoord + "\r/*"},
      {"//polyBegin3", v.polyCoordL + "\r/*"},
      {"//polyBegin2", v.lineCoord + "\r/*"},
      {"//polyBegin4", v.lineCoordL + "\r/*"},
      {"//polyEnd", "*/"},
      {"//initEdit", v.editAction},
      // The entries' texts come from imported waypoints and stand in an inline script: a "<" (only in their
      // strings) is written as an escape, so that no "</script>" or "<!--" can change the page.
      {"[\"X\", 0.000555, 0.000666, \"\"]", ReplaceString(v.CacheCoord, "<", "\\u003c")},
      {"[0.000777, 0.000888]", v.markersCoord},
  };
  for (const auto& [from, to] : steps)
    page = ReplaceString(page, from, to);
  // The default is a script expression and can stay in the page as it is; any other type replaces
  // it as a quoted string.
  if (v.MapTypeId != "google.maps.MapTypeId.ROADMAP")
    page = ReplaceString(page, "google.maps.MapTypeId.ROADMAP", "\"" + v.MapTypeId + "\"");
  if (v.MapTypeIdL != "LAYER_osm")
    page = ReplaceString(page, "LAYER_osm", v.MapTypeIdL);
}

// AjaxStatus has released lock_ by the time onStatus runs, so the callback can call the accessors.
// A report that only changes the map type gives no status and no callback.
void TMapEditModel::Ajax(const std::string& body) {
  const std::string status = AjaxStatus(body);
  if (!status.empty() && onStatus)
    onStatus(status);
}

std::string TMapEditModel::AjaxStatus(const std::string& body) {
  std::string status;
  std::lock_guard g(lock_);
  if (body.find("type=map") != std::string::npos) {
    // The page sends the id address-encoded.
    const std::string id = PercentDecode(formValue(body, "map"));
    std::vector<std::string> ids;
    // The profiles are looked up only for an id that fails the character test, such as one with a
    // space. An id that passes neither test leaves the current map type alone.
    if (!safeTypeName(id))
      GetMapFiles(ids);
    if (safeTypeName(id) || isMapProfile(ids, id)) {
      v_.MapTypeId = id;
      v_.MapTypeIdL = LayerName(id);
    }
  }
  if (body.find("type=point") != std::string::npos) {
    v_.pointx = strtofl(formValue(body, "lat"));
    v_.pointy = strtofl(formValue(body, "lon"));
    status = tr("Point coordinates:") + " " + FormatCoordNum(v_.pointx, v_.pointy);
  }
  for (const auto& [type, label] :
       {std::pair{"type=polygon", "Vertexes:"}, std::pair{"type=markers", "Points:"}})
    if (body.find(type) != std::string::npos) {
      // The text is kept as reported and split only in PolyDataToList. "a|b|c" has two separators
      // and so counts as 3.
      v_.polyData = formValue(body, "points");
      // Items are joined by "|": one more item than separators, none in an empty report.
      const auto items =
          v_.polyData.empty() ? 0 : std::count(v_.polyData.begin(), v_.polyData.end(), '|') + 1;
      status = tr(label) + " " + std::to_string(items);
    }
  return status;
}

// Gives the last reported shape as a list. Without a report, or after an empty one, it returns
// false and leaves list untouched; otherwise the old content is replaced.
bool TMapEditModel::PolyDataToList(TCoordList& list) const {
  std::string data;
  {
    std::lock_guard g(lock_);
    data = v_.polyData;
  }
  if (data.empty())
    return false;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t bar; (bar = data.find('|', start)) != std::string::npos; start = bar + 1)
    lines.push_back(data.substr(start, bar - start));
  // The rest after the last "|" is an item too, so text without a separator gives one line, and
  // "a|b" gives "a" and "b".
  lines.push_back(data.substr(start));
  list.Clear();
  list.LoadFromStrings(lines);
  return true;
}

long double TMapEditModel::pointx() const {
  std::lock_guard g(lock_);
  return v_.pointx;
}

long double TMapEditModel::pointy() const {
  std::lock_guard g(lock_);
  return v_.pointy;
}

std::string TMapEditModel::MapTypeId() const {
  std::lock_guard g(lock_);
  return v_.MapTypeId;
}

std::string TMapEditModel::MapTypeIdL() const {
  std::lock_guard g(lock_);
  return v_.MapTypeIdL;
}

// Returns a copy, as a reference would be read after the lock is gone.
std::string TMapEditModel::polyData() const {
  std::lock_guard g(lock_);
  return v_.polyData;
}

}  // namespace hx

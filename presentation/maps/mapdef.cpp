/*
 * Keeps tile sources as INI files, one per id, and turns them into tile addresses and into the
 * JavaScript that defines map layers. Reading goes through GetMapDef, which hands back a filled
 * record even when the file is missing, so the script generators need no case for that. They take
 * the profiles in list order from allProfiles and append lines, which the text functions then
 * join. Profile and setting texts pass JsString or LayerName before they enter a script. Saving
 * runs in a fixed order: clean the id, write the new file, then drop the old one.
 */
#include "presentation/maps/mapdef.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/env/files.h"
#include "core/env/startup.h"
#include "core/net/http.h"
#include "core/util/inifile.h"
#include "core/util/replacefile.h"
#include "core/util/textutil.h"

namespace fs = std::filesystem;

namespace hx {

const char* const kDefaultTileUrl = "http://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png";
const char* const kTiloraDomain = "tilora.net";

namespace {

constexpr const char* kSection = "mapdef";

fs::path mapdefDir() {
  return fs::path(DataDir()) / "mapdef";
}

fs::path profileFile(const std::string& id) {
  return mapdefDir() / (id + ".ini");
}

// The break goes between lines only, so the text ends without one and an empty list gives an empty
// text.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i)
      text += "\r\n";
    text += lines[i];
  }
  return text;
}

// Replaced whole: the profiles' order the user set survives a write the disk cannot take.
bool writeFile(const fs::path& file, const std::string& text) {
  return ReplaceFileContent(file, text);
}

// Clamps before the cast because uint8_t would wrap: 300 becomes 255 here instead of 44, and -1
// becomes 0 instead of 255.
uint8_t zoom(int value) {
  return uint8_t(std::clamp(value, 0, 255));
}

}  // namespace

TMapDef DummyMapDef() {
  TMapDef d;
  d.ID = "dummy";
  d.Name = "???";
  d.ImgType = "PNG";
  d.UrlMask = kDefaultTileUrl;
  d.Subdomain = "abc";
  d.Copyright = "Unknown";
  return d;
}

void GetMapFiles(std::vector<std::string>& list) {
  GetOrderedIni("mapdef", list);
}

bool SetMapFiles(const std::vector<std::string>& list) {
  return SetOrderedIni("mapdef", list);
}

void GetMapDef(const std::string& id, TMapDef& def) {
  std::error_code ec;
  const fs::path file = profileFile(id);
  // The empty id is refused before the file test, since it would name the file ".ini". In both
  // cases def.ID becomes "dummy" and not the id asked for, which is how a caller can tell that the
  // profile was not found.
  if (id.empty() || !fs::is_regular_file(file, ec)) {
    def = DummyMapDef();
    return;
  }
  const TMemIniFile ini(file.string());
  // Starts from a fresh record so that nothing of a profile the caller read into def before
  // remains. The ID is the one asked for; the file itself holds none.
  def = TMapDef();
  def.ID = id;
  def.Name = ini.ReadString(kSection, "name", "???");
  def.GoogleID = ini.ReadString(kSection, "googleid", "");
  def.ImgType = ini.ReadString(kSection, "imgtype", "PNG");
  def.UrlMask = ini.ReadString(kSection, "url", kDefaultTileUrl);
  def.Subdomain = ini.ReadString(kSection, "subdomains", "abc");
  def.SubIndex = 0;
  def.Copyright = ini.ReadString(kSection, "copyright", "Unknown");
  def.MinZoom = zoom(ini.ReadInteger(kSection, "minzoom", 0));
  def.MaxZoom = zoom(ini.ReadInteger(kSection, "maxzoom", 18));
  def.IsLocal = IsLocalhost(def.UrlMask);
  // Without a "proxy" key the tile address decides: a mask that contains the portal's domain goes
  // through the local server. This line and the IsLocal one need UrlMask to be read already.
  def.proxy = ini.ReadBool(kSection, "proxy", def.UrlMask.find(kTiloraDomain) != std::string::npos);
  def.WmsLayers = ini.ReadString(kSection, "wmslayers", "");
  def.Overlay = ini.ReadBool(kSection, "overlay", false);
}

bool MapFileSave(const TMapDef& def) {
  std::error_code ec;
  // An error here is not looked at: if the folder is still missing, the write below fails and
  // reports it.
  fs::create_directories(mapdefDir(), ec);
  TMemIniFile ini(profileFile(def.ID).string());
  ini.WriteString(kSection, "name", def.Name);
  ini.WriteString(kSection, "googleid", def.GoogleID);
  ini.WriteString(kSection, "imgtype", def.ImgType);
  ini.WriteString(kSection, "url", def.UrlMask);
  ini.WriteString(kSection, "subdomains", def.Subdomain);
  ini.WriteString(kSection, "copyright", def.Copyright);
  ini.WriteInteger(kSection, "minzoom", def.MinZoom);
  ini.WriteInteger(kSection, "maxzoom", def.MaxZoom);
  return ini.UpdateFile();
}

void MapFileDel(const std::string& id) {
  std::error_code ec;
  fs::remove(profileFile(id), ec);
  // fs::remove reports a missing file through its return value and leaves ec clear, so only a real
  // failure to delete gets here.
  if (ec)
    throw EFileError(ec.message() + ": " + profileFile(id).string());
}

bool MapFileCommit(const std::string& oldId, TMapDef def) {
  // The ID is cleaned before anything else because it becomes the file name, and because the
  // comparison with oldId below must use the name really written. Comparing the raw text could see
  // a rename where there is none and delete the file just saved.
  def.ID = safechar(def.ID);
  if (def.ID.empty())
    return false;
  if (!MapFileSave(def))
    return false;
  // An empty oldId means there was no earlier file to remove.
  if (!oldId.empty() && def.ID != oldId)
    MapFileDel(oldId);
  return true;
}

// For example, the mask part "{z}/{x}/{y}" with x 5, y 3 and z 4 becomes "4/5/3", and SubIndex 1
// of "abc" puts "b" in place of "{s}". y is used as given, so the caller must already count it the
// way the server does.
std::string GetMapDefUrl(const TMapDef& def, int64_t x, int64_t y, int64_t z) {
  std::string url = def.UrlMask;
  if (!def.Subdomain.empty()) {
    // The clamp keeps a SubIndex left over from a longer subdomain list inside the string. It
    // needs at least one letter, hence the test above; without letters "{s}" stays in the address.
    const size_t i = size_t(std::clamp<int>(def.SubIndex, 0, int(def.Subdomain.size()) - 1));
    url = ReplaceString(url, "{s}", std::string(1, def.Subdomain[i]));
  }
  url = ReplaceString(url, "{x}", std::to_string(x));
  url = ReplaceString(url, "{y}", std::to_string(y));
  return ReplaceString(url, "{z}", std::to_string(z));
}

std::string JsString(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        // Only the "<" is consumed here; the "/" follows in the next round, so "</" comes out as
        // "<\/". JavaScript reads that as "</" again, but an HTML parser no longer sees the end
        // tag of an inline script.
        out += value.compare(i, 2, "</") == 0 ? "<\\" : "<";
        break;
      default:
        // Remaining control characters become two-digit hex escapes: the byte 0x1f gives "\x1f".
        // The cast keeps UTF-8 bytes of 0x80 and above, negative where char is signed, out of this
        // branch.
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\x";
          out += hex[(c >> 4) & 0xF];
          out += hex[c & 0xF];
        } else if (value.compare(i, 3, "\xE2\x80\xA8") == 0 || value.compare(i, 3, "\xE2\x80\xA9") == 0) {
          // These three-byte UTF-8 sequences are U+2028 and U+2029, which older JavaScript engines
          // take as line ends inside a string literal. The third byte tells them apart, and the
          // index then skips the two bytes already handled.
          out += value[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// For example, "osm-de.1" becomes "LAYER_osm_de_1". The prefix keeps the name valid when the id
// starts with a digit, and the unsigned cast is needed because isalnum is undefined for negative
// values.
std::string LayerName(const std::string& id) {
  std::string name = "LAYER_";
  for (const char c : id)
    name += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$') ? c : '_';
  return name;
}

namespace {

// An id whose file has gone since the list was read still yields an entry, namely the dummy
// profile.
std::vector<TMapDef> allProfiles() {
  std::vector<std::string> ids;
  GetMapFiles(ids);
  std::vector<TMapDef> defs;
  for (const std::string& id : ids) {
    TMapDef d;
    GetMapDef(id, d);
    defs.push_back(d);
  }
  return defs;
}

std::string q(const std::string& value) {
  return "\"" + JsString(value) + "\"";
}

}  // namespace

// The profiles are read once, so the layer variables and the two tables after them describe the
// same set.
void GenLF(std::vector<std::string>& lines) {
  const std::vector<TMapDef> defs = allProfiles();
  lines.push_back("//file generated by Harlix!");
  lines.push_back("");
  // The key has to be defined ahead of the layers: the address of a proxied layer is joined with
  // hxkey while the script runs.
  lines.push_back("var hxkey = '" + JsString(RunKey()) + "';");
  lines.push_back("");
  for (const TMapDef& d : defs) {
    // A proxied layer points at the local server with the tile mask as its query. The placeholders
    // stay in the mask, and Leaflet fills them in the browser. Both branches end in an open
    // argument list that the option lines below close.
    if (d.proxy)
      lines.push_back("var " + LayerName(d.ID) + "= L.tileLayer(\"/ajaxmap/proxy?" + JsString(d.UrlMask) +
                      "&nc=\" + hxkey,");
    else
      lines.push_back("var " + LayerName(d.ID) + "= L.tileLayer(" + q(d.UrlMask) + ",");
    lines.push_back("  {");
    // A zoom of 0 writes no option, which leaves Leaflet's own default in force.
    if (d.MinZoom != 0)
      lines.push_back("    minZoom: " + std::to_string(d.MinZoom) + ",");
    if (d.MaxZoom != 0)
      lines.push_back("    maxZoom: " + std::to_string(d.MaxZoom) + ",");
    if (!d.Subdomain.empty())
      lines.push_back("    subdomains: " + q(d.Subdomain) + ",");
    if (!d.Copyright.empty())
      lines.push_back("    attribution: " + q(d.Copyright) + ",");
    lines.push_back("  });");
    lines.push_back("");
  }
  lines.push_back("var baseMaps = {");
  for (const TMapDef& d : defs)
    lines.push_back("  " + q(d.Name) + ": " + LayerName(d.ID) + ",");
  lines.push_back("};");
  // Leads from the display name, the key of baseMaps too, back to the profile id. In both objects
  // a repeated name leaves only the later profile.
  lines.push_back("var baseNames = {");
  for (const TMapDef& d : defs)
    lines.push_back("  " + q(d.Name) + ": " + q(d.ID) + ",");
  lines.push_back("};");
}

// The generated helper spreads tiles over the subdomains by position: x 5 and y 3 with "abc" give
// 8 % 3 = 2, hence "c". Profiles with a GoogleID are skipped in each loop, since they stand for
// map types the library brings itself; GenGMLibText lists those in gmNative.
void GenGM(std::vector<std::string>& lines) {
  const std::vector<TMapDef> defs = allProfiles();
  for (const char* l : {"//file generated by Harlix!",
                        "",
                        "//helper function",
                        "function layer_MapDef(mapname, mapurl, mapsub, minResolution, maxResolution ) {",
                        "  var tileLayer = new google.maps.ImageMapType({",
                        "    getTileUrl: function(coord, zoom) {",
                        "      var w = ((coord.x + coord.y) % (mapsub.length));",
                        "      var s = mapsub.charAt(w);",
                        "      var u = mapurl.replace(\"{s}\", s);",
                        "      var u = u.replace(\"{x}\", coord.x);",
                        "      var u = u.replace(\"{y}\", coord.y);",
                        "      var u = u.replace(\"{z}\", zoom);",
                        "     \treturn u;",
                        "    },",
                        "    tileSize: new google.maps.Size(256, 256),",
                        "    name: mapname,",
                        "    maxZoom: maxResolution,",
                        "    minZoom: minResolution",
                        "  });",
                        "  return tileLayer;",
                        "};",
                        ""})
    lines.push_back(l);
  for (const TMapDef& d : defs)
    if (d.GoogleID.empty())
      lines.push_back("var " + LayerName(d.ID) + " = layer_MapDef(" + q(d.Name) + ", " + q(d.UrlMask) + ", " +
                      q(d.Subdomain) + ", " + std::to_string(d.MinZoom) + ", " + std::to_string(d.MaxZoom) +
                      ");");
  lines.push_back("");
  lines.push_back("function regMapId_MapDef(mapTypeIds) {");
  for (const TMapDef& d : defs)
    if (d.GoogleID.empty())
      lines.push_back("  mapTypeIds.push(" + q(d.ID) + ");");
  lines.push_back("};");
  lines.push_back("function regMapType_MapDef(map) {");
  for (const TMapDef& d : defs)
    if (d.GoogleID.empty())
      lines.push_back("  map.mapTypes.set(" + q(d.ID) + ", " + LayerName(d.ID) + ");");
  lines.push_back("};");
  lines.push_back("function changedMap_CZ(map, copyrightNode) {");
  lines.push_back("  var mi = map.getMapTypeId();");
  for (const TMapDef& d : defs)
    if (d.GoogleID.empty())
      lines.push_back("  if (mi == " + q(d.ID) + ") copyrightNode.innerHTML = " + q(d.Copyright) + ";");
  lines.push_back("};");
}

std::string GenLFDefText() {
  std::vector<std::string> lines;
  GenLF(lines);
  return joinLines(lines);
}

std::string GenGMDefText() {
  std::vector<std::string> lines;
  GenGM(lines);
  return joinLines(lines);
}

std::string GoogleMapsLibraryUrl() {
  const std::string url = Trim(BootSetting("google", "MapsUrl", "https://maps.googleapis.com/maps/api/js"));
  // The library runs in a page that holds the run key: it comes over https, or from this machine.
  const bool https = url.size() > 8 && SameText(url.substr(0, 8), "https://");
  const bool local = url.size() > 7 && SameText(url.substr(0, 7), "http://") && IsLocalhost(url);
  return https || local ? url : std::string();
}

std::string GenGMLibText() {
  std::vector<std::string> lines = {"//file generated by Harlix!",
                                    "var hxkey = '" + JsString(RunKey()) + "';",
                                    "var gmLibrary = " + q(GoogleMapsLibraryUrl()) + ";",
                                    "var gmKey = " + q(BootKey("GoogleKey", "")) + ";", "var gmNative = {"};
  for (const TMapDef& d : allProfiles())
    if (!d.GoogleID.empty())
      lines.push_back("  " + q(d.ID) + ": " + q(d.GoogleID) + ",");
  lines.push_back("};");
  return joinLines(lines);
}

bool GenLFDef(const std::string& fileName) {
  std::error_code ec;
  // The error is ignored, also the one for a file name without a folder part; the write that
  // follows decides the result.
  fs::create_directories(fs::path(fileName).parent_path(), ec);
  return writeFile(fileName, GenLFDefText());
}

fs::path ShippedMapDefs(const fs::path& progDir) {
  std::error_code ec;
  // The first folder that exists wins. Normalising folds the ".." by text alone:
  // "/opt/bin/../share" becomes "/opt/share". With an error code given, an unreadable path counts
  // as no folder instead of throwing.
  for (const fs::path& dir : {progDir / "mapdef", progDir / ".." / "share" / "harlix" / "mapdef"})
    if (fs::is_directory(dir, ec))
      return dir.lexically_normal();
  return {};
}

std::vector<std::string> InstallDefaultMapDefs(const fs::path& progDir, TConfigRec& cfg) {
  std::vector<std::string> failed;
  const fs::path shipped = ShippedMapDefs(progDir);
  if (shipped.empty())
    return failed;
  std::vector<std::string> present;
  GetMapFiles(present);
  std::vector<fs::path> profiles;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(shipped, ec))
    if (entry.path().extension() == ".ini")
      profiles.push_back(entry.path());
  // Directory order is unspecified; sorting makes the first profile, the one the configuration
  // falls back to, the same on each run.
  std::sort(profiles.begin(), profiles.end());
  // One existing profile is enough to leave both the data folder and cfg untouched.
  if (!present.empty() || profiles.empty())
    return failed;
  for (const fs::path& p : profiles) {
    std::error_code copyEc;
    fs::copy_file(p, mapdefDir() / p.filename(), fs::copy_options::skip_existing, copyEc);
    if (copyEc)
      failed.push_back((mapdefDir() / p.filename()).string());
  }
  // Ids are file names without the extension, so "osm.ini" gives "osm".
  const std::string first = profiles.front().stem().string();
  // Checked after the copying, so a setting that names a profile just installed keeps its value.
  // Only the record in memory changes here; storing it is up to the caller.
  for (std::string* type : {&cfg.map1type, &cfg.map2type})
    if (!fs::exists(profileFile(*type), ec))
      *type = first;
  return failed;
}

}  // namespace hx

/*
 * Sets up the map page under the data folder and opens it in the browser. InstallMapPage puts the
 * built-in files and a copy of Leaflet in place and leaves those already there alone.
 * CacheMapExecute writes the generated scripts into the same folder, then hands the address from
 * CacheMapUrl to the browser.
 */
#include "presentation/server/mappage.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "core/base/appstate.h"
#include "core/base/importservices.h"
#include "core/env/process.h"
#include "core/env/registry.h"
#include "core/util/hexdigit.h"
#include "core/util/numbers.h"
#include "core/util/replacefile.h"
#include "presentation/maps/mapdef.h"
#include "presentation/server/hxmapfiles.h"

namespace fs = std::filesystem;

namespace hx {

const char* const kSystemLeafletDir = "/usr/share/javascript/leaflet";

namespace {

// A file present is kept as the user's own, so a file is written whole or not at all (a cut one would stay).
bool writeIfMissing(const fs::path& file, std::string_view data) {
  std::error_code ec;
  if (fs::exists(file, ec))
    return true;
  fs::create_directories(file.parent_path(), ec);
  return ReplaceFileContent(file, data);
}

// Reads the source whole before writing, so a read error leaves no target behind. A missing source
// fails only when the target is missing too.
bool copyIfMissing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(to, ec))
    return true;
  std::ifstream in(from, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return !in.bad() && writeIfMissing(to, bytes.str());
}

}  // namespace

bool InstallMapPage(const std::string& leafletDir) {
  const fs::path dir = fs::path(DataDir()) / "hxmap";
  bool ok = true;
  // The write stands left of && so that it still runs after an earlier failure: one bad file does
  // not keep the rest from being installed.
  for (const auto& f : kHxmapFiles)
    ok = writeIfMissing(dir / f.name, std::string_view(reinterpret_cast<const char*>(f.data), f.size)) && ok;
  const fs::path from(leafletDir);
  ok = copyIfMissing(from / "leaflet.js", dir / "leaflet" / "leaflet.js") && ok;
  ok = copyIfMissing(from / "leaflet.css", dir / "leaflet" / "leaflet.css") && ok;
  std::error_code ec;
  // Without an images folder ec is set and the loop body never runs, so the result is false.
  for (const auto& e : fs::directory_iterator(from / "images", ec))
    if (e.path().extension() == ".png")
      ok = copyIfMissing(e.path(), dir / "leaflet" / "images" / e.path().filename()) && ok;
  return ok && !ec;
}

// The name is encoded because a "&" in it would otherwise start another parameter.
std::string CacheMapUrl(int port, double refx, double refy, const std::string& refname, bool listHasLines) {
  std::string url = "http://localhost:" + std::to_string(port) + "/hxmap/hxmap.html?lat=" + fltostr(refx) +
                    "&lon=" + fltostr(refy) + "&name=" + PercentEncode(refname);
  if (listHasLines)
    url += "&list=1";
  return url;
}

bool CacheMapExecute(int port, double refx, double refy, const std::string& refname, bool listHasLines) {
  const fs::path dir = fs::path(DataDir()) / "hxmap";
  if (!GenLFDef((dir / "lfmapdef.js").string()))
    throw std::runtime_error("The map layer script could not be written: " + (dir / "lfmapdef.js").string());
  GenHXMstub((dir / "hxmstub.js").string());
  ImportServices().AnalEvent("HXMap", listHasLines ? "HXMap-ShowList" : "HXMap-ShowAll");
  return BrowseURL(CacheMapUrl(port, refx, refy, refname, listHasLines));
}

}  // namespace hx

#pragma once

// The map page of the working list: its files in the data folder's "hxmap" folder, and the "Cache Map"
// action's work (layer scripts refreshed, page address, browser).

#include <string>

namespace hx {

// The folder Leaflet is copied from (Debian's libjs-leaflet).
extern const char* const kSystemLeafletDir;

// Writes the page files that ship with the program, and Leaflet from leafletDir, into DataDir/hxmap where
// they are missing. False when a file could not be written or Leaflet is not installed.
bool InstallMapPage(const std::string& leafletDir = kSystemLeafletDir);

// "http://localhost:<port>/hxmap/hxmap.html?lat=..&lon=..&name=.." and "&list=1" when the list has lines.
std::string CacheMapUrl(int port, double refx, double refy, const std::string& refname, bool listHasLines);

// "Cache Map": writes hxmap/lfmapdef.js and hxmap/hxmstub.js, reports the usage event and opens the page
// address in the browser. Throws when a script could not be written; false when the browser did not start.
bool CacheMapExecute(int port, double refx, double refy, const std::string& refname, bool listHasLines);

}  // namespace hx

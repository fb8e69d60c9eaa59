#pragma once

// Waymarks (codes "WM..."): stored as caches of size "Virtual" with status 0, from four sources: a waymark
// data set's records, GPX points whose symbol is "Waymark", a saved page listing several waymarks and a
// saved page of one waymark.

#include <cstdint>
#include <string>

namespace hx {

struct TXmlNode;
struct TParseRec;

// Saved pages above this size are refused unread.
inline constexpr int64_t kMaxWaymarkPageBytes = 20 * 1024 * 1024;

// The image server of the data sets' pictures: [import] WaymarkImageServer of harlixboot.ini, else the
// waymarking service's.
std::string WaymarkImageServer();

// One "Waymark" record of a data set; fileName is the imported file's name (the tag "import").
void ParseWmDs(const TXmlNode& waymark, const std::string& fileName);
// A GPX point classified as a waymark, with what the GPX reader took from it.
void SaveWM(const TXmlNode& wpt, const TParseRec& rec, const std::string& fileName);
// A saved list page, inside the savepoint "importhtmwmlist": true when the file is such a page (also when a
// row is invalid, which ends the reading there, or when the file is too large to be read).
bool ImportHtmWMList(const std::string& path);
// A saved page of one waymark, inside the savepoint "importhtmwm": true only when it was stored.
bool ImportHtmWM(const std::string& path);

}  // namespace hx

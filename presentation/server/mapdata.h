#pragma once

// The map data answers of the local server ("/ajaxmap/..."): the caches and waypoints of a map area, one
// point's details, a cache with its waypoints, and the tile proxy. Each handler reads the open database on
// connections of its own (presentation/server/mapdb.h), so it runs on any thread; an answer is always valid
// JSON (or empty).

#include <string>

namespace hx {

// Each empties out first. query: the text after "?" without the run key.
// "south,west,north,east[,filter words]".
void AjaxBox(std::string& out, const std::string& query);
// A cache's or a waypoint's row key.
void AjaxPointInfo(std::string& out, const std::string& query);
void AjaxPoint(std::string& out, const std::string& query);
void AjaxWptInfo(std::string& out, const std::string& query);
void AjaxWpt(std::string& out, const std::string& query);
// A cache code.
void AjaxSibling(std::string& out, const std::string& query);
// Fetches an http or https address for the map page; the body and its type, or empty with "text/plain".
// pin: "host:port:address,..." to connect to instead of looking the name up again (TileProxyAllows).
void AjaxProxy(std::string& out, std::string& contentType, const std::string& url,
               const std::string& pin = std::string());

// Protocol, "://", the host without its first label (when it has a dot) and "/".
std::string GetReferer(const std::string& url);
// The short-link address of a cache code.
std::string ShortLinkUrl(const std::string& code);

}  // namespace hx
